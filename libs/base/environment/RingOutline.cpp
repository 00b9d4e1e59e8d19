/*
 * Tessellates a disc into rings and turns such point and index lists into named Ogre meshes.
 * BuildRingGrid first settles radius, point count and turn for each ring, then places the points,
 * and last joins neighbouring rings with a triangle pattern that depends on how the count changed.
 * The outline it hands back describes the outermost ring, and two such outlines are what
 * CreateSideWallMesh needs to close the gap between two discs.
 */
#include "RingOutline.h"

#include "PhysicalConstants.h"

#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <cmath>

namespace baselib {

namespace {

// How the point count of a ring relates to that of the ring inside it.
enum class RingMode { Keep, Double, Halve };

// The next point after first + m on a ring of n points, wrapping to the ring's first.
int Next(int first, int m, int n) {
    // With first = 1 and n = 6, m = 4 gives point 6 and m = 5 wraps to point 1.
    return first + (m + 1) % n;
}

void AppendTriangle(std::vector<int>& indices, int a, int b, int c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

} // namespace

void BuildRingGrid(double radius, int rings, double startAngle, std::vector<double>& points,
                   std::vector<int>& indices, RingOutline& outline) {
    // With 3 rings the first two break rings would both be ring 2, and the step for ring 3 would
    // divide by 2 - 3 + 1 = 0. From 4 on the three break rings differ.
    const int n = rings < 4 ? 4 : rings;
    // Break points: ring h[b] lies exactly at radius g[b].
    const double g[3] = {0.5 * radius, 0.8 * radius, radius};
    // Truncated to whole rings. With 10 rings and radius 100, ring 7 lies at 50, ring 9 at 80 and
    // ring 10 at 100.
    const int h[3] = {static_cast<int>(0.7 * n), static_cast<int>(0.9 * n), n};

    std::vector<int> count(n + 1), first(n + 1), last(n + 1);
    std::vector<double> r(n + 1), phi(n + 1);
    std::vector<RingMode> mode(n + 1, RingMode::Keep);
    count[0] = 1;
    r[0] = 0.0;
    phi[0] = startAngle;
    first[0] = last[0] = 0;
    count[1] = 6;
    double step = 0.5 * radius / h[0];
    r[1] = step;
    phi[1] = startAngle;
    first[1] = 1;
    last[1] = 6;
    int b = 0;
    for (int j = 2; j <= n; ++j) {
        if (j > h[b]) {
            ++b;
            // The step is taken from the radius already reached and the rings left up to the next
            // break. In the same example ring 8 gives (80 - 50) / (9 - 8 + 1) = 15, and ring 10
            // gives 20.
            step = (g[b] - r[j - 1]) / (h[b] - j + 1);
        }
        r[j] = r[j - 1] + step;
        // Spacing along the ring if it kept the inner count. Much wider than the radial step calls
        // for more points, much narrower for fewer. At ring 2 the arc is 2 pi * 2 / 6 = 2.09
        // steps, so 6 points become 12; at ring 4 it is 1.05 steps and the 24 points stay. The j <
        // n tests make the outermost ring keep its count.
        const double arc = 2.0 * kPi * r[j] / count[j - 1];
        if (j < n && step < 0.64 * arc)
            mode[j] = RingMode::Double;
        else if (j < n && step > 1.3 * arc)
            mode[j] = RingMode::Halve;
        switch (mode[j]) {
        case RingMode::Double:
            count[j] = 2 * count[j - 1];
            break;
        case RingMode::Halve:
            count[j] = count[j - 1] / 2;
            break;
        case RingMode::Keep:
            count[j] = count[j - 1];
            break;
        }
        // Rings are numbered without gaps: the centre is 0, ring 1 has 1 to 6 and ring 2 has 7 to
        // 18.
        first[j] = last[j - 1] + 1;
        last[j] = last[j - 1] + count[j];
        // A ring that keeps its count turns by half a step, so its points sit between
        // those of the ring inside.
        phi[j] = mode[j] == RingMode::Keep ? phi[j - 1] + kPi / count[j] : phi[j - 1];
    }

    const int pointCount = last[n] + 1;
    // The zero fill also places the centre point, which the loop below skips.
    points.assign(2 * static_cast<size_t>(pointCount), 0.0);
    for (int j = 1; j <= n; ++j)
        for (int k = 0; k < count[j]; ++k) {
            const double angle = 2.0 * kPi * k / count[j] + phi[j];
            const size_t i = 2 * static_cast<size_t>(first[j] + k);
            points[i] = r[j] * std::cos(angle);
            points[i + 1] = r[j] * std::sin(angle);
        }
    outline = {r[n], phi[n], count[n]};

    // Three indices per triangle: the fan has one triangle per point of ring 1, a kept ring two
    // per inner point, a doubled ring three per inner point and a halved ring three per outer
    // point. Doubling from 6 to 12 points thus adds 54 indices.
    size_t indexCount = 3 * static_cast<size_t>(count[1]);
    for (int j = 2; j <= n; ++j)
        indexCount += static_cast<size_t>(mode[j] == RingMode::Keep     ? 6 * count[j - 1]
                                          : mode[j] == RingMode::Double ? 9 * count[j - 1]
                                                                        : 9 * count[j]);
    indices.clear();
    indices.reserve(indexCount);
    // Runs (0, 2, 1) to (0, 6, 5); the last pass has l = 7 and closes the fan with (0, 1, 6).
    for (int l = 2; l <= count[1] + 1; ++l)
        AppendTriangle(indices, 0, l > count[1] ? 1 : l, l - 1);
    for (int j = 2; j <= n; ++j) {
        const int a = first[j - 1], o = first[j], inner = count[j - 1];
        switch (mode[j]) {
        case RingMode::Keep:
            for (int m = 0; m < inner; ++m) {
                // The half-step turn puts outer point m between inner points m and m + 1, so two
                // triangles fill each gap.
                AppendTriangle(indices, o + m, a + m, Next(a, m, inner));
                AppendTriangle(indices, o + m, Next(a, m, inner), Next(o, m, inner));
            }
            break;
        case RingMode::Double:
            for (int m = 0; m < inner; ++m) {
                // Both rings start at the same angle, so outer point 2m faces inner point m. Three
                // triangles fan around that inner point; for m = 0 the outer neighbour before it
                // is the ring's last point.
                AppendTriangle(indices, a + m, o + 2 * m, m == 0 ? last[j] : o + 2 * m - 1);
                AppendTriangle(indices, o + 2 * m, a + m, o + 2 * m + 1);
                AppendTriangle(indices, o + 2 * m + 1, a + m, Next(a, m, inner));
            }
            break;
        case RingMode::Halve: {
            const int outer = count[j];
            for (int m = 0; m < outer; ++m) {
                // The mirror image of doubling: outer point m faces inner point 2m, and the odd
                // inner point between two outer ones is shared by all three triangles.
                AppendTriangle(indices, o + m, a + 2 * m, a + 2 * m + 1);
                AppendTriangle(indices, o + m, a + 2 * m + 1, Next(o, m, outer));
                AppendTriangle(indices, Next(o, m, outer), a + 2 * m + 1,
                               m == outer - 1 ? a : a + 2 * m + 2);
            }
            break;
        }
        }
    }
}

void CreatePlanarMesh(const double* points, int pointCount, const int* indices, int indexCount,
                      const std::string& manualObjectName, const std::string& materialName,
                      const std::string& meshName, double textureScale, bool withNormals) {
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    Ogre::ManualObject object(manualObjectName);
    object.estimateVertexCount(static_cast<size_t>(pointCount));
    object.estimateIndexCount(static_cast<size_t>(indexCount));
    object.begin(materialName, Ogre::RenderOperation::OT_TRIANGLE_LIST, group);
    const float scale = static_cast<float>(textureScale);
    for (int i = 0; i < pointCount; ++i) {
        const float x = static_cast<float>(points[2 * i]);
        const float y = static_cast<float>(points[2 * i + 1]);
        object.position(x, y, 0.0f);
        if (withNormals)
            object.normal(0.0f, 0.0f, 1.0f);
        if (textureScale > 0.0)
            object.textureCoord(x / scale, y / scale);
    }
    for (int i = 0; i < indexCount; ++i)
        object.index(static_cast<Ogre::uint32>(indices[i]));
    object.end();
    // The manual object is a local that dies on return; the mesh stays in the group under
    // meshName, which is how an entity can be created from it later.
    object.convertToMesh(meshName, group);
}

void CreateRingMesh(double radius, int rings, double startAngle, RingOutline& outline,
                    const std::string& materialName, const std::string& meshName,
                    double textureScale) {
    std::vector<double> points;
    std::vector<int> indices;
    BuildRingGrid(radius, rings, startAngle, points, indices, outline);
    CreatePlanarMesh(points.data(), static_cast<int>(points.size() / 2), indices.data(),
                     static_cast<int>(indices.size()), "OBJECTNAME", materialName, meshName,
                     textureScale, true);
}

void RingOutline::CreateSideWallMesh(const RingOutline& other, double depth,
                                     const std::string& meshName, const std::string& materialName,
                                     const std::string& manualObjectName) const {
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    Ogre::ManualObject object(manualObjectName);
    object.begin(materialName, Ogre::RenderOperation::OT_TRIANGLE_STRIP, group);
    const float rb = static_cast<float>(radius), ro = static_cast<float>(other.radius);
    const float z = static_cast<float>(depth);
    // Dark water at the foot of the wall, bright water just under the surface.
    const Ogre::ColourValue deep(0.0f, 0.08f, 0.2f, 1.0f), shallow(0.8f, 0.9f, 1.0f, 1.0f);
    // Even vertices are the foot on this outline, odd ones the top on the other. Both outlines
    // need the same non-zero point count for the band to close, and this radius must not be zero
    // because the upper normals divide by it. The normals point towards the axis.
    for (int j = 0; j < pointCount; ++j) {
        const float alpha = static_cast<float>(2.0 * kPi * j / pointCount + startAngle);
        const float ca = std::cos(alpha), sa = std::sin(alpha);
        object.position(rb * ca, rb * sa, z);
        object.colour(deep);
        object.normal(-ca, -sa, 0.0f);
        const float beta =
            static_cast<float>(2.0 * kPi * (j + 0.5) / other.pointCount + other.startAngle);
        const float cb = std::cos(beta), sb = std::sin(beta);
        object.position(ro * cb, ro * sb, 0.0f);
        object.colour(shallow);
        object.normal(-ro * cb / rb, -ro * sb / rb, 0.0f);
    }
    // The strip runs backwards through the pairs, and the last pair is then repeated to close the
    // ring. For 12 points: 22, 23, 20, 21, down to 0, 1, then 22, 23.
    for (int k = pointCount - 1; k >= 0; --k) {
        object.index(static_cast<Ogre::uint32>(2 * k));
        object.index(static_cast<Ogre::uint32>(2 * k + 1));
    }
    object.index(static_cast<Ogre::uint32>(2 * pointCount - 2));
    object.index(static_cast<Ogre::uint32>(2 * pointCount - 1));
    object.end();
    object.convertToMesh(meshName, group);
}

} // namespace baselib
