// The balls in a box driven through a test creator: contact forces, the face sides the first
// sphere fixes, one computation per distinct time, parameter checks and the drawing.
#include "BlockTestSupport.h"
#include "HeadlessScene.h"

#include <OgreHardwareBufferManager.h>
#include <OgreManualObject.h>
#include <gtest/gtest.h>
#include <vector>

using namespace basetest;

namespace {

Params Balls(int count, const std::string& masses, const std::string& radii,
             const std::string& stiffnesses) {
    return {{"Count", std::to_string(count)},
            {"Gravity", "9.81"},
            {"Masses", masses},
            {"Radii", radii},
            {"Stiffnesses", stiffnesses},
            {"BoxDimensions", "2,2,2"}};
}

// The positions and normals of a section's vertices, and its triangles' vertex indices.
struct Mesh {
    std::vector<Ogre::Vector3> positions, normals;
    std::vector<uint32_t> triangles;
};

Mesh ReadSection(Ogre::ManualObject::ManualObjectSection& section) {
    Mesh mesh;
    const Ogre::RenderOperation* op = section.getRenderOperation();
    const Ogre::VertexData* vertices = op->vertexData;
    for (Ogre::VertexElementSemantic semantic : {Ogre::VES_POSITION, Ogre::VES_NORMAL}) {
        const Ogre::VertexElement* element =
            vertices->vertexDeclaration->findElementBySemantic(semantic);
        const Ogre::HardwareVertexBufferSharedPtr& buffer =
            vertices->vertexBufferBinding->getBuffer(element->getSource());
        Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
        auto& out = semantic == Ogre::VES_POSITION ? mesh.positions : mesh.normals;
        for (size_t v = 0; v < vertices->vertexCount; ++v) {
            float* xyz = nullptr;
            element->baseVertexPointerToElement(
                static_cast<unsigned char*>(lock.pData) + v * buffer->getVertexSize(), &xyz);
            out.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
    }
    const Ogre::HardwareIndexBufferSharedPtr& indices = op->indexData->indexBuffer;
    Ogre::HardwareBufferLockGuard lock(indices, Ogre::HardwareBuffer::HBL_READ_ONLY);
    for (size_t i = 0; i < op->indexData->indexCount; ++i)
        mesh.triangles.push_back(indices->getType() == Ogre::HardwareIndexBuffer::IT_16BIT
                                     ? static_cast<const uint16_t*>(lock.pData)[i]
                                     : static_cast<const uint32_t*>(lock.pData)[i]);
    return mesh;
}

// The spheres of a level 2 m box at the origin (floor at z = 1), their derivative at x.
struct Rig {
    explicit Rig(Params params) : balls("Ballbox/Ball", std::move(params)) {
        balls.creator.Connect("BoxPos", &pos);
        balls.creator.Connect("BoxRot", &rot);
        balls.creator.EndConstruction();
    }
    std::vector<double> Rates(double T, const std::vector<double>& x) {
        std::vector<double> dx(x.size(), 0.0);
        balls.object->OdeFcn(T, x.data(), dx.data(), true);
        return dx;
    }
    Built balls;
    TestPort pos{{0, 0, 0}}, rot{{0, 0, 0}};
};

TEST(BallBox, OverlappingSpheresPushWithTheSeriesStiffness) {
    Rig rig(Balls(2, "2,2", "0.2,0.2", "1000,1000"));
    // 0.3 m apart along x: 0.1 m overlap, pushed apart with 500 x 0.1 N.
    const std::vector<double> x = {-0.15, 0, 0, 0.15, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[6], -500 * 0.1 / 2, 1e-12);
    EXPECT_NEAR(dx[9], 500 * 0.1 / 2, 1e-12);
    EXPECT_NEAR(dx[8], 9.81, 1e-12); // falling, clear of the floor
    // Another evaluation at the same time answers for its own states: the spheres apart.
    const std::vector<double> apart = {-0.5, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rig.Rates(0.0, apart)[6], 0.0);
    EXPECT_NEAR(rig.Rates(0.0, x)[6], dx[6], 1e-12);
}

// The first sphere starts beyond the face x = +1: that side becomes the face's reference, and
// a sphere inside the box near that face is pushed out through it by k (r + H).
TEST(BallBox, FirstSphereFixesTheFaceSides) {
    Rig rig(Balls(2, "1,1", "0.1,0.1", "100,100"));
    const std::vector<double> x = {1.5, 0, 0, 0.95, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[9], 100 * (0.1 + 0.05), 1e-9); // outwards, +x
    EXPECT_NEAR(dx[6], 0.0, 1e-9); // the first sphere is on the face's reference side, clear
}

TEST(BallBox, RestingOnTheFloorTheReactionBalancesTheWeight) {
    Rig rig(Balls(1, "2", "0.1", "1000"));
    const double sink = 2 * 9.81 / 1000;
    const std::vector<double> x = {0, 0, 1 - 0.1 + sink, 0, 0, 0};
    const auto dx = rig.Rates(0.0, x);
    EXPECT_NEAR(dx[5], 0.0, 1e-12);
    const auto force = rig.balls.creator.Read(*rig.balls.object, "ForceOut", 0.0, x.data());
    EXPECT_NEAR(force[2], 0.0, 1e-12);
}

TEST(BallBox, ParameterChecksInOrder) {
    struct Case {
        Params params;
        const char* error;
    };
    Params noGravity = Balls(1, "1", "1", "1");
    noGravity["Gravity"] = "0";
    const Case cases[] = {
        {Balls(0, "1", "1", "1"),
         "Simobject <B>, Parameter <Count>: Must be an integer number greater than zero."},
        {Balls(-3, "1", "1", "1"),
         "Simobject <B>, Parameter <Count>: Must be an integer number greater than zero."},
        {noGravity, "Simobject <B>, Parameter <Gravity>: Must be a real number greater than zero."},
        {Balls(2, "1,0", "0,1", "1,1"),
         "Simobject <B>, Parameter <Radii>: Must be real numbers greater than zero."},
        {Balls(2, "1,0", "1,1", "1,1"),
         "Simobject <B>, Parameter <Masses>: Must be real numbers greater than zero."},
        {Balls(1, "1", "1", "-1"),
         "Simobject <B>, Parameter <Stiffnesses>: Must be real numbers greater than zero."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstructionError("Ballbox/Ball", c.params), c.error);
    EXPECT_EQ(ConstructionError("Ballbox/Box", {{"BoxDimensions", "1,0,1"}}),
              "Simobject <B>, Parameter <BoxDimensions>: Must be real numbers greater than zero.");
}

TEST(BallBox, DrawingNodesAndFaces) {
    viewtest::HeadlessScene scene;
    Ogre::ManualObject sphere("s");
    sphere.begin("BaseWhite");
    sphere.position(0, 0, 0);
    sphere.position(1, 0, 0);
    sphere.position(0, 1, 0);
    sphere.end();
    sphere.convertToMesh("kvSphere.mesh");
    Rig rig(Balls(2, "1,1", "0.1,0.3", "1,1"));
    rig.balls.object->RenderInit(Ogre::Root::getSingletonPtr(), &rig.balls.creator);
    const std::vector<double> x = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    rig.balls.object->RenderUpdate(0.0, x.data());
    EXPECT_EQ(scene.Scene()->getSceneNode("BFollowNode1")->getPosition(), Ogre::Vector3(4, 5, 6));
    EXPECT_EQ(scene.Scene()->getSceneNode("BFollowNode1")->getScale(), Ogre::Vector3(0.6f));

    for (const char* material : {"Simple/Red", "Simple/Green", "Simple/Blue"})
        Ogre::MaterialManager::getSingleton().create(material, Ogre::RGN_DEFAULT);
    Built box("Ballbox/Box", {{"BoxDimensions", "2,4,6"}});
    box.creator.EndConstruction();
    box.object->RenderInit(Ogre::Root::getSingletonPtr(), &box.creator);
    auto* manual = static_cast<Ogre::ManualObject*>(
        scene.Scene()->getSceneNode("BFollowNode")->getAttachedObject(0));
    ASSERT_EQ(manual->getSections().size(), 6u);
    const char* expected[6] = {"Simple/Blue",  "Simple/Blue", "Simple/Green",
                               "Simple/Green", "Simple/Red",  "Simple/Red"};
    const Ogre::Vector3 half(1, 2, 3);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manual->getSections()[i]->getMaterialName(), expected[i]);
        // Each face lies on its wall, is two triangles that cover it, and turns its front
        // (counter-clockwise) and its normals to the box's centre: seen from outside, the
        // near walls fall away and every far wall shows.
        const Mesh face = ReadSection(*manual->getSections()[i]);
        ASSERT_EQ(face.positions.size(), 4u);
        ASSERT_EQ(face.triangles.size(), 6u);
        const int axis = 2 - i / 2;
        const float sign = i % 2 == 0 ? 1.0f : -1.0f;
        Ogre::Vector3 inward = Ogre::Vector3::ZERO;
        inward[axis] = -sign;
        for (const Ogre::Vector3& p : face.positions)
            EXPECT_EQ(p[axis], sign * half[axis]);
        for (const Ogre::Vector3& n : face.normals)
            EXPECT_EQ(n, inward);
        float area = 0;
        for (size_t t = 0; t < 6; t += 3) {
            const Ogre::Vector3& p0 = face.positions[face.triangles[t]];
            const Ogre::Vector3 front =
                (face.positions[face.triangles[t + 1]] - p0)
                    .crossProduct(face.positions[face.triangles[t + 2]] - p0);
            EXPECT_GT(front.dotProduct(inward), 0.0f) << "triangle " << t / 3;
            area += front.length() / 2;
        }
        EXPECT_FLOAT_EQ(area, 4 * half[(axis + 1) % 3] * half[(axis + 2) % 3]);
    }
    Ogre::MeshManager::getSingleton().removeAll();
}

} // namespace
