/*
 * Answers depth queries from a closed formula and builds a flat disc whose material draws the same
 * bed. z grows downward, so a positive result of the two below-bed queries means the point lies in
 * the soil. The queries need nothing but the constructor's values. BuildMesh has to run before
 * ResetVertices, which walks the grid points kept from it and does nothing while they are empty.
 */
#include "CBottomDepth.h"

#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <cmath>

CBottomDepth::CBottomDepth(double meanDepth_, double roughness_, double structureScale_)
    : meanDepth(meanDepth_), roughness(roughness_), structureScale(structureScale_) {}

void CBottomDepth::GetDepths(const double* xs, const double* ys, double* out, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = GetDepth(xs[i], ys[i]);
}

// The structure scale divides and must not be zero. The waves add up to at most 1.9 R + 0.1 either
// side of the mean: with R = 10 the depth stays within 19.1 m of it. At the origin every sine is
// zero and the result is the mean depth.
double CBottomDepth::GetDepth(double x, double y) {
    const double u = x / structureScale, v = y / structureScale;
    return meanDepth +
           roughness * (0.6 * std::sin(2.0 * (u + v)) + std::sin(u) + 0.3 * std::sin(4.0 * v)) +
           0.05 * (std::sin(x) + std::sin(y));
}

double CBottomDepth::GetDepthBelowBed(const Vec3& pos) {
    return pos.z - GetDepth(pos.x, pos.y);
}

double CBottomDepth::GetDepthBelowBedXYZ(double x, double y, double z) {
    return z - GetDepth(x, y);
}

void CBottomDepth::BuildMesh(Ogre::SceneManager* scene_, double radius, int rings,
                             double startAngle, const std::string& materialName,
                             const std::string& meshName, double bottomTextureScale_) {
    scene = scene_;
    bottomTextureScale = bottomTextureScale_;
    baselib::BuildRingGrid(radius, rings, startAngle, points, indices, outline);
    baselib::CreatePlanarMesh(points.data(), static_cast<int>(points.size() / 2), indices.data(),
                              static_cast<int>(indices.size()), "bottom", materialName, meshName,
                              bottomTextureScale, true);
    entity = scene->createEntity("bottom", meshName,
                                 Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    // The bed's programs lift the flat grid to the undulating depth: bounds cover +-50 m
    // around the mean depth.
    const Ogre::Real r = static_cast<Ogre::Real>(radius);
    const Ogre::Real zLow = static_cast<Ogre::Real>(meanDepth - 50.0);
    const Ogre::Real zHigh = static_cast<Ogre::Real>(meanDepth + 50.0);
    Ogre::MeshPtr mesh = entity->getMesh();
    mesh->_setBounds(Ogre::AxisAlignedBox(-r, -r, zLow, r, r, zHigh), true);
    // Distance from the origin to the farthest corner of the box. Squaring picks the larger |z|: a
    // mean depth of 20 gives z from -30 to 70, so 70 counts.
    mesh->_setBoundingSphereRadius(std::sqrt(2.0f * r * r + std::max(zLow * zLow, zHigh * zHigh)));
    entity->getSubEntity(0)->setCustomParameter(
        2, Ogre::Vector4(static_cast<Ogre::Real>(roughness), 0.0f,
                         static_cast<Ogre::Real>(structureScale),
                         static_cast<Ogre::Real>(bottomTextureScale)));
}

void CBottomDepth::ResetVertices(float* vertices, int stride, double offsetX,
                                 double offsetY) const {
    // The buffer must hold count * stride floats, with a stride of at least 5 when textured,
    // otherwise 3. x and y are left as they are.
    const size_t count = points.size() / 2;
    const bool textured = bottomTextureScale > 0.0;
    for (size_t i = 0; i < count; ++i) {
        float* vertex = vertices + i * static_cast<size_t>(stride);
        vertex[2] = static_cast<float>(meanDepth);
        if (textured) {
            vertex[3] = static_cast<float>((points[2 * i] + offsetX) / bottomTextureScale);
            vertex[4] = static_cast<float>((points[2 * i + 1] + offsetY) / bottomTextureScale);
        }
    }
}
