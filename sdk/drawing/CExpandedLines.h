#pragma once

#include <OgreVector.h>
#include <string>
#include <vector>

namespace Ogre {
class ManualObject;
class Root;
class SceneNode;
} // namespace Ogre

// A polyline drawn as a tube: a ring of vertices around each point, perpendicular to the
// line there, with a radius per point, joined ring to ring by triangles. The mesh is a
// manual object "Cable<n>" (n counts the tubes made in the process) in the scene manager
// "main", attached to the given node; the scene manager owns it, so it outlives the tube.
// A tube of fewer than two points draws nothing.
class CExpandedLines {
public:
    // The radius at point i is scale * radii[i]; radii must hold one value per point.
    CExpandedLines(int pointCount, Ogre::Root* root, Ogre::SceneNode* node,
                   const std::string& materialName, double scale, const std::vector<double>& radii);
    virtual ~CExpandedLines();
    CExpandedLines(const CExpandedLines&) = delete;
    CExpandedLines& operator=(const CExpandedLines&) = delete;

    // An index outside the points raises Ogre's invalid-parameters exception and changes
    // nothing.
    void setPoint(int index, float x, float y, float z);
    // Rebuilds the mesh when a point changed since the last update. While a point or a ring
    // vertex is not finite in single precision the mesh keeps its last shape and the result
    // is false.
    virtual bool update();

    void placePoint(int index, const Ogre::Vector3& p) { setPoint(index, p.x, p.y, p.z); }
    bool rebuildMesh() { return update(); }

    int getPointCount() const { return mPointCount; }
    int getRingSize() const { return mRingSize; }
    const Ogre::Vector3& getPoint(int index) const { return mPoints[static_cast<size_t>(index)]; }
    const std::string& getMeshName() const { return mMeshName; }
    Ogre::ManualObject* getManualObject() const { return mMesh; }
    const Ogre::Vector3& getRingPosition(int ring, int k) const {
        return mRingPositions[static_cast<size_t>(ring * mRingSize + k)];
    }
    const Ogre::Vector3& getRingNormal(int ring, int k) const {
        return mRingNormals[static_cast<size_t>(ring * mRingSize + k)];
    }
    // Rotation of ring + 1 against ring that the last rebuild chose (its vertex k faces
    // vertex k + offset of the next ring).
    int getTwistOffset(int ring) const { return mTwistOffsets[static_cast<size_t>(ring)]; }
    bool isDirty() const { return mDirty; }

private:
    void computeRings();
    int twistOffset(int ring) const;

    int mPointCount;
    int mRingSize = 10;
    bool mDirty = true;
    double mScale;
    std::vector<double> mRadii;
    std::vector<Ogre::Vector3> mPoints;
    std::vector<double> mArcLengths; // per ring vertex [m along the polyline]
    Ogre::ManualObject* mMesh = nullptr;
    Ogre::Root* mRoot;
    Ogre::SceneNode* mNode;
    std::string mMaterialName;
    std::string mMeshName;
    std::vector<Ogre::Vector3> mRingPositions;
    std::vector<Ogre::Vector3> mRingNormals;
    std::vector<int> mTwistOffsets;
};
