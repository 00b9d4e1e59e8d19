// The arrow helpers on a scene without a render system: where an arrow's node ends up, how
// it is scaled and turned, and the mesh it carries.
#include "ArrowHelpers.h"
#include "HeadlessScene.h"

#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The point of the arrow's own frame (0, 0, local) in the scene.
Ogre::Vector3 Along(Ogre::SceneNode* node, float local) {
    // Scale, then turn, then shift: the order in which a node applies its own transform. These are
    // the node's values relative to its parent, so the result is a scene position only while the
    // parent is untransformed.
    return node->getPosition() +
           node->getOrientation() * (node->getScale() * Ogre::Vector3(0.0f, 0.0f, local));
}

TEST(ArrowHelpers, UpdateArrowScalesTurnsAndPlaces) {
    viewtest::HeadlessScene scene;
    struct Case {
        const char* name;
        double v[3];
        double p[3];
    };
    const Case cases[] = {
        {"along x", {1.0, 0.0, 0.0}, {0.0, 0.0, 5.0}},
        {"down -z", {0.0, 0.0, -2.0}, {1.0, 2.0, 3.0}},
        {"up +z", {0.0, 0.0, 0.7}, {0.0, 0.0, 0.0}},
        {"oblique", {0.3, -1.2, 0.4}, {-4.0, 1.0, 2.0}},
    };
    // One node serves all the cases, so each update has to replace the scale, turn and place left
    // by the one before. It starts from a zero vector, which has no direction.
    Ogre::SceneNode* node = nullptr;
    const double zero[3] = {0.0, 0.0, 0.0};
    CreateArrow(node, scene.Scene(), zero, zero, Ogre::ColourValue::Red, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateArrow(node, c.v, c.p);
        const Ogre::Quaternion q = node->getOrientation();
        // The arrow's own axis is +z, so "down -z" is its exact opposite: the cross product of the
        // two is zero and gives no axis to turn about.
        ASSERT_FALSE(q.isNaN());
        const Ogre::Vector3 tip = Along(node, 1.0f);
        // For "down -z" the tip is (1, 2, 3) + (0, 0, -2) = (1, 2, 1).
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tip[i], c.p[i] + c.v[i], 1e-5);
        EXPECT_TRUE(node->getAttachedObject(0)->isVisible());
    }
    // The head's base ring lies 0.7 along the vector.
    UpdateArrow(node, cases[0].v, cases[0].p);
    const Ogre::Vector3 ring = Along(node, 0.7f);
    EXPECT_NEAR(ring.x, 0.7, 1e-6);
    EXPECT_NEAR(ring.z, 5.0, 1e-6);

    // (0, 0, -2): scale 2, a half turn about y.
    UpdateArrow(node, cases[1].v, cases[1].p);
    EXPECT_FLOAT_EQ(node->getScale().x, 2.0f);
    const Ogre::Quaternion half = node->getOrientation();
    // q and -q are the same rotation, so the sign of y is left open; w is cos 90° = 0.
    EXPECT_NEAR(std::abs(half.y), 1.0, 1e-6);
    EXPECT_NEAR(half.w, 0.0, 1e-6);

    const double none[3] = {0.0, 0.0, 0.0};
    // A zero vector shrinks the arrow to nothing, yet the orientation must stay finite.
    UpdateArrow(node, none, cases[0].p);
    EXPECT_EQ(node->getScale(), Ogre::Vector3::ZERO);
    EXPECT_FALSE(node->getOrientation().isNaN());
}

TEST(ArrowHelpers, NonFiniteVectorHidesTheArrowForThatFrame) {
    viewtest::HeadlessScene scene;
    const double p[3] = {0.0, 0.0, 0.0};
    const double v[3] = {0.0, 1.0, 0.0};
    Ogre::SceneNode* node = CreateArrow(scene.Scene(), p, v, 0.0f, 1.0f, 0.0f, 1.0f, false);
    // One NaN component is enough to hide the arrow.
    const double bad[3] = {NAN, 0.0, 1.0};
    UpdateArrow(node, bad, p);
    EXPECT_FALSE(node->getAttachedObject(0)->isVisible());
    EXPECT_FALSE(node->getOrientation().isNaN());
    // The same node comes back with the next finite vector.
    UpdateArrow(node, v, p);
    EXPECT_TRUE(node->getAttachedObject(0)->isVisible());
}

TEST(ArrowHelpers, MeshHasItsSectionsAndTheSecondCone) {
    viewtest::HeadlessScene scene;
    const double p[3] = {0.0, 0.0, 0.0};
    const double v[3] = {0.0, 0.0, 1.0};
    for (bool second : {false, true}) {
        Ogre::SceneNode* node = CreateArrow(scene.Scene(), p, v, 1.0f, 0.0f, 0.0f, 0.0f, second);
        auto* mesh = static_cast<Ogre::ManualObject*>(node->getAttachedObject(0));
        // Stops the test here on a wrong count, since the lines below index up to section 3.
        ASSERT_EQ(mesh->getSections().size(), second ? size_t{5} : size_t{4});
        EXPECT_EQ(mesh->getSections()[0]->getRenderOperation()->vertexData->vertexCount, 22u);
        EXPECT_EQ(mesh->getSections()[2]->getRenderOperation()->vertexData->vertexCount, 42u);
        EXPECT_EQ(mesh->getSections()[3]->getRenderOperation()->vertexData->vertexCount, 60u);
        // The head reaches the tip at 1; the shaft starts at 0.
        const Ogre::AxisAlignedBox box = mesh->getBoundingBox();
        // The box is in the mesh's own frame, before the node's scale, and has the same limits
        // with the second cone.
        EXPECT_NEAR(box.getMinimum().z, 0.0, 1e-6);
        EXPECT_NEAR(box.getMaximum().z, 1.0, 1e-6);
        EXPECT_NEAR(box.getMaximum().x, 0.1, 1e-6);
    }
}

} // namespace
