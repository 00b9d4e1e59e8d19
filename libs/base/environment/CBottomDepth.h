#pragma once

#include "IBottomDepth.h"
#include "RingOutline.h"

#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
} // namespace Ogre

// An undulating sea bed around a mean depth:
//   depth = M + R (0.6 sin(2 (u + v)) + sin u + 0.3 sin(4 v)) + 0.05 (sin x + sin y),
// u = x / S, v = y / S, with the roughness R and the structure scale S [m]; the last term
// is a metre-scale ripple. Its drawing (a ring-grid disc) is built only when a 3-D view
// exists; the depth serves every run.
class CBottomDepth final : public IBottomDepth {
public:
    CBottomDepth(double meanDepth, double roughness, double structureScale);
    ~CBottomDepth() = default;
    CBottomDepth(const CBottomDepth&) = delete;
    CBottomDepth& operator=(const CBottomDepth&) = delete;

    void GetDepths(const double* xs, const double* ys, double* out, int n) override;
    double GetDepth(double x, double y) override;
    double GetDepthBelowBed(const Vec3& pos) override;
    double GetDepthBelowBedXYZ(double x, double y, double z) override;

    // The ring grid, the mesh meshName (flat at z = 0 until ResetVertices) and the entity
    // "bottom" in the scene; the entity is not attached to a node.
    void BuildMesh(Ogre::SceneManager* scene, double radius, int rings, double startAngle,
                   const std::string& materialName, const std::string& meshName,
                   double bottomTextureScale);
    Ogre::Entity* GetEntity() const { return entity; }
    baselib::RingOutline GetOutline() const { return outline; }
    // Puts every grid point at the mean depth and writes its (x, y) / bottom texture scale
    // into the two floats after the position, where the sea-bed material's programs read
    // them. vertices: one vertex per grid point, stride floats apart, position first.
    void ResetVertices(float* vertices, int stride, double offsetX, double offsetY) const;

private:
    double meanDepth;               // M [m]
    double roughness;               // R [m]
    double structureScale;          // S [m]
    Ogre::Entity* entity = nullptr; // owned by the scene
    std::vector<double> points;     // grid (x, y) pairs
    std::vector<int> indices;       // triangles
    baselib::RingOutline outline;
    Ogre::SceneManager* scene = nullptr;
    double bottomTextureScale = 0.0; // [m]
};
