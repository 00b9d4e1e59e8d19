/*
 * Keeps a list of points on the CPU and copies it into a vertex buffer on demand. Changing a point
 * only sets mDirty; update checks the points and then calls writeHardwareBuffers, which sizes the
 * buffer through the base class, refills it, recomputes the bounding box and clears the flag.
 */
#include "CDynamicLines.h"

#include "FiniteDrawGuard.h"

#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreStringConverter.h>
#include <algorithm>

CDynamicLines::CDynamicLines(Ogre::RenderOperation::OperationType operationType) {
    // This calls declareVertexLayout from within the constructor, so the version in this class
    // runs, even when a further subclass overrides it.
    setUpBuffers(operationType, false);
    // Without the material (resources lacking it) the lines keep Ogre's default one.
    Ogre::MaterialPtr material =
        Ogre::MaterialManager::getSingleton().getByName("Simple/Dynamic", Ogre::RGN_AUTODETECT);
    if (material)
        setMaterial(material);
    mDirty = true;
}

CDynamicLines::~CDynamicLines() = default;

void CDynamicLines::addPoint(float x, float y, float z) {
    mPoints.emplace_back(x, y, z);
    mDirty = true;
}

void CDynamicLines::setPoint(uint16_t index, const Ogre::Vector3& value) {
    if (index >= mPoints.size())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "Point index " + Ogre::StringConverter::toString(index) + " is beyond the " +
                        Ogre::StringConverter::toString(mPoints.size()) + " points of the lines",
                    "CDynamicLines::setPoint");
    mPoints[index] = value;
    mDirty = true;
}

bool CDynamicLines::update() {
    if (!mDirty)
        return true;
    // Returning here leaves mDirty set, so the next call checks the points again.
    for (const Ogre::Vector3& p : mPoints)
        if (!FiniteDrawGuard::Drawable(p.ptr(), 3))
            return false;
    writeHardwareBuffers();
    return true;
}

void CDynamicLines::declareVertexLayout() {
    mRenderOp.vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
}

void CDynamicLines::writeHardwareBuffers() {
    const size_t n = mPoints.size();
    prepareHardwareBuffers(n, 0);
    // Without points there is no mPoints[0] to start the box from; the vertex count is already 0.
    if (n == 0) {
        mBox.setExtents(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
        mDirty = false;
        return;
    }
    Ogre::HardwareVertexBufferSharedPtr buffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
    // Discarding drops the old contents, so every point is written again, as three packed floats
    // that match the declared layout.
    float* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    Ogre::Vector3 low = mPoints[0], high = mPoints[0];
    for (const Ogre::Vector3& p : mPoints) {
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
        low.makeFloor(p);
        high.makeCeil(p);
    }
    buffer->unlock();
    mBox.setExtents(low, high);
    mDirty = false;
}
