// Texts, arrows and lines in a real 3-D view (an X display is needed): the camera-facing
// text's geometry from a loaded font, the display objects placed and captioned from their
// ports, and a whole model drawn by the engine and read back as pixels.
#include "BlockTestSupport.h"
#include "CDynamicLines.h"
#include "CExpandedLines.h"
#include "CKvCamera.h"
#include "CKvVisualization.h"
#include "CMovableText.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "ViewTestSupport.h"
#include "VisEngine.h"
#include "display/CBillboardArrow.h"

#include <Ogre.h>
#include <OgreFont.h>
#include <OgreFontManager.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using basetest::Params;
using basetest::TestCreator;
using basetest::TestPort;

namespace {

// An object made through the factory with the creator that recorded it.
struct Made {
    // The creator goes into the factory call by address, so it has to be complete by the time
    // getSimObject runs; the object may call back into it while it is being built.
    Made(const std::string& key, const std::string& name, Params params)
        : creator(name, std::move(params)), object(getSimObject(key, name, &creator)) {}
    // Members are initialised in the order they are declared, whatever the initialiser list says.
    // With creator above object it exists before the factory call and is destroyed after the
    // object; swapping the two would hand the factory a creator that is not yet constructed.
    TestCreator creator;
    std::unique_ptr<SimObject> object;
};

// Gives each test a view with its own scene, without the simulation engine. Objects come in
// through Make, tests then change port values through Port and call RenderUpdate again, and look
// at the result through the scene nodes, which are found by names built from the object's name.
class SceneTest : public ::testing::Test {
protected:
    SceneTest() {
        view = std::make_unique<CKvVisualization>(&logger, 0, viewtest::ResourceDir());
        view->CreateScene("DefaultSceneManager");
        scene = view->GetSceneManager();
    }

    // Loads the font so that its glyph aspect ratios can be read. The raw pointer stays good after
    // the local FontPtr goes, because the font manager keeps its own reference.
    Ogre::Font* LabelFont() {
        Ogre::FontPtr font =
            Ogre::FontManager::getSingleton().getByName("Korvo/BlueHighway", Ogre::RGN_DEFAULT);
        EXPECT_TRUE(font);
        font->load();
        return font.get();
    }

    // Counts the vertices the text would hand to the renderer. A drawn character takes six, two
    // triangles for its quad, so the count tells how many characters are drawn.
    static size_t Vertices(Ogre::CMovableText& text) {
        Ogre::RenderOperation op;
        text.getRenderOperation(op);
        return op.vertexData->vertexCount;
    }

    // An object made through the factory, its inputs fed with the given ports, its scene
    // parts built and placed for the states x.
    Made& Make(const std::string& key, const std::string& name, Params params,
               std::map<std::string, std::vector<double>> inputs, const double* x = nullptr) {
        // Held by pointer, so the returned reference stays valid when a later Make grows the
        // vector.
        built.push_back(std::make_unique<Made>(key, name, std::move(params)));
        Made& b = *built.back();
        EXPECT_NE(b.object, nullptr);
        for (auto& [port, values] : inputs) {
            // The creator owns the ports, so they live as long as the object that reads them, and
            // a test can change their values later.
            b.creator.ownedPorts.push_back(std::make_unique<TestPort>(values));
            b.creator.Connect(port, b.creator.ownedPorts.back().get());
        }
        // The order matters: the inputs are connected before construction ends, the scene parts
        // are built next, and the update at time zero then places them. Without that update the
        // nodes and captions would not yet reflect the ports or the states.
        b.creator.EndConstruction();
        b.object->RenderInit(view->GetRoot(), &b.creator);
        b.object->RenderUpdate(0.0, x);
        return b;
    }

    // Finds the port through the slot the object registered under that name. An unknown name
    // throws from at(). New values show in the scene after the next RenderUpdate.
    static TestPort& Port(Made& b, const std::string& port) {
        return *static_cast<TestPort*>(*b.creator.inputs.at(port).slot);
    }

    // Fetches what hangs on a node and checks on the way that the node sits directly under the
    // root, so its position is a global one, and that it carries exactly one object. The result is
    // null if that object is not a T.
    template <class T>
    T* Attached(const std::string& node) {
        Ogre::SceneNode* n = scene->getSceneNode(node);
        EXPECT_EQ(n->getParent(), scene->getRootSceneNode());
        EXPECT_EQ(n->numAttachedObjects(), 1u);
        return dynamic_cast<T*>(n->getAttachedObject(0));
    }

    Ogre::Vector3 NodePosition(const std::string& node) {
        return scene->getSceneNode(node)->getPosition();
    }

