// The ring grid of the ocean and sea-bed discs, and the meshes built from it.
#include "HeadlessScene.h"
#include "environment/RingOutline.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Grid {
    // Pairs of x and y, so point i sits at 2i and 2i + 1; indices count points, not doubles, three
    // to a triangle.
    std::vector<double> points;
    std::vector<int> indices;
    baselib::RingOutline outline;
    std::vector<double> ringRadii; // ring 0 (the centre) first
    std::vector<int> ringCounts;
};

// Builds the grid and recovers its rings from the points alone, so the tests can check radii and
// counts that BuildRingGrid does not return.
Grid Build(double radius, int rings, double startAngle = 0.0) {
    Grid g;
    baselib::BuildRingGrid(radius, rings, startAngle, g.points, g.indices, g.outline);
    // Points come ring by ring, so a ring ends where the radius changes.
    for (size_t i = 0; i < g.points.size() / 2; ++i) {
        const double r = std::hypot(g.points[2 * i], g.points[2 * i + 1]);
        // Points of one ring differ by rounding, hence the tolerance; the rings themselves must
        // lie further apart than that. The empty check opens ring 0 for the centre point, which
        // ends up with a count of one.
        if (g.ringRadii.empty() || std::fabs(r - g.ringRadii.back()) > 1e-9) {
            g.ringRadii.push_back(r);
            g.ringCounts.push_back(0);
        }
        ++g.ringCounts.back();
    }
    return g;
}

// Twice the signed area of triangle t (positive when counter-clockwise in x, y).
double TwiceArea(const Grid& g, size_t t) {
    const double* a = &g.points[2 * g.indices[3 * t]];
    const double* b = &g.points[2 * g.indices[3 * t + 1]];
    const double* c = &g.points[2 * g.indices[3 * t + 2]];
    // Cross product of the edges from a to b and from a to c. For (0,0), (1,0), (0,1) it gives 1;
    // swapping the last two gives -1.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

TEST(RingGrid, DefaultDiscHasItsKnownLayout) {
    const Grid g = Build(500.0, 100);
    EXPECT_EQ(g.points.size(), 2u * 22459u);
    // The two counts support each other: a gapless disc has 2 * points - 2 - outer points
    // triangles, here 44918 - 2 - 384 = 44532, and three indices for each make 133596.
    EXPECT_EQ(g.indices.size(), 133596u);
    EXPECT_DOUBLE_EQ(g.outline.radius, 500.0);
    EXPECT_NEAR(g.outline.startAngle, 1.8735, 1e-4);
    EXPECT_EQ(g.outline.pointCount, 384);
    // The centre counts as ring 0, so 100 rings give 101 radii and index 100 is the outer edge.
    ASSERT_EQ(g.ringRadii.size(), 101u);
    // The rings widen outwards: the mean step is about 3.6 up to ring 70, 7.5 from there to ring
    // 90 and 10 over the last ten.
    EXPECT_NEAR(g.ringRadii[70], 250.0, 1e-9);
    EXPECT_NEAR(g.ringRadii[90], 400.0, 1e-9);
    EXPECT_EQ(g.ringCounts[100], 384);
}

TEST(RingGrid, EveryGridIsAGaplessFanOfEquallyWoundTriangles) {
    const struct {
        double radius;
        int rings;
        double startAngle;
    } cases[] = {{500.0, 100, 0.0}, {1.0, 11, 0.3}, {30.0, 4, -1.0}, {200.0, 37, 2.0}};
    // The six triangles around the centre, each naming the further point before the nearer one,
    // which makes them clockwise. The last, 0 1 6, closes the fan from point 6 back to point 1.
    const int fan[] = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 5, 4, 0, 6, 5, 0, 1, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rings);
        const Grid g = Build(c.radius, c.rings, c.startAngle);
        ASSERT_EQ(g.indices.size() % 3, 0u);
        ASSERT_GE(g.indices.size(), 18u);
        EXPECT_EQ(std::vector<int>(g.indices.begin(), g.indices.begin() + 18),
                  std::vector<int>(std::begin(fan), std::end(fan)));
        const int pointCount = static_cast<int>(g.points.size() / 2);
        // Must come before the area loop, which reads the points through these indices; the
        // assertion ends the test before a bad index is followed.
        for (int index : g.indices)
            ASSERT_TRUE(index >= 0 && index < pointCount) << index;
        // One winding for all, and together they cover the polygon of the outer ring
        // exactly: no triangle overlaps another and none is missing.
        double area = 0.0;
        for (size_t t = 0; t < g.indices.size() / 3; ++t) {
            const double twice = TwiceArea(g, t);
            ASSERT_LT(twice, 0.0) << "triangle " << t;
            // The doubled areas are negative for this winding, so subtracting half of each makes
            // the sum positive.
            area -= 0.5 * twice;
        }
        const int n = g.outline.pointCount;
        const double r = g.outline.radius;
        // The polygon of n corners is slightly smaller than the circle: for n = 384 and r = 500 it
        // is about 785363 against 785398, far more than the tolerance, so the circle's area would
        // not do here.
        EXPECT_NEAR(area, 0.5 * n * r * r * std::sin(2 * kPi / n), 1e-9 * r * r);
        EXPECT_NEAR(r, c.radius, 1e-12 * c.radius);
        EXPECT_EQ(g.ringCounts.back(), n);
        // The outline's angle is that of the outer ring's first point.
        const double* first = &g.points[g.points.size() - 2 * static_cast<size_t>(n)];
        EXPECT_NEAR(first[0], r * std::cos(g.outline.startAngle), 1e-9 * r);
        EXPECT_NEAR(first[1], r * std::sin(g.outline.startAngle), 1e-9 * r);
    }
}

