// The scene-file loader on small scene files written by the test, in a scene without a
// render system; what it reports is read from Ogre's log.
#include "HeadlessScene.h"
#include "scene/DotSceneLoader.h"

#include <Ogre.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const char* const kGroup = "SceneTest";

// Collects Ogre's log lines.
class LogLines : public Ogre::LogListener {
public:
    LogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
    ~LogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                       const Ogre::String&, bool&) override {
        lines.push_back(message);
    }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int Count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines)
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

// A headless scene with a resource group of scene files in the working folder and an
// in-memory mesh "box.mesh".
class SceneLoader : public ::testing::Test {
protected:
    SceneLoader() : scene(headless.Scene()) {}
    ~SceneLoader() override { Ogre::MeshManager::getSingleton().removeAll(); }

    // Writes the file, indexes the folder afresh and loads the file under a new node.
    Ogre::SceneNode* Load(const std::string& file, const std::string& text,
                          const std::string& prefix = "", const std::string& asked = "") {
        if (!text.empty())
            std::ofstream(file) << text;
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        if (groups.resourceGroupExists(kGroup))
            groups.destroyResourceGroup(kGroup);
        groups.createResourceGroup(kGroup);
        groups.addResourceLocation(".", "FileSystem", kGroup);
        groups.initialiseResourceGroup(kGroup);
        Ogre::ManualObject box("box");
        box.begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST, kGroup);
        box.position(0, 0, 0);
        box.position(1, 0, 0);
        box.position(0, 1, 0);
        box.end();
        box.convertToMesh("box.mesh", kGroup);
        Ogre::SceneNode* attach = scene->getRootSceneNode()->createChildSceneNode();
        Ogre::DotSceneLoader().loadScene(asked.empty() ? file : asked, kGroup, scene, attach,
                                         prefix);
        return attach;
    }

    viewtest::HeadlessScene headless;
    Ogre::SceneManager* scene;
    LogLines log;
};

TEST_F(SceneLoader, NodesAreNamedWithThePrefixAndPlaced) {
    Ogre::SceneNode* attach = Load("ship.scene", R"(<scene formatVersion="1.0.0" author="Korvo">
  <nodes>
    <node name="hull">
      <position x="1" y="2" z="3"/>
      <rotation qw="0.7071068" qx="0" qy="0" qz="0.7071068"/>
      <scale x="2" y="2" z="2"/>
      <node name="mast"><position x="abc" y="0" z="-10"/>
        <rotation axisX="1" axisY="0" axisZ="0" angle="90"/></node>
      <entity name="HullMesh" meshFile="box.mesh" castShadows="True">
        <userDataReference id="hull-1"/></entity>
      <entity name="Deck" meshFile="box.mesh" materialFile="BaseWhiteNoLighting"/>
    </node>
    <node><rotation angleX="30"/></node>
    <position x="0" y="0" z="5"/>
  </nodes>
</scene>)",
                                   "Ship1", "folder/ship.scene");
    EXPECT_TRUE(log.Has("[DotSceneLoader] Parsing dotScene file with version 1.0.0, author Korvo"));
    ASSERT_TRUE(scene->hasSceneNode("Ship1hull"));
    Ogre::SceneNode* hull = scene->getSceneNode("Ship1hull");
    EXPECT_EQ(hull->getParentSceneNode(), attach);
    EXPECT_EQ(hull->getPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(hull->getInitialPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(hull->getScale(), Ogre::Vector3(2, 2, 2));
    EXPECT_TRUE(hull->getOrientation().equals(
        Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z), Ogre::Degree(0.01f)));
    // "abc" reads as 0; the angle is in degrees.
    Ogre::SceneNode* mast = scene->getSceneNode("Ship1mast");
    EXPECT_EQ(mast->getPosition(), Ogre::Vector3(0, 0, -10));
    EXPECT_TRUE(mast->getOrientation().equals(
        Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X), Ogre::Degree(0.01f)));
    // The unnamed node takes the prefix alone; "angleX" is no orientation.
    ASSERT_TRUE(scene->hasSceneNode("Ship1"));
    EXPECT_EQ(scene->getSceneNode("Ship1")->getOrientation(), Ogre::Quaternion::IDENTITY);
    // Entities keep their names; "True" is not "true".
    Ogre::Entity* entity = scene->getEntity("HullMesh");
    EXPECT_FALSE(entity->getCastShadows());
    EXPECT_TRUE(scene->getEntity("Deck")->getCastShadows());
    EXPECT_EQ(scene->getEntity("Deck")->getSubEntity(0)->getMaterialName(), "BaseWhiteNoLighting");
    EXPECT_EQ(Ogre::any_cast<Ogre::String>(entity->getUserObjectBindings().getUserAny()), "hull-1");
    // The "nodes" pose moves the attach node.
    EXPECT_EQ(attach->getPosition(), Ogre::Vector3(0, 0, 5));
}

