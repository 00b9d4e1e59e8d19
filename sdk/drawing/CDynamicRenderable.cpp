/*
 * Manages the vertex and optional index buffer of a render operation for subclasses that supply
 * the data. setUpBuffers must come first, as it creates the vertex data and has the subclass
 * declare its layout; prepareHardwareBuffers then sizes the buffers before each fill.
 */
#include "CDynamicRenderable.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <algorithm>
#include <limits>

namespace {

// Doubles up to the count, or halves down towards it once the count falls below half the
// capacity: a band of a factor two in which nothing is reallocated.
uint64_t NewCapacity(uint64_t count, uint64_t capacity) {
    // From capacity 0 a count of 5 grows through 1, 2 and 4 to 8. Starting at 1 keeps the result
    // from ever being 0, so even an empty renderable gets a buffer.
    if (count > capacity || capacity == 0) {
        uint64_t grown = capacity == 0 ? 1 : capacity;
        while (grown < count)
            grown *= 2;
        return grown;
    }
    if (count >= capacity / 2)
        return capacity;
    // Capacity 8 stays for counts 4 to 8; a count of 3 gives 4, and a count of 0 gives 1. The loop
    // halves only while the result still exceeds the count.
    uint64_t shrunk = capacity / 2;
    while (shrunk / 2 > count)
        shrunk /= 2;
    return shrunk;
}

} // namespace

CDynamicRenderable::CDynamicRenderable() = default;

// The render operation holds plain pointers, so this class owns both objects; indexData is null
// without indices, which delete accepts.
CDynamicRenderable::~CDynamicRenderable() {
    delete mRenderOp.vertexData;
    delete mRenderOp.indexData;
}

void CDynamicRenderable::setUpBuffers(Ogre::RenderOperation::OperationType operationType,
                                      bool useIndices) {
    mRenderOp.operationType = operationType;
    mRenderOp.useIndexes = useIndices;
    delete mRenderOp.vertexData;
    delete mRenderOp.indexData;
    mRenderOp.vertexData = new Ogre::VertexData;
    mRenderOp.indexData = useIndices ? new Ogre::IndexData : nullptr;
    // The new vertex data has no buffer bound; capacity 0 forces the next prepareHardwareBuffers
    // to create one.
    mVertexBufferCapacity = 0;
    mIndexBufferCapacity = 0;
    // Must follow the creation of vertexData, whose declaration the override fills in.
    declareVertexLayout();
}

void CDynamicRenderable::prepareHardwareBuffers(size_t vertexCount, size_t indexCount) {
    const uint64_t vertexCapacity = NewCapacity(vertexCount, mVertexBufferCapacity);
    if (vertexCapacity != mVertexBufferCapacity) {
        mVertexBufferCapacity = vertexCapacity;
        Ogre::HardwareVertexBufferSharedPtr buffer =
            Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                mRenderOp.vertexData->vertexDeclaration->getVertexSize(0),
                static_cast<size_t>(mVertexBufferCapacity),
                Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
        mRenderOp.vertexData->vertexBufferBinding->setBinding(0, buffer);
    }
    // The count is set even when the buffer stays, since the buffer usually holds more vertices
    // than are to be drawn.
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.vertexData->vertexCount = vertexCount;

    // indexData is null in this case and must not be touched below.
    if (!mRenderOp.useIndexes)
        return;
    if (indexCount > std::numeric_limits<unsigned short>::max())
        OGRE_EXCEPT(Ogre::Exception::ERR_RT_ASSERTION_FAILED,
                    "indexCount <= std::numeric_limits<unsigned short>::max() failed. indexCount "
                    "exceeds 16 bit",
                    "CDynamicRenderable::prepareHardwareBuffers");
    const uint64_t indexCapacity = NewCapacity(indexCount, mIndexBufferCapacity);
    if (indexCapacity != mIndexBufferCapacity) {
        mIndexBufferCapacity = indexCapacity;
        mRenderOp.indexData->indexBuffer =
            Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
                Ogre::HardwareIndexBuffer::IT_16BIT, static_cast<size_t>(mIndexBufferCapacity),
                Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
    }
    mRenderOp.indexData->indexStart = 0;
    mRenderOp.indexData->indexCount = indexCount;
}

Ogre::Real CDynamicRenderable::getBoundingRadius(void) const {
    return std::max(mBox.getMaximum().length(), mBox.getMinimum().length());
}

Ogre::Real CDynamicRenderable::getSquaredViewDepth(const Ogre::Camera* cam) const {
    const Ogre::Vector3 centre = (mBox.getMinimum() + mBox.getMaximum()) * 0.5f;
    return (cam->getDerivedPosition() - centre).squaredLength();
}
