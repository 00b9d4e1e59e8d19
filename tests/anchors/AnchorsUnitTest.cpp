// Anchors built through a test creator: their parameter checks, their members' poses as the
// geometry shows them, and the lights the fluke anchor leaves in the scene.
#include "BlockTestSupport.h"
#include "HeadlessScene.h"

#include <OgreLight.h>
#include <cmath>
#include <gtest/gtest.h>

using namespace basetest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The base set constructs without error for both keys, so a test that changes one entry knows
// where an error comes from. It respects the two cross-checks: the thickness 0.02 is below half
// the diameter, 0.1, and the fluke point length 2.2 is below the shank length 3.
Params Dimensions(const std::string& key) {
    Params p = {{"MaterialRho", "7850"},     {"ShankLength", "3"},      {"ShankDiameter", "0.2"},
                {"ShankThickness", "0.02"},  {"FlukeWidth", "2"},       {"FlukeSideLength", "1.5"},
                {"FlukePointLength", "2.2"}, {"FlukeThickness", "0.04"}};
    if (key == "FlukeAnchor")
        p["ShankFlukeAngle"] = "0.6";
    return p;
}

TEST(Anchors, DimensionsAreCheckedAtConstruction) {
    struct Case {
        const char* key;
        const char* parameter;
        const char* value; // nullptr removes it
        const char* error;
    };
    // Rows that expect the value in the message must use this pointer itself, because the loop
    // compares c.error with it by address, not by text.
    const char* positive = "must be greater than 0, got "; // the value follows
    const Case cases[] = {
        {"FlukeAnchor", "MaterialRho", "0", positive},
        {"TorpedoAnchor", "ShankLength", "-3", positive},
        {"FlukeAnchor", "ShankDiameter", "0", positive},
        {"TorpedoAnchor", "ShankThickness", "0", positive},
        {"FlukeAnchor", "FlukeWidth", "-1", positive},
        {"TorpedoAnchor", "FlukeSideLength", "0", positive},
        {"FlukeAnchor", "FlukePointLength", "0", positive},
        {"TorpedoAnchor", "FlukeThickness", "0", positive},
        {"FlukeAnchor", "ShankThickness", "0.11", "Must not exceed half the ShankDiameter."},
        {"TorpedoAnchor", "FlukePointLength", "3.5", "Must not exceed ShankLength."},
        {"FlukeAnchor", "ShankFlukeAngle", nullptr, "requested but not found"},
        {"TorpedoAnchor", "FlukeThickness", nullptr, "requested but not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.parameter);
        // A fresh copy for each row keeps one row's change from leaking into the next.
        Params p = Dimensions(c.key);
        if (c.value != nullptr)
            p[c.parameter] = c.value;
        else
            p.erase(c.parameter);
        // For ShankLength "-3" this gives "must be greater than 0, got -3". Rows with a null value
        // have their own text and so don't reach the concatenation, which needs a real string.
        const std::string error =
            c.error == positive ? std::string(positive) + c.value : std::string(c.error);
        EXPECT_EQ(ConstructionError(c.key, p),
                  std::string("Simobject <B>, Parameter <") + c.parameter + ">: " + error);
    }
    // A solid shank and fins as long as the shank are allowed.
    Params solid = Dimensions("TorpedoAnchor");
    // Both values sit exactly on their limits, 0.1 = 0.2 / 2 and 3 = ShankLength, so the checks
    // must accept equality.
    solid["ShankThickness"] = "0.1";
    solid["FlukePointLength"] = "3";
    EXPECT_EQ(ConstructionError("TorpedoAnchor", solid), "(no error)");
}

TEST(Anchors, PortsAndStates) {
    Built fluke("FlukeAnchor", Dimensions("FlukeAnchor"));
    Built torpedo("TorpedoAnchor", Dimensions("TorpedoAnchor"));
    // The angular rate port is spelled differently by the two anchors, and models connect by exact
    // name. The zero counts make sure that neither offers the other's spelling as well.
    EXPECT_EQ(fluke.creator.outputs.count("Omega"), 1u);
    EXPECT_EQ(fluke.creator.outputs.count("omega"), 0u);
    EXPECT_EQ(torpedo.creator.outputs.count("omega"), 1u);
    EXPECT_EQ(torpedo.creator.outputs.count("Omega"), 0u);
    const std::vector<std::string> states = {"state:Position", "state:Velocity", "state:Theta",
                                             "state:Omega"};
    // The state order is compared too, since registrations keeps the order of the calls. rfind
    // with position 0 matches at the start of the text, so ports are filtered out.
    for (Built* b : {&fluke, &torpedo}) {
        std::vector<std::string> registered;
        for (const auto& r : b->creator.registrations)
            if (r.rfind("state:", 0) == 0)
                registered.push_back(r);
        EXPECT_EQ(registered, states);
    }
    // The fluke anchor leaves its attitude for the model to set, while the torpedo anchor starts
    // from the identity quaternion at rest.
    EXPECT_FALSE(fluke.creator.states.at("Theta").hasInitial);
    EXPECT_EQ(torpedo.creator.states.at("Theta").initial, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(torpedo.creator.states.at("Omega").initial, (std::vector<double>{0, 0, 0}));
}

// The cast is unchecked and relies on the children being scene nodes. Callers assert numChildren
// first, so that a wrong count is reported before at() can throw.
Ogre::SceneNode* Child(Ogre::SceneNode* node, size_t i) {
    return static_cast<Ogre::SceneNode*>(node->getChildren().at(i));
}

// With the angle pi/2 the shank runs along +z from the shackle and the fluke plate lies at
// (0, 0, L), across the shank.
TEST(Anchors, FlukeMembersAtTheirPosesAndItsOwnLight) {
    viewtest::HeadlessScene scene;
    Params p = Dimensions("FlukeAnchor");
    // to_string keeps six decimals, 1.570796, which is about 3e-7 rad off. Over the 3 m shank that
    // moves the plate by about 1e-6, inside the 1e-5 tolerance.
    p["ShankFlukeAngle"] = std::to_string(kPi / 2);
    Built fluke("FlukeAnchor", p);
    fluke.creator.EndConstruction();
    Ogre::SceneManager* sm = scene.Scene();
    // One light has the name the anchor uses and one does not. Neither is attached to a node here,
    // so the position read through the parent node below must come from RenderInit.
    sm->createLight("pointlight");
    sm->createLight("other");
    fluke.object->RenderInit(Ogre::Root::getSingletonPtr(), &fluke.creator);
    ASSERT_TRUE(sm->hasLight("pointlight"));
    EXPECT_FALSE(sm->hasLight("other"));
    EXPECT_EQ(sm->getLight("pointlight")->getParentSceneNode()->getPosition(),
              Ogre::Vector3(-4, 5, 0));
    EXPECT_EQ(sm->getAmbientLight(), Ogre::ColourValue(0.3f, 0.3f, 0.3f, 1.0f));
    Ogre::SceneNode* follow = sm->getSceneNode("BFollowNode");
    ASSERT_EQ(follow->numChildren(), 2u);
    // The shank's node sits at its middle, half of ShankLength 3.
    EXPECT_TRUE(Child(follow, 0)->getPosition().positionEquals(Ogre::Vector3(0, 0, 1.5f), 1e-5f));
    EXPECT_TRUE(
        Child(follow, 0)->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1e-3)));
    EXPECT_TRUE(Child(follow, 1)->getPosition().positionEquals(Ogre::Vector3(0, 0, 3), 1e-5f));
}

