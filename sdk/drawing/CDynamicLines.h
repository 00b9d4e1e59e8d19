#pragma once

#include "CDynamicRenderable.h"

#include <OgreVector.h>
#include <cstdint>
#include <vector>

// Points drawn as separate segments (line list) or as one polyline (line strip) in the
// material "Simple/Dynamic". Changes show after the next update.
class CDynamicLines : public CDynamicRenderable {
public:
    explicit CDynamicLines(
        Ogre::RenderOperation::OperationType operationType = Ogre::RenderOperation::OT_LINE_STRIP);
    ~CDynamicLines() override;

    void addPoint(float x, float y, float z);
    // An index at or beyond the number of points raises Ogre's invalid-parameters
    // exception and changes nothing.
    void setPoint(uint16_t index, const Ogre::Vector3& value);
    // Refills the hardware buffers when a point changed since the last update. While a
    // point is not finite in single precision (Ogre aborts on such a bounding box) the
    // buffers keep the last drawable points and the result is false.
    bool update();

    void appendPoint(float x, float y, float z) { addPoint(x, y, z); }
    void movePoint(uint16_t index, const Ogre::Vector3& value) { setPoint(index, value); }
    bool refresh() { return update(); }

    size_t getNumPoints() const { return mPoints.size(); }
    const Ogre::Vector3& getPoint(uint16_t index) const { return mPoints.at(index); }
    bool isDirty() const { return mDirty; }

protected:
    void declareVertexLayout() override;
    void writeHardwareBuffers() override;

private:
    std::vector<Ogre::Vector3> mPoints;
    bool mDirty = true;
};