    // Declared first so that, as in the engine, the view goes down before the objects.
    std::vector<std::unique_ptr<Made>> built;
    // Stands above view because the view is given its address: the logger has to be there before
    // the view is made and has to outlast it.
    CPrintDuringExec logger{0, 0, "", nullptr};
    std::unique_ptr<CKvVisualization> view;
    Ogre::SceneManager* scene = nullptr;
};

// Compares component by component, so a failure names the axis that is off. The default tolerance
// leaves room for single-precision rounding.
void ExpectNear(const Ogre::Vector3& expected, const Ogre::Vector3& actual, float tol = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// Checks the bounds and vertex count of the built geometry against sizes worked out from the
// font's own aspect ratios, so the expected numbers hold for whatever widths the font has.
TEST_F(SceneTest, TextGeometryFollowsCaptionAlignmentAndGlyphs) {
    Ogre::Font* font = LabelFont();
    const float a = font->getGlyphAspectRatio('A'), b = font->getGlyphAspectRatio('B');
    ASSERT_GT(a, 0.2f);
    struct Case {
        const char* caption;
        int horizontal, vertical;
        size_t vertices;
        Ogre::Vector3 low, high;
    };
    // The width of "AB" at height 1: a glyph is as wide as twice the height times its aspect
    // ratio. Left-aligned text starts at x = -1 and its first line spans y from 1 down to -1.
    const float line = 2 * (a + b);
    const Case cases[] = {
        {"AB", 0, 0, 12, {-1, -1, -1}, {-1 + line, 1, -1}},
        {"AB", 1, 0, 12, {-1 - line / 2, -1, -1}, {-1 + line / 2, 1, -1}},
        // A blank draws nothing and advances by twice the height times the aspect of "A".
        {"A B", 0, 0, 12, {-1, -1, -1}, {-1 + line + 2 * a, 1, -1}},
        // Above the anchor: the first line's top at 1 + H + 2H per line break.
        {"A\nB", 0, 1, 12, {-1, 0, -1}, {-1 + 2 * std::max(a, b), 4, -1}},
        {"A\n\nB", 0, 0, 12, {-1, -5, -1}, {-1 + 2 * std::max(a, b), 1, -1}},
    };
    // Traced for "A\nB" set above the anchor with H = 1: the top is 1 + 1 + 2 = 4, and two lines
    // of height 2 put the bottom at 0. For "A\n\nB" set the normal way the top stays at 1, and
    // three lines reach down to 1 - 6 = -5; the empty line counts although it draws nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Ogre::CMovableText text("geometry", c.caption, "Korvo/BlueHighway", 1.0f,
                                Ogre::ColourValue::White);
        text.setTextAlignment(c.horizontal, c.vertical);
        // A change of alignment only marks the text, so the geometry has to be rebuilt before the
        // bounds are read.
        text.update();
        EXPECT_EQ(Vertices(text), c.vertices);
        ExpectNear(c.low, text.getBoundingBox().getMinimum());
        ExpectNear(c.high, text.getBoundingBox().getMaximum());
        // The radius is measured from the origin and must reach the farthest corner. The quads lie
        // at z = -1, which is where the 1.0 under the root comes from; a smaller radius could get
        // the text culled while part of it is in view.
        const Ogre::Vector3 far = text.getBoundingBox().getMaximum();
        EXPECT_GE(text.getBoundingRadius() + 1e-5f,
                  std::sqrt(far.x * far.x + far.y * far.y + 1.0f));
    }
    // Half heights scale the quads.
    Ogre::CMovableText tall("tall", "A", "Korvo/BlueHighway", 2.5f, Ogre::ColourValue::White);
    ExpectNear({-1, -4, -1}, tall.getBoundingBox().getMinimum());
    ExpectNear({-1 + 5 * a, 1, -1}, tall.getBoundingBox().getMaximum());
}

// A setter that receives the value already held must not mark the text, or a label whose caption
// stays the same would rebuild its geometry on every frame.
TEST_F(SceneTest, TextSettersMarkOnlyChanges) {
    Ogre::CMovableText text("marks", "5.0", "Korvo/BlueHighway", 1.0f, Ogre::ColourValue::White);
    EXPECT_FALSE(text.needsUpdate());
    text.setCaption("5.0");
    text.setCharacterHeight(1.0f);
    text.setTextAlignment(0, 0);
    EXPECT_FALSE(text.needsUpdate());
    text.setCaption("12.5 m");
    EXPECT_TRUE(text.needsUpdate());
    text.update();
    EXPECT_FALSE(text.needsUpdate());
    // The caption has six characters, but the blank makes no quad, which leaves five.
    EXPECT_EQ(Vertices(text), 6u * 5);
    text.setTextAlignment(0, 1);
    EXPECT_TRUE(text.needsUpdate());
    text.update();
    // A height that is not finite would give corners Ogre cannot bound: it is ignored.
    for (float height : {std::nanf(""), HUGE_VALF}) {
        // The update just before cleared the mark, so a mark seen here could only come from this
        // call.
        text.setCharacterHeight(height);
        EXPECT_FALSE(text.needsUpdate());
    }
    text.setCharacterHeight(1.0f);
    text.update();
    // Nothing to draw: no vertices and bounds shrunk to the anchor.
    text.setCaption(" \n ");
    text.update();
    EXPECT_EQ(Vertices(text), 0u);
    EXPECT_EQ(text.getBoundingBox(),
              Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO));
    // An empty caption is accepted here, although the constructor refuses one: a label may become
    // empty later but may not start so.
    text.setCaption("");
    text.update();
    EXPECT_EQ(Vertices(text), 0u);
}

