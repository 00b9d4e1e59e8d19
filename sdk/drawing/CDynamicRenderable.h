#pragma once

#include <OgreSimpleRenderable.h>
#include <cstdint>

// A renderable whose hardware buffers follow the amount of data: they grow by doubling and
// shrink by halving, so a vertex count that changes a little between frames keeps its
// buffers. Subclasses declare their vertex layout and fill the buffers. Indices are 16-bit.
class CDynamicRenderable : public Ogre::SimpleRenderable {
public:
    CDynamicRenderable();
    ~CDynamicRenderable() override;
    CDynamicRenderable(const CDynamicRenderable&) = delete;
    CDynamicRenderable& operator=(const CDynamicRenderable&) = delete;

    // The larger of the distances of the bounding box's corners from the local origin.
    Ogre::Real getBoundingRadius(void) const override;
    // Squared distance from the camera to the centre of the bounding box.
    Ogre::Real getSquaredViewDepth(const Ogre::Camera* cam) const override;

    uint64_t getVertexBufferCapacity() const { return mVertexBufferCapacity; }
    uint64_t getIndexBufferCapacity() const { return mIndexBufferCapacity; }

protected:
    // Called once from a subclass's constructor.
    void setUpBuffers(Ogre::RenderOperation::OperationType operationType, bool useIndices);
    // Makes the buffers hold at least the counts (the old contents are lost when a buffer
    // is replaced) and sets the counts to draw. More than 65535 indices are refused with
    // Ogre's assertion exception.
    void prepareHardwareBuffers(size_t vertexCount, size_t indexCount);

    // Adds the vertex declaration's elements.
    virtual void declareVertexLayout() = 0;
    // Fills the buffers from the subclass's data.
    virtual void writeHardwareBuffers() = 0;

private:
    uint64_t mVertexBufferCapacity = 0;
    uint64_t mIndexBufferCapacity = 0;
};
