/*
 * Turns a caption into textured triangles in the local plane z = -1 and hands them to Ogre as one
 * renderable. The setters for caption, height and alignment compare, store and raise mNeedUpdate;
 * the buffers are replaced only in the constructor and in update(), which runs when Ogre queues
 * the object or asks for its render operation. Turning towards the camera costs no geometry:
 * _notifyCurrentCamera stores the camera and getWorldTransforms builds the matrix from its
 * orientation.
 */
#include "CMovableText.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreFont.h>
#include <OgreFontManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreNode.h>
#include <OgreRenderQueue.h>
#include <OgreTechnique.h>
#include <algorithm>
#include <cmath>

namespace Ogre {

namespace {

// Source 0 interleaves position and texture coordinates (12 + 8 = 20 bytes a vertex); source 1
// holds the 4-byte colour, so writeColours can fill it without touching the glyphs' corners.
const unsigned short kPositionAndUvSource = 0;
const unsigned short kColourSource = 1;

bool IsDrawn(unsigned char c) {
    // One byte per character: bytes outside 7-bit ASCII are no glyph of the font's
    // default range and are left out.
    return c != ' ' && c != '\n' && c < 128;
}

} // namespace

CMovableText::CMovableText(const String& name, const String& caption, const String& fontName,
                           Real charHeight, const ColourValue& colour)
    : mTextName(name), mCaption(caption), mColour(colour), mCharHeight(charHeight) {
    if (name.empty())
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "Trying to create CMovableText without name",
                    "CMovableText::CMovableText");
    if (caption.empty())
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "Trying to create CMovableText without caption",
                    "CMovableText::CMovableText");
    // buildGeometry deletes the old vertex data before it makes new, so the pointer must be null
    // before the first call. The font is set first because the geometry needs its glyphs.
    mRenderOp.vertexData = nullptr;
    setFontName(fontName);
    buildGeometry();
}

CMovableText::~CMovableText() {
    // Ogre's RenderOperation only points at its vertex data, so the object that allocated it frees
    // it.
    delete mRenderOp.vertexData;
    mpMaterial.reset();
}

void CMovableText::setFontName(const String& fontName) {
    MaterialManager& materials = MaterialManager::getSingleton();
    const String materialName = mTextName + "Material";
    if (materials.resourceExists(materialName, RGN_DEFAULT))
        materials.remove(materialName, RGN_DEFAULT);
    if (mFontName == fontName && mpFont != nullptr && mpMaterial)
        return;
    mFontName = fontName;
    FontPtr font = FontManager::getSingleton().getByName(mFontName, RGN_DEFAULT);
    if (!font)
        OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND, "Could not find font " + fontName,
                    "CMovableText::setFontName");
    // A plain pointer keeps nothing alive: the font must stay with the font manager for as long as
    // this text uses it.
    mpFont = font.get();
    // Ogre creates a font's material as the font loads, so this has to precede getMaterial()
    // below.
    mpFont->load();
    if (mpMaterial) {
        materials.remove(mpMaterial->getName(), RGN_DEFAULT);
        mpMaterial.reset();
    }
    // The depth and lighting settings below belong to this text alone; set on the font's own
    // material they would change everything else drawn with that font.
    mpMaterial = mpFont->getMaterial()->clone(materialName);
    if (!mpMaterial->isLoaded())
        mpMaterial->load();
    // With mOnTop false the text is hidden by nearer objects but writes no depth, so it hides
    // nothing drawn after it. The bias lets it win over surfaces at the same depth.
    mpMaterial->setDepthCheckEnabled(!mOnTop);
    mpMaterial->setDepthBias(1.0f, 1.0f);
    mpMaterial->setDepthWriteEnabled(mOnTop);
    mpMaterial->setLightingEnabled(false);
    mNeedUpdate = true;
}

// Unlike the constructor this accepts an empty caption; the text then has no vertices and is not
// queued until a later caption draws something.
void CMovableText::setCaption(const String& caption) {
    if (caption != mCaption) {
        mCaption = caption;
        mNeedUpdate = true;
    }
}

void CMovableText::setCharacterHeight(Real height) {
    // The glyphs' corners and the bounds scale with the height: Ogre aborts on a box that is
    // not finite, so such a height keeps the last one.
    if (!std::isfinite(height))
        return;
    if (height != mCharHeight) {
        mCharHeight = height;
        mNeedUpdate = true;
    }
}

void CMovableText::setTextAlignment(int horizontal, int vertical) {
    if (horizontal != mHorizontalAlignment) {
        mHorizontalAlignment = horizontal;
        mNeedUpdate = true;
    }
    if (vertical != mVerticalAlignment) {
        mVerticalAlignment = vertical;
        mNeedUpdate = true;
    }
}

// buildGeometry writes the colours too and clears both flags, so the second test finds work only
// when the colours alone are stale.
void CMovableText::update() {
    if (mNeedUpdate)
        buildGeometry();
    if (mUpdateColours)
        writeColours();
}