// Checks both the kind of exception and its wording, since the name, the caption and the font are
// each refused with a message of their own.
TEST_F(SceneTest, TextsRefuseMissingNamesCaptionsAndFonts) {
    struct Case {
        const char *name, *caption, *font;
        bool notFound; // else invalid parameters
        const char *description, *source;
    };
    const Case cases[] = {
        {"", "x", "Korvo/BlueHighway", false, "Trying to create CMovableText without name",
         "CMovableText::CMovableText"},
        {"t", "", "Korvo/BlueHighway", false, "Trying to create CMovableText without caption",
         "CMovableText::CMovableText"},
        {"t", "x", "NoSuchFont", true, "Could not find font NoSuchFont",
         "CMovableText::setFontName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            Ogre::CMovableText text(c.name, c.caption, c.font, 1.0f, Ogre::ColourValue::White);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "made";
        } catch (const Ogre::Exception& e) {
            // The two casts tell the exception classes apart; a plain Ogre::Exception or one of
            // another class fails one of the two checks.
            EXPECT_EQ(dynamic_cast<const Ogre::ItemIdentityException*>(&e) != nullptr, c.notFound);
            EXPECT_EQ(dynamic_cast<const Ogre::InvalidParametersException*>(&e) != nullptr,
                      !c.notFound);
            EXPECT_EQ(e.getDescription(), c.description);
            EXPECT_EQ(e.getSource(), c.source);
        }
    }
}

// A second text with the same name takes over the name in the material manager, while the first
// keeps its own material through its pointer. Looking the material up by name therefore finds the
// latest text's, not necessarily the one meant.
TEST_F(SceneTest, TextsOfOneNameShareTheMaterialName) {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::CMovableText first("twin", "1", "Korvo/BlueHighway", 1.0f, Ogre::ColourValue::White);
    EXPECT_EQ(first.getMaterial()->getName(), "twinMaterial");
    EXPECT_EQ(materials.getByName("twinMaterial"), first.getMaterial());
    // With depth checking on, nearer bodies still cover the text; with depth writing off, its
    // quads do not block what is drawn behind them afterwards.
    EXPECT_FALSE(first.getMaterial()->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
    EXPECT_TRUE(first.getMaterial()->getTechnique(0)->getPass(0)->getDepthCheckEnabled());
    Ogre::CMovableText second("twin", "2", "Korvo/BlueHighway", 1.0f, Ogre::ColourValue::White);
    EXPECT_EQ(materials.getByName("twinMaterial"), second.getMaterial());
    EXPECT_NE(first.getMaterial(), second.getMaterial());
}

TEST_F(SceneTest, BillboardArrowsDrawTheirTypeAndLabelTheLength) {
    Made& vector = Make("Visual/BillboardArrow", "Vec", {},
                        {{"Pos", {0, 0, 0}}, {"Vector", {3, 4, 0}}, {"Visible", {0}}});
    // The vector has length 5. The tube's points lie at 0, 0.899, 0.9 and 1 times the vector, so
    // the two in the middle almost coincide: 0.899 * 3 = 2.697 and 0.9 * 3 = 2.7.
    const auto* tube = static_cast<CBillboardArrow&>(*vector.object).GetTube();
    ASSERT_EQ(tube->getPointCount(), 4);
    const Ogre::Vector3 expected[] = {{0, 0, 0}, {2.697f, 3.596f, 0}, {2.7f, 3.6f, 0}, {3, 4, 0}};
    for (int i = 0; i < 4; ++i)
        ExpectNear(expected[i], tube->getPoint(i));
    EXPECT_EQ(tube->getManualObject()->getParentSceneNode(), scene->getSceneNode("VecNode"));
    auto* label = Attached<Ogre::CMovableText>("VecTextNode");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getCaption(), "5.0");
    EXPECT_EQ(label->getFontName(), "Korvo/BlueHighway");
    EXPECT_EQ(label->getHorizontalAlignment(), 1);
    EXPECT_EQ(label->getVerticalAlignment(), 1);
    // Visible is fed 0 above and the label is still expected to show: the Visible input does not
    // hide this object's label. The parameter TextVisible does, as the third arrow below shows.
    EXPECT_TRUE(label->isVisible());
    ExpectNear({3, 4, 0}, NodePosition("VecTextNode"));

    Made& moment = Make("Visual/BillboardArrow", "Mom",
                        {{"Type", "moment"},
                         {"TextLocation", "0.5"},
                         {"Scaling", "2"},
                         {"Prefix", "M = "},
                         {"Suffix", " Nm"},
                         {"Precision", "2"}},
                        {{"Pos", {1, 1, 1}}, {"Vector", {0, 0, -2}}, {"Visible", {1}}});
    // Scaling stretches the drawing but not the number. The vector (0, 0, -2) drawn at twice its
    // size ends at z = 1 - 4 = -3, and the text at 0.5 of the way stands at z = 1 - 2 = -1, while
    // the caption still gives the unscaled length, 2.00.
    const auto* momentTube = static_cast<CBillboardArrow&>(*moment.object).GetTube();
    ASSERT_EQ(momentTube->getPointCount(), 6);
    ExpectNear({1, 1, 1 - 2 * 2 * 0.8f}, momentTube->getPoint(2));
    ExpectNear({1, 1, -3}, momentTube->getPoint(5));
    ExpectNear({1, 1, -1}, NodePosition("MomTextNode"));
    EXPECT_EQ(Attached<Ogre::CMovableText>("MomTextNode")->getCaption(), "M = 2.00 Nm");

    // A type that is not known is no error: the tube stays without points. The label is still made
    // and captioned, only hidden, so its node can be looked up either way.
    Made& unknown = Make("Visual/BillboardArrow", "Odd", {{"Type", "Arrow"}, {"TextVisible", "0"}},
                         {{"Pos", {0, 0, 0}}, {"Vector", {1, 0, 0}}, {"Visible", {1}}});
    EXPECT_EQ(static_cast<CBillboardArrow&>(*unknown.object).GetTube()->getPointCount(), 0);
    EXPECT_FALSE(Attached<Ogre::CMovableText>("OddTextNode")->isVisible());
    EXPECT_EQ(Attached<Ogre::CMovableText>("OddTextNode")->getCaption(), "1.0");
    // Draws the three together, so that the tube without points and the hidden label also go
    // through the renderer.
    view->RenderOneFrame(0.1);
}