TEST(RingGrid, ElevenRingsEndAtTheRadiusWith48Points) {
    const Grid g = Build(10.0, 11);
    EXPECT_NEAR(g.ringRadii.back(), 10.0, 1e-12);
    EXPECT_EQ(g.outline.pointCount, 48);
}

TEST(RingGrid, FewerThanFourRingsAreTakenAsFour) {
    // The outlines are not compared, but equal points and indices mean that the whole grid is the
    // same, bit for bit.
    const Grid two = Build(10.0, 2), four = Build(10.0, 4);
    EXPECT_EQ(two.points, four.points);
    EXPECT_EQ(two.indices, four.indices);
}

class RingMeshes : public ::testing::Test {
protected:
    // Made anew for each test and destroyed after TearDown, so Ogre is still alive while the
    // meshes are removed.
    viewtest::HeadlessScene scene;
    // The meshes hold buffers of the scene's buffer manager, which goes before Ogre's root.
    void TearDown() override { Ogre::MeshManager::getSingleton().removeAll(); }

    // Gives a null pointer when no mesh has that name, so the tests assert the result before using
    // it.
    static Ogre::MeshPtr Mesh(const std::string& name) {
        return Ogre::MeshManager::getSingleton().getByName(name);
    }
    // Reads the submesh's own vertex data, not data shared by the mesh. The reference stays valid
    // after a temporary pointer is gone, because the mesh manager holds the mesh until TearDown.
    static const Ogre::VertexDeclaration& Declaration(const Ogre::MeshPtr& mesh) {
        return *mesh->getSubMesh(0)->vertexData->vertexDeclaration;
    }
};

TEST_F(RingMeshes, PlanarMeshCarriesNormalsAndTextureOnlyWhenAsked) {
    const Grid g = Build(20.0, 8);
    const int count = static_cast<int>(g.points.size() / 2);
    // All four combinations of normals and texture coordinates. A texture scale of 0 is what
    // leaves the coordinates out, and every case has its own mesh name because the manager finds
    // meshes by name.
    const struct {
        const char* mesh;
        double textureScale;
        bool normals;
        bool hasNormal, hasTexture;
    } cases[] = {{"both.mesh", 4.0, true, true, true},
                 {"plain.mesh", 0.0, false, false, false},
                 {"normals.mesh", 0.0, true, true, false},
                 {"textured.mesh", 4.0, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh);
        baselib::CreatePlanarMesh(g.points.data(), count, g.indices.data(),
                                  static_cast<int>(g.indices.size()), "planar", "BaseWhite", c.mesh,
                                  c.textureScale, c.normals);
        const Ogre::MeshPtr mesh = Mesh(c.mesh);
        ASSERT_TRUE(mesh);
        const Ogre::VertexDeclaration& decl = Declaration(mesh);
        EXPECT_NE(decl.findElementBySemantic(Ogre::VES_POSITION), nullptr);
        EXPECT_EQ(decl.findElementBySemantic(Ogre::VES_NORMAL) != nullptr, c.hasNormal);
        EXPECT_EQ(decl.findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES) != nullptr,
                  c.hasTexture);
        const Ogre::SubMesh* sub = mesh->getSubMesh(0);
        EXPECT_EQ(sub->vertexData->vertexCount, static_cast<size_t>(count));
        EXPECT_EQ(sub->indexData->indexCount, g.indices.size());
        EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    // Position, normal and texture coordinates: the 8 floats per vertex that the sea bed
    // rewrites in place.
    EXPECT_EQ(Declaration(Mesh("both.mesh")).getVertexSize(0), 8 * sizeof(float));
}

