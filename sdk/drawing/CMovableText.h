#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMovableObject.h>
#include <OgreRenderOperation.h>
#include <OgreRenderable.h>
#include <string>

namespace Ogre {

class Font;

// A text in the scene that always faces the camera: one quad per character from a font's
// glyphs, carried by a scene node and drawn at half the node's scale. Setters only mark
// what is stale; the geometry is rebuilt at the next render. The material is the object's
// own clone of the font's, registered as name + "Material".
class CMovableText : public MovableObject, public Renderable {
public:
    enum HorizontalAlignment { TextAlignLeft = 0, TextAlignCentre = 1 };
    enum VerticalAlignment { TextBelow = 0, TextAbove = 1 };

    // An empty name or caption, or a font the font manager does not hold, raises an
    // Ogre::Exception.
    CMovableText(const String& name, const String& caption, const String& fontName, Real charHeight,
                 const ColourValue& colour);
    ~CMovableText() override;
    CMovableText(const CMovableText&) = delete;
    CMovableText& operator=(const CMovableText&) = delete;

    void setFontName(const String& fontName);
    void setCaption(const String& caption);
    // Half the height of a line in local units; a height that is not finite is ignored.
    void setCharacterHeight(Real height);
    // horizontal: 0 starts the lines at the anchor, anything else centres them on it;
    // vertical: 1 puts the text above the anchor, anything else below.
    void setTextAlignment(int horizontal, int vertical);

    void changeCaption(const String& caption) { setCaption(caption); }
    void changeCharHeight(Real height) { setCharacterHeight(height); }
    void changeAlignment(int horizontal, int vertical) { setTextAlignment(horizontal, vertical); }

    const String& getFontName() const { return mFontName; }
    const String& getCaption() const { return mCaption; }
    Real getCharacterHeight() const { return mCharHeight; }
    Real getSpaceWidth() const { return mSpaceWidth; }
    int getHorizontalAlignment() const { return mHorizontalAlignment; }
    int getVerticalAlignment() const { return mVerticalAlignment; }
    const ColourValue& getColour() const { return mColour; }
    bool needsUpdate() const { return mNeedUpdate; }
    // Brings the geometry up to date now, as the next render would.
    void update();

    // MovableObject
    const String& getMovableType(void) const override;
    void _notifyCurrentCamera(Camera* cam) override;
    const AxisAlignedBox& getBoundingBox(void) const override;
    Real getBoundingRadius(void) const override;
    void _updateRenderQueue(RenderQueue* queue) override;
    void visitRenderables(Renderable::Visitor* visitor, bool debugRenderables = false) override;

    // Renderable
    const MaterialPtr& getMaterial(void) const override;
    void getRenderOperation(RenderOperation& op) override;
    void getWorldTransforms(Matrix4* xform) const override;
    Real getSquaredViewDepth(const Camera* cam) const override;
    const LightList& getLights(void) const override;

private:
    void buildGeometry();
    void writeColours();

    String mFontName;
    String mTextName; // stem of the material name; the movable object itself has none
    String mCaption;
    int mHorizontalAlignment = TextAlignLeft;
    int mVerticalAlignment = TextBelow;
    ColourValue mColour;
    RenderOperation mRenderOp;
    AxisAlignedBox mAABB;
    LightList mLList;
    Real mCharHeight;
    Real mSpaceWidth = 0;
    bool mNeedUpdate = true;
    bool mUpdateColours = true;
    bool mOnTop = false;
    Real mRadius = 0;
    Real mAdditionalHeight = 0;
    Camera* mpCam = nullptr;
    Font* mpFont = nullptr;
    MaterialPtr mpMaterial;
};

} // namespace Ogre