TEST_F(SceneTest, SimpleArrowsHaveAThreeBarbedHeadAndHideOnRequest) {
    Made& arrow = Make("Visual/SimpleBillboardArrow", "S", {{"Suffix", " N"}},
                       {{"Pos", {0, 0, 0}}, {"Vector", {0, 0, 10}}, {"Visible", {1}}});
    auto* lines = Attached<CDynamicLines>("SNode");
    auto* label = Attached<Ogre::CMovableText>("STextNode");
    ASSERT_NE(lines, nullptr);
    // One strip draws the whole arrow: point 0 is the tail, and 1, 4, 7 and 10 are the tip.
    // Between two visits to the tip the strip passes two barb ends, which gives three triangles
    // that meet at the tip.
    ASSERT_EQ(lines->getNumPoints(), 11u);
    EXPECT_EQ(lines->getMaterial()->getName(), "Simple/Dynamic");
    ExpectNear({0, 0, 0}, lines->getPoint(0));
    for (int i : {1, 4, 7, 10})
        ExpectNear({0, 0, 10}, lines->getPoint(static_cast<uint16_t>(i)));
    for (int i : {2, 3, 5, 6, 8, 9}) {
        SCOPED_TRACE(i);
        const Ogre::Vector3 p = lines->getPoint(static_cast<uint16_t>(i));
        EXPECT_NEAR(p.z, 9.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(p.x, p.y), 0.5f, 1e-5f);
    }
    // Three barbs a third of a turn apart.
    EXPECT_NEAR(lines->getPoint(2).distance(lines->getPoint(3)), 0.5f * std::sqrt(3.0f), 1e-5f);
    ExpectNear(lines->getPoint(2), lines->getPoint(9));
    EXPECT_EQ(label->getCaption(), "10.0 N");
    ExpectNear({0, 0, 10}, NodePosition("STextNode"));
    EXPECT_FALSE(lines->isDirty());

    // Hidden: label and lines stay where they were.
    Port(arrow, "Visible").values = {0};
    // Changed while hidden, so that an update which went on working would show up as the caption
    // "5.0 N" or a moved tip.
    Port(arrow, "Vector").values = {5, 0, 0};
    arrow.object->RenderUpdate(0.1, nullptr);
    EXPECT_FALSE(lines->isVisible());
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->getCaption(), "10.0 N");
    ExpectNear({0, 0, 10}, lines->getPoint(1));

    // Even a tiny positive value shows this arrow, unlike the distance arrow, which needs more
    // than 0.5.
    Port(arrow, "Visible").values = {1e-9};
    arrow.object->RenderUpdate(0.2, nullptr);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(label->isVisible());
    ExpectNear({5, 0, 0}, lines->getPoint(1));

    // A zero vector: the label reads 0, the strip is hidden and keeps finite points.
    Port(arrow, "Vector").values = {0, 0, 0};
    arrow.object->RenderUpdate(0.3, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(lines->isVisible());
    EXPECT_EQ(label->getCaption(), "0.0 N");
    // A zero vector has no direction, and dividing by its length would give NaN points. They must
    // stay finite even though the strip is hidden.
    for (uint16_t i = 0; i < 11; ++i)
        EXPECT_FALSE(lines->getPoint(i).isNaN()) << i;
    view->RenderOneFrame(0.1);
    // The strip must come back by itself once the vector has a length again.
    Port(arrow, "Vector").values = {0, 2, 0};
    arrow.object->RenderUpdate(0.4, nullptr);
    EXPECT_TRUE(lines->isVisible());
}

