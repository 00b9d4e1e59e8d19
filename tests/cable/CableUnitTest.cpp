// Springs, cables and the virtual current driven through a test creator, and the coloured
// point strip on a scene without a render system.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "DynamicColouredMesh.h"
#include "HeadlessScene.h"

#include <OgreHardwareBuffer.h>
#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>

using namespace basetest;

namespace {

void ExpectNear(const std::vector<double>& expected, const std::vector<double>& actual,
                double tol = 1e-12) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tol) << "element " << i;
}

// The positions the manual object holds, read back from its vertex buffer.
std::vector<Ogre::Vector3> MeshPositions(Ogre::ManualObject* manual) {
    const Ogre::RenderOperation* op = manual->getSections()[0]->getRenderOperation();
    const Ogre::VertexElement* pos =
        op->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        op->vertexData->vertexBufferBinding->getBuffer(pos->getSource());
    std::vector<Ogre::Vector3> out;
    const auto* base =
        static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < op->vertexData->vertexCount; ++i) {
        float* p = nullptr;
        pos->baseVertexPointerToElement(
            const_cast<unsigned char*>(base) + i * buffer->getVertexSize(), &p);
        out.emplace_back(p[0], p[1], p[2]);
    }
    buffer->unlock();
    return out;
}

TEST(DynamicColouredMesh, ZeroColourKeepsTheVertexColourAndUpdateMovesTheVertices) {
    viewtest::HeadlessScene scene;
    DynamicColouredMesh mesh(scene.Scene(), Ogre::RenderOperation::OT_LINE_LIST, 3,
                             Ogre::ColourValue(1, 1, 1, 1));
    ASSERT_EQ(mesh.VertexCount(), 3);
    EXPECT_EQ(mesh.Object()->getParentSceneNode()->getParentSceneNode(),
              scene.Scene()->getRootSceneNode());
    mesh.SetVertex(0, 1.0, 2.0, 3.0, Ogre::ColourValue(0, 0, 0, 0));
    mesh.SetVertex(1, -1.0, 0.5, 7.0, Ogre::ColourValue(0, 0, 0, 0.5f));
    mesh.SetVertex(2, 4.0, 5.0, 6.0, Ogre::ColourValue::ZERO);
    EXPECT_EQ(mesh.Colour(0), Ogre::ColourValue(1, 1, 1, 1));
    EXPECT_EQ(mesh.Colour(1), Ogre::ColourValue(0, 0, 0, 0.5f));
    EXPECT_EQ(mesh.Colour(2), Ogre::ColourValue(1, 1, 1, 1));
    for (const auto& p : MeshPositions(mesh.Object()))
        EXPECT_EQ(p, Ogre::Vector3::ZERO);
    mesh.Update();
    const auto p = MeshPositions(mesh.Object());
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(p[1], Ogre::Vector3(-1, 0.5f, 7));
    EXPECT_EQ(p[2], Ogre::Vector3(4, 5, 6));
}

// The ends' positions arrive through test ports the test moves.
struct SpringRig {
    explicit SpringRig(Params params = {{"Stiffness", "10"}, {"RelaxedLength", "4"}})
        : spring("Cable/LinearSpring", std::move(params)) {
        spring.creator.Connect("PosA", &a);
        spring.creator.Connect("PosB", &b);
        spring.creator.EndConstruction();
    }
    std::vector<double> Force(const char* port, double t) {
        return spring.creator.Read(*spring.object, port, t);
    }
    Built spring;
    TestPort a{{0.0, 0.0, 0.0}};
    TestPort b{{3.0, 4.0, 0.0}};
};

TEST(LinearSpring, ForceAlongTheLineWithTheSignOfTheStretch) {
    struct Case {
        const char* what;
        std::vector<double> a, b, forceA;
    };
    const Case cases[] = {
        // s = 5 > L0 = 4: f = -10, pulling A towards B.
        {"stretched", {0, 0, 0}, {3, 4, 0}, {6, 8, 0}},
        // s = 2.5 < 4: pushes A away from B.
        {"compressed", {0, 0, 0}, {1.5, 2, 0}, {-9, -12, 0}},
        {"relaxed", {1, 1, 1}, {1, 1, 5}, {0, 0, 0}},
        // No direction: s is taken as 1 and the difference is zero.
        {"coincident", {2, 2, 2}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpringRig rig;
        rig.a.values = c.a;
        rig.b.values = c.b;
        ExpectNear(c.forceA, rig.Force("ForceA", 1.0));
        const std::vector<double> forceB = {-c.forceA[0], -c.forceA[1], -c.forceA[2]};
        ExpectNear(forceB, rig.Force("ForceB", 1.0), 1e-12);
    }
}

TEST(LinearSpring, ForcesChangeOnlyAtALaterTime) {
    SpringRig rig;
    ExpectNear({6, 8, 0}, rig.Force("ForceA", 1.0));
    rig.b.values = {0.0, 0.0, 8.0};
    // The same time, or an earlier one, returns the first read's forces.
    ExpectNear({6, 8, 0}, rig.Force("ForceA", 1.0));
    ExpectNear({-6, -8, 0}, rig.Force("ForceB", 0.5));
    ExpectNear({0, 0, 40}, rig.Force("ForceA", 1.5));
}

TEST(LinearSpring, MissingParametersAreTheCreatorsError) {
    EXPECT_EQ(ConstructionError("Cable/LinearSpring", {{"Stiffness", "1"}}),
              "Simobject <B>, Parameter <RelaxedLength>: requested but not found");
    EXPECT_EQ(ConstructionError("Cable/LinearSpring", {{"RelaxedLength", "1"}}),
              "Simobject <B>, Parameter <Stiffness>: requested but not found");
}

TEST(LinearSpring, DrawsOneLineBetweenItsEnds) {
    viewtest::HeadlessScene scene;
    SpringRig rig;
    rig.spring.object->RenderInit(Ogre::Root::getSingletonPtr(), &rig.spring.creator);
    rig.spring.object->RenderUpdate(0.0, nullptr);
    Ogre::SceneNode* root = scene.Scene()->getRootSceneNode();
    ASSERT_EQ(root->numChildren(), 1u);
    auto* node = static_cast<Ogre::SceneNode*>(root->getChildren()[0]);
    auto* manual = static_cast<Ogre::ManualObject*>(node->getAttachedObject(0));
    EXPECT_EQ(manual->getSections()[0]->getRenderOperation()->operationType,
              Ogre::RenderOperation::OT_LINE_LIST);
    const auto p = MeshPositions(manual);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], Ogre::Vector3(0, 0, 0));
    EXPECT_EQ(p[1], Ogre::Vector3(3, 4, 0));
}

} // namespace