TEST(Anchors, TorpedoMembersAtTheirPosesLeavingTheLights) {
    viewtest::HeadlessScene scene;
    Built torpedo("TorpedoAnchor", Dimensions("TorpedoAnchor"));
    torpedo.creator.EndConstruction();
    Ogre::SceneManager* sm = scene.Scene();
    // The same light name as in the fluke test, but here it has to survive RenderInit.
    sm->createLight("pointlight");
    torpedo.object->RenderInit(Ogre::Root::getSingletonPtr(), &torpedo.creator);
    EXPECT_TRUE(sm->hasLight("pointlight"));
    Ogre::SceneNode* follow = sm->getSceneNode("BFollowNode");
    // The shank, two fins and the ballast, in that order. The ballast fills the shank from 2.2 to
    // 3, so its middle lies at 2.2 + 0.8 / 2 = 2.6.
    ASSERT_EQ(follow->numChildren(), 4u);
    EXPECT_TRUE(Child(follow, 0)->getPosition().positionEquals(Ogre::Vector3(0, 0, 1.5f), 1e-5f));
    // Fin 1 in the x-z plane, fin 2 in the y-z plane: plate y along anchor z in both.
    const Ogre::Vector3 fin1 = Child(follow, 1)->getOrientation() * Ogre::Vector3::UNIT_Y;
    // Local y points along anchor z for both fins, so it takes the local x axis to show that fin 2
    // lies in the y-z plane.
    const Ogre::Vector3 fin2x = Child(follow, 2)->getOrientation() * Ogre::Vector3::UNIT_X;
    const Ogre::Vector3 fin2y = Child(follow, 2)->getOrientation() * Ogre::Vector3::UNIT_Y;
    EXPECT_TRUE(fin1.positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f)) << fin1;
    EXPECT_TRUE(fin2x.positionEquals(Ogre::Vector3::UNIT_Y, 1e-5f)) << fin2x;
    EXPECT_TRUE(fin2y.positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f)) << fin2y;
    // The ballast from the fins' point to the shank's end.
    EXPECT_TRUE(
        Child(follow, 3)->getPosition().positionEquals(Ogre::Vector3(0, 0, 2.2f + 0.4f), 1e-5f));
}

} // namespace