TEST_F(SceneTest, DistanceArrowsLabelTheDistanceAtTheCutMidpoint) {
    Made& dist = Make("Visual/DistArrow", "D", {{"Suffix", " m"}},
                      {{"PosA", {0, 0, 0}}, {"PosB", {3, 4, 0}}, {"Visible", {1}}});
    auto* label = Attached<Ogre::CMovableText>("DDistArrowTxt");
    auto* line = Attached<CDynamicLines>("DDistArrowLine");
    EXPECT_EQ(label->getCaption(), "5.0 m");
    // The true middle is (1.5, 2, 0); each coordinate is cut to a whole number, so the label
    // stands at x = 1.
    ExpectNear({1, 2, 0}, NodePosition("DDistArrowTxt"));
    // The node ending in A stands at PosB and the one ending in B at PosA, and the line runs the
    // same way round. Code that looks the nodes up by name has to reckon with this.
    ExpectNear({3, 4, 0}, NodePosition("DDistArrowA"));
    ExpectNear({0, 0, 0}, NodePosition("DDistArrowB"));
    ASSERT_EQ(line->getNumPoints(), 2u);
    ExpectNear({3, 4, 0}, line->getPoint(0));
    ExpectNear({0, 0, 0}, line->getPoint(1));
    EXPECT_EQ(scene->getSceneNode("DDistArrowA")->getAttachedObject(0)->getMovableType(), "Entity");

    // Exactly 0.5 still counts as hidden. The label and the line go, while the end spheres stay
    // visible and keep their last place, although PosB has moved.
    Port(dist, "Visible").values = {0.5};
    Port(dist, "PosB").values = {-3.5, -4.5, 0};
    dist.object->RenderUpdate(0.1, nullptr);
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(scene->getSceneNode("DDistArrowA")->getAttachedObject(0)->isVisible());
    ExpectNear({3, 4, 0}, NodePosition("DDistArrowA"));

    Port(dist, "Visible").values = {0.51};
    dist.object->RenderUpdate(0.2, nullptr);
    // Rounding down instead would give (-2, -3, 0).
    ExpectNear({-1, -2, 0}, NodePosition("DDistArrowTxt")); // (-1.75, -2.25) toward zero
    view->RenderOneFrame(0.1);
    // An object that goes while the scene stands takes its label and line with it.
    built.clear();
    EXPECT_EQ(scene->getSceneNode("DDistArrowTxt")->numAttachedObjects(), 0u);
    EXPECT_EQ(scene->getSceneNode("DDistArrowLine")->numAttachedObjects(), 0u);
    view->RenderOneFrame(0.2);
}

TEST_F(SceneTest, BillboardTextsFollowTheirPortsUnderAFollowNode) {
    // With a PortWidth of 3 the caption shows the length of the vector: (1, 2, 2) gives 3.0, and
    // (0, 0, 4) further down gives 4.0.
    Made& text = Make("Visual/BillboardText", "Speed",
                      {{"PortWidth", "3"}, {"Prefix", "v = "}, {"ValPrecision", "1"}},
                      {{"Pos", {1, 2, -3}}, {"Value", {1, 2, 2}}});
    auto* label = Attached<Ogre::CMovableText>("SpeedFollowNode");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getCaption(), "v = 3.0");
    // A text names its material after itself with "Material" added, so the text inside this object
    // is called "Speedarial", not "Speed".
    EXPECT_EQ(label->getMaterial()->getName(), "SpeedarialMaterial");
    ExpectNear({1, 2, -3}, NodePosition("SpeedFollowNode"));
    Port(text, "Value").values = {0, 0, 4};
    Port(text, "Pos").values = {0, 0, 0};
    text.object->RenderUpdate(1.0, nullptr);
    EXPECT_EQ(label->getCaption(), "v = 4.0");
    ExpectNear({0, 0, 0}, NodePosition("SpeedFollowNode"));
}