TEST_F(SceneLoader, FirstSceneLightAndCameraOnlyAndTheEnvironment) {
    Load("lights.scene", R"(<scene>
  <nodes><node name="n"><light name="inNode" type="spot"><lightRange inner="10" outer="20"/>
    </light></node></nodes>
  <environment>
    <fog mode="dense" expDensity="0.5"/>
    <colourAmbient r="0.1" g="0.2" b="0.3"/>
    <skyDome curvature="5"/>
  </environment>
  <light name="first" type="directional"><colourDiffuse r="1" g="0"/>
    <normal x="0" y="0" z="1"/></light>
  <light name="second"/>
  <camera name="cam" fov="60"><clipping near="0.5" far="900"/><position x="4" y="5" z="6"/></camera>
  <camera name="cam2"/>
</scene>)");
    EXPECT_TRUE(scene->hasLight("inNode"));
    EXPECT_EQ(scene->getLight("inNode")->getType(), Ogre::Light::LT_SPOTLIGHT);
    EXPECT_NEAR(scene->getLight("inNode")->getSpotlightOuterAngle().valueDegrees(), 20, 1e-4);
    EXPECT_TRUE(scene->hasLight("first"));
    EXPECT_FALSE(scene->hasLight("second"));
    Ogre::Light* first = scene->getLight("first");
    EXPECT_EQ(first->getType(), Ogre::Light::LT_DIRECTIONAL);
    // A missing colour component is logged and read as 0.
    EXPECT_EQ(first->getDiffuseColour(), Ogre::ColourValue(1, 0, 0, 1));
    EXPECT_EQ(log.Count("[DotSceneLoader] Missing attribute b"), 1);
    // Hung on a new child of the root node, turned so that its -z points along the normal.
    EXPECT_EQ(first->getParentSceneNode()->getParentSceneNode(), scene->getRootSceneNode());
    EXPECT_TRUE((first->getParentSceneNode()->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z)
                    .positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));
    EXPECT_TRUE(scene->hasCamera("cam"));
    EXPECT_FALSE(scene->hasCamera("cam2"));
    Ogre::Camera* cam = scene->getCamera("cam");
    EXPECT_NEAR(cam->getFOVy().valueRadians(), 60 * 0.017453292, 1e-6);
    EXPECT_EQ(cam->getFarClipDistance(), 900);
    EXPECT_EQ(cam->getParentSceneNode()->getPosition(), Ogre::Vector3(4, 5, 6));
    // A fog mode that is none of the four sets no fog, in white.
    EXPECT_EQ(scene->getFogMode(), Ogre::FOG_NONE);
    EXPECT_EQ(scene->getFogColour(), Ogre::ColourValue::White);
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1));
    // A sky dome without its material is skipped with a line.
    EXPECT_EQ(log.Count("[DotSceneLoader] Missing attribute material of the skyDome"), 1);
}

TEST_F(SceneLoader, RefusedPartsAreLoggedAndTheRestIsBuilt) {
    Load("broken.scene", R"(<scene>
  <nodes>
    <node name="a"><entity name="ghost" meshFile="nothere.mesh"><userDataReference id="x"/></entity>
      <entity name="real" meshFile="box.mesh"><userDataReference/></entity></node>
    <node name="b"><lookTarget nodeName="a"/></node>
    <node name="c"><lookTarget nodeName="Pa"><localDirection x="1" y="0" z="0"/></lookTarget></node>
    <node name="d"><lookTarget/><trackTarget nodeName="nobody"/></node>
    <node name="e"><particleSystem name="smoke" file="NoSuchTemplate"/></node>
  </nodes>
</scene>)",
         "P");
    EXPECT_EQ(log.Count("[DotSceneLoader] Error loading an entity!"), 1);
    EXPECT_FALSE(scene->hasEntity("ghost"));
    EXPECT_TRUE(scene->hasEntity("real"));
    EXPECT_EQ(log.Count("[DotSceneLoader] Missing attribute id"), 1);
    // "a" names no node: the prefixed "Pa" does.
    EXPECT_EQ(log.Count("[DotSceneLoader] Error processing a look target!"), 2);
    EXPECT_EQ(log.Count("[DotSceneLoader] Error processing a track target!"), 1);
    EXPECT_EQ(log.Count("[DotSceneLoader] Error creating a particle system!"), 1);
    for (const char* node : {"Pa", "Pb", "Pc", "Pd", "Pe"})
        EXPECT_TRUE(scene->hasSceneNode(node)) << node;
    // "Pc" turned its local x towards "Pa" at the origin, from where it stands (also the
    // origin): nothing to look at, so nothing more is checked there.
}

TEST_F(SceneLoader, FilesThatEndTheLoad) {
    struct Case {
        const char* file;
        std::string text; // empty: not written
        const char* line;
    };
    // Nesting this deep overflowed the stack of TinyXML's recursive parser.
    std::string deep = "<scene>\n";
    for (int i = 0; i < 200000; ++i)
        deep += "<node>";
    const Case cases[] = {
        {"missing.scene", "", "[DotSceneLoader] Error creating TiXmlDocument"},
        {"bad.scene", "<scene><nodes></scene>",
         "[DotSceneLoader] The TiXmlDocument reported an error"},
        {"other.scene", "<world/>", "[DotSceneLoader] Error: Invalid .scene File. Missing <scene>"},
        {"deep.scene", deep,
         "[DotSceneLoader] The TiXmlDocument reported an error Its elements are nested deeper "
         "than 256 levels at line 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t before = scene->getRootSceneNode()->numChildren();
        Load(c.file, c.text);
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_LE(scene->getRootSceneNode()->numChildren(), before + 1); // the test's node only
    }
}

} // namespace