void CMovableText::buildGeometry() {
    const Real h = mCharHeight;
    delete mRenderOp.vertexData;
    mRenderOp.vertexData = nullptr;
    // The new colour buffer starts with undefined contents, so the colours are due again even if
    // mColour is unchanged.
    mUpdateColours = true;

    // Starts from six vertices for each character and loses six for each one not drawn: "A b"
    // starts at 18 and ends at 12.
    size_t vertexCount = 6 * mCaption.size();
    // Buffers hold room for one character at least, so that an empty caption still has
    // buffers to bind.
    const size_t capacity = std::max<size_t>(vertexCount, 6);
    mRenderOp.vertexData = new VertexData;
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.indexData = nullptr;
    mRenderOp.operationType = RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = false;

    VertexDeclaration* decl = mRenderOp.vertexData->vertexDeclaration;
    VertexBufferBinding* bind = mRenderOp.vertexData->vertexBufferBinding;
    if (decl->findElementBySemantic(VES_POSITION) == nullptr)
        decl->addElement(kPositionAndUvSource, 0, VET_FLOAT3, VES_POSITION);
    if (decl->findElementBySemantic(VES_TEXTURE_COORDINATES) == nullptr)
        decl->addElement(kPositionAndUvSource, VertexElement::getTypeSize(VET_FLOAT3), VET_FLOAT2,
                         VES_TEXTURE_COORDINATES, 0);
    HardwareVertexBufferSharedPtr positions =
        HardwareBufferManager::getSingleton().createVertexBuffer(
            decl->getVertexSize(kPositionAndUvSource), capacity,
            HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
    bind->setBinding(kPositionAndUvSource, positions);
    if (decl->findElementBySemantic(VES_DIFFUSE) == nullptr)
        decl->addElement(kColourSource, 0, VET_UBYTE4_NORM, VES_DIFFUSE);
    HardwareVertexBufferSharedPtr colours =
        HardwareBufferManager::getSingleton().createVertexBuffer(
            decl->getVertexSize(kColourSource), capacity, HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY,
            false);
    bind->setBinding(kColourSource, colours);

    float* out = static_cast<float*>(positions->lock(HardwareBuffer::HBL_DISCARD));

    if (mSpaceWidth == 0)
        mSpaceWidth = mpFont->getGlyphAspectRatio('A') * h * 2.0f;
    const Real w = mSpaceWidth;

    Real x = -1;
    Real y = 1;
    // Raises the first line so that the last one spans 1 + h down to 1 - h. With h = 1 and two
    // line breaks y starts at 6, and two steps of 2 * h bring the third line's top to 2.
    if (mVerticalAlignment == TextAbove)
        y = 1 + h + 2 * h * static_cast<Real>(std::count(mCaption.begin(), mCaption.end(), '\n'));

    // Must add up the same advances as the main loop below, or centred lines would sit off the
    // anchor. It stops at the line break or the caption's end, so an empty line has width 0.
    auto lineWidth = [&](size_t from) {
        Real width = 0;
        for (size_t i = from; i < mCaption.size() && mCaption[i] != '\n'; ++i) {
            const unsigned char c = static_cast<unsigned char>(mCaption[i]);
            if (c == ' ')
                width += w;
            else if (IsDrawn(c))
                width += mpFont->getGlyphAspectRatio(c) * 2.0f * h;
        }
        return width;
    };

    bool first = true;
    Real maxSquared = 0;
    AxisAlignedBox box;
    Real offset = 0;
    auto vertex = [&](Real vx, Real vy, Real s, Real t) {
        // The line's offset is taken off here, so x in the main loop runs as if each line were
        // left-aligned, while the box and radius see the final positions.
        const Vector3 p(vx - offset, vy, -1.0f);
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
        *out++ = s;
        *out++ = t;
        if (first) {
            box.setExtents(p, p);
            first = false;
        } else {
            box.merge(p);
        }
        // The 1.0f is z squared, as every vertex lies at z = -1.
        maxSquared = std::max(maxSquared, p.x * p.x + p.y * p.y + 1.0f);
    };

    bool lineStart = true;
    for (size_t i = 0; i < mCaption.size(); ++i) {
        if (lineStart) {
            offset = mHorizontalAlignment != TextAlignLeft ? lineWidth(i) / 2 : 0;
            lineStart = false;
        }
        // Read as unsigned so that bytes from 128 up stay above the limit in IsDrawn: a UTF-8 "é"
        // is the bytes 195 and 169, and both are left out without taking any width.
        const unsigned char c = static_cast<unsigned char>(mCaption[i]);
        if (c == '\n') {
            x = -1;
            y -= 2 * h;
            vertexCount -= 6;
            lineStart = true;
            continue;
        }
        if (c == ' ') {
            x += w;
            vertexCount -= 6;
            continue;
        }
        if (!IsDrawn(c)) {
            vertexCount -= 6;
            continue;
        }
        const Font::GlyphInfo& glyph = mpFont->getGlyphInfo(c);
        const Font::UVRect& uv = glyph.uvRect;
        const Real width = 2.0f * h * glyph.aspectRatio;
        // Two triangles, both counter-clockwise, which Ogre's default culling takes as the front.
        // With h = 0.5 and an aspect ratio of 0.6 the first left-aligned glyph spans x from -1 to
        // -0.4 and y from 1 down to 0.
        vertex(x, y, uv.left, uv.top);
        vertex(x, y - 2 * h, uv.left, uv.bottom);
        vertex(x + width, y, uv.right, uv.top);
        vertex(x + width, y, uv.right, uv.top);
        vertex(x, y - 2 * h, uv.left, uv.bottom);
        vertex(x + width, y - 2 * h, uv.right, uv.bottom);
        x += width;
    }
    positions->unlock();
    // Skipped characters wrote nothing, so the drawn vertices lie packed at the buffer's start and
    // the count alone marks their end. writeColours loops over this count, so it has to be set
    // before that call.
    mRenderOp.vertexData->vertexCount = vertexCount;

    if (first) {
        // Nothing drawn: a point at the anchor keeps the text in the scene's bounds, so
        // that it is still asked to render once its caption changes.
        mAABB.setExtents(Vector3::ZERO, Vector3::ZERO);
        mRadius = 0;
    } else {
        mAABB = box;
        mRadius = std::sqrt(maxSquared);
    }
    if (mUpdateColours)
        writeColours();
    // Cleared last: if Ogre raises an exception on the way, the geometry stays marked stale and
    // the next update() builds it again.
    mNeedUpdate = false;
}

void CMovableText::writeColours() {
    HardwareVertexBufferSharedPtr buffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(kColourSource);
    uint32* out = static_cast<uint32*>(buffer->lock(HardwareBuffer::HBL_DISCARD));
    // Red ends up in the lowest byte, the order VET_UBYTE4_NORM expects on a little-endian
    // machine: opaque red is 0xFF0000FF.
    const uint32 colour = mColour.getAsABGR();
    for (size_t i = 0; i < mRenderOp.vertexData->vertexCount; ++i)
        out[i] = colour;
    buffer->unlock();
    mUpdateColours = false;
}

const String& CMovableText::getMovableType(void) const {
    static const String kType = "CMovableText";
    return kType;
}

void CMovableText::_notifyCurrentCamera(Camera* cam) {
    mpCam = cam;
}

// The box and the radius are those of the last build; after a setter they stay old until update()
// has run.
const AxisAlignedBox& CMovableText::getBoundingBox(void) const {
    return mAABB;
}

Real CMovableText::getBoundingRadius(void) const {
    return mRadius;
}

// The update comes first because it settles the vertex count; a caption of blanks alone ends at
// zero and is not queued.
void CMovableText::_updateRenderQueue(RenderQueue* queue) {
    if (!isVisible())
        return;
    update();
    if (mRenderOp.vertexData->vertexCount != 0)
        queue->addRenderable(this, mRenderQueueID, 100);
}

// Offers nothing to the visitor, so code that walks the scene's renderables this way does not meet
// the text.
void CMovableText::visitRenderables(Renderable::Visitor*, bool) {}

const MaterialPtr& CMovableText::getMaterial(void) const {
    return mpMaterial;
}

void CMovableText::getRenderOperation(RenderOperation& op) {
    if (!isVisible())
        return;
    update();
    op = mRenderOp;
}

// Takes the rotation from the camera and only position and scale from the node, so turning the
// node does not turn the text. Without a camera or a parent node xform is left as it was.
void CMovableText::getWorldTransforms(Matrix4* xform) const {
    if (!isVisible() || mpCam == nullptr || mParentNode == nullptr)
        return;
    Matrix3 rotation;
    mpCam->getDerivedOrientation().ToRotationMatrix(rotation);
    // At node scale 1 a line of local height 2 * h is h units high in the world. The scaling is
    // applied before the rotation, along the text's own axes, so an uneven scale stretches the
    // glyphs without shearing them.
    const Vector3 scale = mParentNode->_getDerivedScale() / 2;
    Matrix3 scaling = Matrix3::ZERO;
    scaling[0][0] = scale.x;
    scaling[1][1] = scale.y;
    scaling[2][2] = scale.z;
    *xform = Matrix4(rotation * scaling);
    xform->setTrans(mParentNode->_getDerivedPosition() + Vector3::UNIT_Y * mAdditionalHeight);
}

// A constant 0 makes the text count as nearest wherever Ogre sorts by depth.
Real CMovableText::getSquaredViewDepth(const Camera*) const {
    return 0;
}

// The list stays empty, which suffices because the material has lighting switched off.
const LightList& CMovableText::getLights(void) const {
    return mLList;
}

} // namespace Ogre