TEST_F(SceneTest, BodiesShowTheirMeshesAtTheirStates) {
    const double c = std::sqrt(0.5);
    // Mass states: Pos, Vel. Body states: Pos, Quater (turned 90 degrees about y),
    // LocalVel, AngVel.
    const std::vector<double> xm = {1, 2, 3, 0, 0, 0};
    // The quaternion is stored with w first. A turn of 90 degrees about y has the half angle 45
    // degrees, so w and y are both sqrt(0.5).
    const std::vector<double> xb = {4, 5, 6, c, 0, c, 0, 0, 0, 0, 0, 0, 0};
    Make("Body/Mass", "M", {{"Mass", "1"}, {"Scale", "2"}}, {}, xm.data());
    Make("Body/6DBody", "R",
         {{"Mass", "1"},
          {"MeshScale", "1,2,3"},
          {"Size", "2,2,0.5"},
          {"MeshOrigin", "0,0,-1"},
          {"Material", "NoSuchMaterial"}},
         {}, xb.data());
    Ogre::SceneNode* massNode = scene->getSceneNode("MFollowNode");
    Ogre::SceneNode* bodyNode = scene->getSceneNode("RFollowNode");
    auto* massEntity = dynamic_cast<Ogre::Entity*>(massNode->getAttachedObject("MEntity"));
    auto* bodyEntity = dynamic_cast<Ogre::Entity*>(bodyNode->getAttachedObject("REntity"));
    ASSERT_NE(massEntity, nullptr);
    ASSERT_NE(bodyEntity, nullptr);
    EXPECT_EQ(massEntity->getMesh()->getName(), "kvSphere.mesh");
    EXPECT_EQ(massEntity->getSubEntity(0)->getMaterialName(), "Simple/Black");
    // The body's mesh keeps its own material.
    EXPECT_EQ(bodyEntity->getSubEntity(0)->getMaterialName(), "BaseWhiteNoLighting");
    ExpectNear({2, 2, 2}, massNode->getScale());
    // MeshScale and Size multiply component by component: 1 * 2, 2 * 2 and 3 * 0.5.
    ExpectNear({2, 4, 1.5f}, bodyNode->getScale());
    ExpectNear({1, 2, 3}, massNode->getPosition());
    // The mesh origin shifts the drawn position in the global frame whatever the attitude.
    ExpectNear({4, 5, 5}, bodyNode->getPosition());
    // The body is really turned, which gives the position check its meaning: an offset that turned
    // along would be (-1, 0, 0) and put the node at (3, 5, 6).
    const Ogre::Quaternion q = bodyNode->getOrientation();
    EXPECT_NEAR(q.w, c, 1e-6);
    EXPECT_NEAR(q.y, c, 1e-6);
    view->RenderOneFrame(0.1);
}

