#pragma once

#include <string>
#include <vector>

namespace baselib {

// The outermost ring of a ring grid: its radius [m], the angle of its first point [rad]
// and its number of points.
struct RingOutline {
    double radius = 0.0;
    double startAngle = 0.0;
    int pointCount = 0;

    // A vertical band, as an Ogre mesh, from this outline at z = depth up to other at z = 0.
    // The upper vertices sit half a step turned against the lower ones, since both outlines
    // come from grids of one radius, ring count and start angle.
    void CreateSideWallMesh(const RingOutline& other, double depth, const std::string& meshName,
                            const std::string& materialName,
                            const std::string& manualObjectName) const;
};

// A disc of radius R tessellated into concentric rings around a centre point (ring 0).
// Ring spacing is fine near the centre and coarse at the rim (half the rings reach 0.5 R,
// 0.9 of them 0.8 R); each ring doubles, halves or keeps the point count of the ring inside
// it so that triangles stay close to equilateral. Points are (x, y) pairs numbered ring by
// ring from the centre; indices are triangles, three per triangle, wound from the centre
// fan (0, 2, 1) on. Fewer than 4 rings leave the radial step undefined: they are taken as 4.
void BuildRingGrid(double radius, int rings, double startAngle, std::vector<double>& points,
                   std::vector<int>& indices, RingOutline& outline);

// Registers a triangle-list mesh in Ogre's default resource group from (x, y) points at
// z = 0: a normal (0, 0, 1) per vertex when withNormals, texture coordinates (x, y) /
// textureScale when textureScale > 0.
void CreatePlanarMesh(const double* points, int pointCount, const int* indices, int indexCount,
                      const std::string& manualObjectName, const std::string& materialName,
                      const std::string& meshName, double textureScale, bool withNormals);

// BuildRingGrid and then CreatePlanarMesh with normals.
void CreateRingMesh(double radius, int rings, double startAngle, RingOutline& outline,
                    const std::string& materialName, const std::string& meshName,
                    double textureScale);

} // namespace baselib