TEST_F(RingMeshes, DefaultDiscMeshHoldsTheWholeGrid) {
    baselib::RingOutline outline;
    // Same radius, ring count and start angle as in DefaultDiscHasItsKnownLayout, so the mesh must
    // show the same counts; a change of the layout has to be made in both tests.
    baselib::CreateRingMesh(500.0, 100, 0.0, outline, "BaseWhite", "ocean.mesh", 1000.0);
    const Ogre::MeshPtr mesh = Mesh("ocean.mesh");
    ASSERT_TRUE(mesh);
    const Ogre::SubMesh* sub = mesh->getSubMesh(0);
    EXPECT_EQ(sub->vertexData->vertexCount, 22459u);
    EXPECT_EQ(sub->indexData->indexCount, 133596u);
    EXPECT_EQ(outline.pointCount, 384);
}

TEST_F(RingMeshes, SideWallIsAClosedStripFromTheDepthUpToTheSurface) {
    baselib::RingOutline bed, ocean;
    const Grid g = Build(50.0, 10);
    // Foot and top share one outline, so both edges of the wall have radius 50 and differ just in
    // angle and depth.
    bed = ocean = g.outline;
    bed.CreateSideWallMesh(ocean, 80.0, "sides.mesh", "BaseWhite", "sides");
    const Ogre::MeshPtr mesh = Mesh("sides.mesh");
    ASSERT_TRUE(mesh);
    const Ogre::SubMesh* sub = mesh->getSubMesh(0);
    const size_t n = static_cast<size_t>(bed.pointCount);
    EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_TRIANGLE_STRIP);
    EXPECT_EQ(sub->vertexData->vertexCount, 2 * n);
    // A strip of 2n + 2 indices makes 2n triangles. The two indices beyond the vertex count let it
    // come back to its first pair and close the wall.
    EXPECT_EQ(sub->indexData->indexCount, 2 * n + 2);
    // Vertex 0 at the foot of the wall below the outline's first point, vertex 1 at the
    // surface half a step further round.
    const Ogre::VertexElement* position =
        sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    ASSERT_NE(position, nullptr);
    const Ogre::HardwareVertexBufferSharedPtr buffer =
        sub->vertexData->vertexBufferBinding->getBuffer(position->getSource());
    std::vector<float> xyz(6);
    {
        // Nothing between lock and unlock may leave the test early, so the values are copied out
        // first and checked after the unlock.
        const auto* base =
            static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        for (int v = 0; v < 2; ++v) {
            float* p = nullptr;
            // Adds the offset of the position within the vertex. Ogre's function takes a non-const
            // pointer, which is the reason for the cast; the buffer is just read.
            position->baseVertexPointerToElement(
                const_cast<unsigned char*>(base + v * buffer->getVertexSize()), &p);
            std::copy(p, p + 3, xyz.begin() + 3 * v);
        }
        buffer->unlock();
    }
    // The points are 2 pi / n apart, so half a step is pi / n.
    const double beta = kPi / n + ocean.startAngle;
    EXPECT_NEAR(xyz[0], 50.0 * std::cos(bed.startAngle), 1e-3);
    EXPECT_NEAR(xyz[1], 50.0 * std::sin(bed.startAngle), 1e-3);
    // z counts downwards: the foot is at +80 and the surface at 0.
    EXPECT_NEAR(xyz[2], 80.0, 1e-5);
    EXPECT_NEAR(xyz[3], 50.0 * std::cos(beta), 1e-3);
    EXPECT_NEAR(xyz[4], 50.0 * std::sin(beta), 1e-3);
    EXPECT_NEAR(xyz[5], 0.0, 1e-6);
}

} // namespace