// States that turn NaN or pass single precision (a diverging model): Ogre aborts on such a
// node or bounding box, so the drawing keeps its last frame and each object warns once.
TEST_F(SceneTest, StatesThatAreNotFiniteLeaveTheLastFrameWithOneWarning) {
    const double nan = std::nan("");
    // x holds finite states and bad the same layout with values that cannot be drawn. Each object
    // gets x, then bad twice, then x again.
    struct Case {
        const char* key;
        Params params;
        std::map<std::string, std::vector<double>> inputs;
        std::vector<double> x, bad;
    };
    const std::map<std::string, std::vector<double>> cableEnds = {
        {"PositionA", {0, 0, 0}}, {"PositionB", {10, 0, 0}}, {"VelocityA", {0, 0, 0}},
        {"VelocityB", {0, 0, 0}}, {"RetractedLengthA", {0}}, {"RetractedLengthB", {0}},
        {"RetractedSpeedA", {0}}, {"RetractedSpeedB", {0}}};
    // The three reach the drawing by different ways: a position, an attitude with a finite
    // position beside it, and cable nodes. The 1e39 is an ordinary double but lies above the
    // largest float, about 3.4e38, so it turns infinite only when converted for Ogre; testing the
    // doubles alone would miss it.
    const Case cases[] = {
        {"Body/Mass", {{"Mass", "1"}}, {}, {1, 2, 3, 0, 0, 0}, {nan, 2, 3, 0, 0, 0}},
        {"Body/6DBody",
         {{"Mass", "1"}},
         {},
         {4, 5, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {4, 5, 6, nan, nan, nan, nan, 0, 0, 0, 0, 0, 0}},
        {"Cable",
         {{"cableLength", "10"}, {"numElements", "2"}, {"diameter", "0.01"}},
         cableEnds,
         {3, 0, 1, 0, 0, 0, 6, 0, 1, 0, 0, 0},
         {3, 0, 1e39, 0, 0, 0, 6, 0, nan, 0, 0, 0}},
    };
    CPrintDuringExec warnings{0, 2, "", nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The case's index makes the names Bad0, Bad1 and Bad2. The objects share one scene, where
        // a node name may occur only once.
        const std::string name = "Bad" + std::to_string(&c - cases);
        const std::string follow = name + "FollowNode";
        // Make is not used here, because the logger has to be published after the inputs are
        // connected and before RenderInit runs.
        built.push_back(std::make_unique<Made>(c.key, name, c.params));
        Made& b = *built.back();
        ASSERT_NE(b.object, nullptr);
        for (const auto& [port, values] : c.inputs) {
            b.creator.ownedPorts.push_back(std::make_unique<TestPort>(values));
            b.creator.Connect(port, b.creator.ownedPorts.back().get());
        }
        b.creator.EndConstruction();
        b.creator.publishedResources["CPrintDuringExec"] = &warnings;
        testsupport::CoutCapture out;
        b.object->RenderInit(view->GetRoot(), &b.creator);
        b.object->RenderUpdate(0.0, c.x.data());
        // Not every object has a follow node. The zero only fills the gap and is never compared,
        // since the check below asks for the node again.
        const Ogre::Vector3 before = scene->hasSceneNode(follow)
                                         ? scene->getSceneNode(follow)->getPosition()
                                         : Ogre::Vector3::ZERO;
        // Two bad updates in a row: the warning has to name the first time, 0.5, and the second
        // must add nothing. The whole captured output is compared, so any further line fails too.
        for (double t : {0.5, 1.0})
            b.object->RenderUpdate(t, c.bad.data());
        EXPECT_TRUE(view->RenderOneFrame(0.1));
        if (scene->hasSceneNode(follow))
            ExpectNear(before, scene->getSceneNode(follow)->getPosition());
        // Once, however many frames follow.
        EXPECT_EQ(out.Text(), "Warning!     Simobject <" + name +
                                  ">: a position, direction or size to draw is not finite\n"
                                  "             at T = 0.5 s; its drawing keeps its last frame "
                                  "while it is not.\n");
        // Finite states draw again.
        b.object->RenderUpdate(2.0, c.x.data());
        EXPECT_TRUE(view->RenderOneFrame(0.2));
    }
}

// Checks the type by name before the cast, so that a node holding something else gives a readable
// mismatch instead of an invalid cast.
std::string LabelCaption(Ogre::SceneManager* scene, const std::string& node) {
    Ogre::MovableObject* object = scene->getSceneNode(node)->getAttachedObject(0);
    if (object->getMovableType() != "CMovableText")
        return "(not a text)";
    return static_cast<Ogre::CMovableText*>(object)->getCaption();
}

// Runs the whole chain from the model text through the engine to the window. Counts of pixels
// around projected points show that things are drawn where they belong, and a second picture one
// second later shows that only what should change does.
TEST(DisplayModel, ArrowsLabelsAndLinesAppearAndALabelFollowsItsPort) {
    viewtest::ModelFolder folder("display_model");
    viewtest::VisEngine engine;
    const std::string model = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.5:100,100"
 STEPSIZE="0.0625"/></INTEGRATION><OBJECTS>
<Lib LibName="base" SimObject="Src/Clock" Name="Clk"/>
<Lib LibName="base" SimObject="Visual/BillboardArrow" Name="Arrow" Radius="0.3"/>
<Lib LibName="base" SimObject="Visual/SimpleBillboardArrow" Name="Simple"/>
<Lib LibName="base" SimObject="Visual/DistArrow" Name="Dist"/>
<Lib LibName="base" SimObject="Visual/BillboardText" Name="Time" Prefix="t=" Suffix="s"
 ValPrecision="2"/>
</OBJECTS><INTERCONNECTIONS>
<Connection Arrow.Pos="0,-6,2" Arrow.Vector="0,0,-5" Arrow.Visible="1"/>
<Connection Simple.Pos="0,-1,2" Simple.Vector="0,0,-5" Simple.Visible="1"/>
<Connection Dist.PosA="0,3,2" Dist.PosB="0,7,2" Dist.Visible="1"/>
<Connection Time.Pos="0,4,-4" Time.Value="Clk.SimTime"/>
</INTERCONNECTIONS><INITIALIZATION/></Contents>)";
    // The step is a power of two: the time adds up to 0.5 and 1.5 exactly.
    KvContext* ctx = engine.Start(model);
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    // From the south looking north: y runs to the right of the picture and z downwards.
    ASSERT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 20, 0, 0));
    ASSERT_TRUE(engine.Simulate(ctx, 0.5, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    Ogre::SceneManager* scene = engine.Root(ctx)->getSceneManager("main");
    EXPECT_EQ(LabelCaption(scene, "TimeFollowNode"), "t=0.50s");
    const viewtest::Screenshot first(engine.Window(ctx));

    auto* camera = static_cast<CKvCamera*>(engine.GetObjectPtr(ctx, "CKvCamera"));
    Ogre::Camera* ogreCamera = camera->GetOgreCamera();
    // Projects p into the picture and counts the matching pixels in a square around it; a half of
    // 6 gives 13 by 13 pixels, as the upper bounds are exclusive. The subtraction is unsigned, so
    // p has to land at least half pixels from the left and top edges.
    auto region = [&](const viewtest::Screenshot& shot, const Ogre::Vector3& p, int half,
                      auto pred) {
        unsigned x = 0, y = 0;
        EXPECT_TRUE(viewtest::PixelOf(ogreCamera, shot, p, x, y)) << p;
        const unsigned h = static_cast<unsigned>(half);
        return shot.CountIn(x - h, y - h, x + h + 1, y + h + 1, pred);
    };
    auto drawn = [](const viewtest::Rgb& c) { return !viewtest::IsBackground(c); };
    // Red has to lead both other channels by more than 60, so white and grey pixels do not count.
    auto red = [](const viewtest::Rgb& c) { return c.r > c.g + 60 && c.r > c.b + 60; };
    auto white = [](const viewtest::Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; };

    // With z downwards the arrows rise from z = 2 to z = 2 - 5 = -3, which puts the middle of the
    // shaft at -0.5 and the head just below -3.
    EXPECT_GT(region(first, {0, -6, -0.5f}, 6, red), 20) << "no tube of the arrow";
    EXPECT_GT(region(first, {0, -1, -0.5f}, 3, drawn), 0) << "no shaft of the simple arrow";
    EXPECT_GT(region(first, {0, -1, -2.8f}, 6, drawn), 3) << "no head of the simple arrow";
    EXPECT_GT(region(first, {0, 5, 2}, 3, drawn), 0) << "no distance line";
    EXPECT_GT(region(first, {0, 3, 2}, 3, white), 10) << "no sphere at an end";
    // Labels stand above their anchors.
    EXPECT_GT(region(first, {0, -6, -3.5f}, 15, white), 15) << "no arrow label";
    EXPECT_GT(region(first, {0, 5, 1.5f}, 15, white), 15) << "no distance label";
    EXPECT_GT(region(first, {0, 4, -4.5f}, 20, white), 15) << "no time label";
    // Guards the checks above: if the background itself counted as drawn, they would pass with an
    // empty scene.
    EXPECT_EQ(region(first, {0, 0, 5}, 20, drawn), 0) << "drawn where nothing is";

    // The argument is a duration, not an end time: 0.5 s and another 1.0 s make the 1.50 on the
    // label.
    ASSERT_TRUE(engine.Simulate(ctx, 1.0, 10));
    ASSERT_TRUE(engine.Render2(ctx, true));
    EXPECT_EQ(LabelCaption(scene, "TimeFollowNode"), "t=1.50s");
    const viewtest::Screenshot second(engine.Window(ctx));
    unsigned tx = 0, ty = 0, ax = 0, ay = 0;
    // Both points are projected once and used for both pictures, which relies on the camera
    // staying where it is.
    ASSERT_TRUE(viewtest::PixelOf(ogreCamera, first, {0, 4, -4.5f}, tx, ty));
    ASSERT_TRUE(viewtest::PixelOf(ogreCamera, first, {0, -6, -1}, ax, ay));
    int changed = 0, unchangedArrow = 0;
    // Covers 81 by 41 pixels, wider than high because the caption runs sideways.
    for (unsigned y = ty - 20; y <= ty + 20; ++y)
        for (unsigned x = tx - 40; x <= tx + 40; ++x) {
            const viewtest::Rgb a = first.At(x, y), b = second.At(x, y);
            changed += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
        }
    for (unsigned y = ay - 20; y <= ay + 20; ++y)
        for (unsigned x = ax - 20; x <= ax + 20; ++x) {
            const viewtest::Rgb a = first.At(x, y), b = second.At(x, y);
            unchangedArrow += (a.r == b.r && a.g == b.g && a.b == b.b) ? 1 : 0;
        }
    EXPECT_GT(changed, 10) << "the time label did not change";
    // The loops run from -20 to 20 inclusive, 41 pixels each way. Exact equality also shows that
    // the camera did not move, so the changes at the label come from the label.
    EXPECT_EQ(unchangedArrow, 41 * 41) << "the still arrow changed";
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    // Comes last, because the scene and camera pointers used above were obtained from this
    // context.
    engine.FreeContext(ctx);
}

} // namespace
