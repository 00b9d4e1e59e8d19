// The bodies' and display objects' construction and rates through a test creator, and the
// drawing classes' buffers and geometry on an Ogre scene without a render system.
#include "BlockTestSupport.h"
#include "CDynamicLines.h"
#include "CExceptions.h"
#include "CExpandedLines.h"
#include "HeadlessScene.h"
#include "display/CBillboardText.h"

#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using basetest::Built;
using basetest::ConstructionError;
using basetest::ExpectValues;
using basetest::Params;
using basetest::TestPort;

namespace {

// Each case is built through ConstructionError and its whole message is compared, so wording and
// suffixes are part of what is pinned. The text "(no error)" stands for a construction that
// succeeded.
TEST(BodiesUnit, ConstructionRefusesBadParameters) {
    struct Case {
        const char* key;
        Params params;
        std::string error;
    };
    const std::string massError =
        "Simobject <B>, Parameter <Mass>: Must be a real number greater than zero.";
    // Zero and negative masses share one message, while a missing mass has its own. The
    // BillboardText case with both a negative TxtSize and a PortWidth of 0 expects the text size
    // message, which fixes the order of the two checks.
    const Case cases[] = {
        {"Body/Mass", {{"Mass", "0"}}, massError},
        {"Body/3DBody", {{"Mass", "-1"}}, massError},
        {"Body/6DBody", {{"Mass", "0"}}, massError},
        {"Body/Mass", {}, "Simobject <B>, Parameter <Mass>: requested but not found"},
        {"Visual/BillboardArrow",
         {{"TextSize", "-1"}},
         "Simobject <B>: Text size need to be a positive value."},
        {"Visual/DistArrow",
         {{"TxtSize", "-0.5"}},
         "Simobject <B>: Text size need to be a positive value."},
        {"Visual/SimpleBillboardArrow",
         {{"TxtSize", "-1"}},
         "Simobject <B>: Text size need to be a positive value. Error in B"},
        {"Visual/BillboardText",
         {{"TxtSize", "-1"}, {"PortWidth", "0"}},
         "Simobject <B>: Text size need to be a positive value. Error in B"},
        {"Visual/BillboardText",
         {{"PortWidth", "0"}},
         "Simobject <B>: The size of input value port must be larger than or equal to 1. Error "
         "in B"},
        {"Visual/BillboardText",
         {{"PortWidth", "-2"}},
         "Simobject <B>: The size of input value port must be larger than or equal to 1. Error "
         "in B"},
        // A negative number of decimals has no number format.
        {"Visual/BillboardArrow",
         {{"Precision", "-1"}},
         "Simobject <B>, Parameter <Precision>: Must be a number of decimals of 0 or more, got "
         "-1."},
        {"Visual/SimpleBillboardArrow",
         {{"Precision", "-3"}},
         "Simobject <B>, Parameter <Precision>: Must be a number of decimals of 0 or more, got "
         "-3."},
        {"Visual/DistArrow",
         {{"Precision", "-1"}},
         "Simobject <B>, Parameter <Precision>: Must be a number of decimals of 0 or more, got "
         "-1."},
        {"Visual/BillboardText",
         {{"ValPrecision", "-1"}},
         "Simobject <B>, Parameter <ValPrecision>: Must be a number of decimals of 0 or more, got "
         "-1."},
        // A text size of 0 and more than 30 decimals are taken.
        {"Visual/BillboardText", {{"TxtSize", "0"}, {"ValPrecision", "45"}}, "(no error)"},
        {"Visual/DistArrow", {{"TxtSize", "0"}}, "(no error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.error);
        EXPECT_EQ(ConstructionError(c.key, c.params), c.error);
    }
}

// The registrations are compared as an ordered list, so swapping two ports fails even when the set
// of names is unchanged. For the six-degree-of-freedom body the state order also fixes the offsets
// that SixDof and its slices rely on.
TEST(BodiesUnit, PortsAndStatesAreRegisteredInTheirOrder) {
    struct Case {
        const char* key;
        Params params;
        std::vector<std::string> registrations;
    };
    const Case cases[] = {
        {"Body/Mass",
         {{"Mass", "1"}},
         {"in:Force", "out:Pos", "out:Vel", "state:Pos", "state:Vel"}},
        {"Body/6DBody",
         {{"Mass", "1"}},
         {"in:Moment", "in:Force", "out:Pos", "out:Vel", "out:Quater", "out:LocalVel", "out:AngVel",
          "state:Pos", "state:Quater", "state:LocalVel", "state:AngVel"}},
        {"Visual/BillboardArrow", {}, {"in:Pos", "in:Vector", "in:Visible"}},
        {"Visual/DistArrow", {}, {"in:PosA", "in:PosB", "in:Visible"}},
        {"Visual/BillboardText", {{"PortWidth", "3"}}, {"in:Pos", "in:Value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Built b(c.key, c.params);
        EXPECT_EQ(b.creator.registrations, c.registrations);
    }
    // The registration list carries no widths, so the width that Value takes from PortWidth is
    // checked separately.
    Built text("Visual/BillboardText", {{"PortWidth", "3"}});
    EXPECT_EQ(text.creator.inputs.at("Value").width, 3);
}

// State layout of the six-degree-of-freedom body: Pos 0-2, Quater 3-6, LocalVel 7-9,
// AngVel 10-12.
struct SixDof {
    // The ports are connected by address, so a test can change force.values or moment.values after
    // construction and the next call of Rates uses the new numbers.
    explicit SixDof(Params params) : b("Body/6DBody", std::move(params)) {
        b.creator.Connect("Force", &force);
        b.creator.Connect("Moment", &moment);
    }
    // Evaluates the body once at time 0 and the global origin, and returns the 13 derivatives. The
    // arguments are joined without a length check: q must have 4 entries and v and w 3 each, or
    // the later states shift out of place. The Vel output for the same state is left in velocity
    // until the next call.
    std::vector<double> Rates(const std::vector<double>& q, const std::vector<double>& v,
                              const std::vector<double>& w) {
        std::vector<double> x = {0, 0, 0};
        x.insert(x.end(), q.begin(), q.end());
        x.insert(x.end(), v.begin(), v.end());
        x.insert(x.end(), w.begin(), w.end());
        std::vector<double> dx(13, 0.0);
        b.object->OdeFcn(0.0, x.data(), dx.data(), true);
        velocity = b.creator.Read(*b.object, "Vel", 0.0, x.data());
        return dx;
    }
    Built b;
    TestPort force{{0, 0, 0}};
    TestPort moment{{0, 0, 0}};
    std::vector<double> velocity;
};

// Copies n entries starting at from, so Slice(dx, 7, 3) gives entries 7, 8 and 9, the rate of
// LocalVel. There is no bounds check: from + n must not exceed the size of v.
std::vector<double> Slice(const std::vector<double>& v, size_t from, size_t n) {
    return std::vector<double>(v.begin() + from, v.begin() + from + n);
}

// Each block sets up a state in which one term of the equations stands out, so the expected
// derivatives can be worked out by hand.
TEST(BodiesUnit, RatesOfTheBodies) {
    {
        // Both bodies share one force port and one state, so their derivatives may differ only by
        // gravity. The force gives 4 / 2 = 2 along z, and the falling body adds 9.81 to it.
        Built mass("Body/Mass", {{"Mass", "2"}});
        Built falling("Body/3DBody", {{"Mass", "2"}});
        TestPort force({0, 0, 4});
        mass.creator.Connect("Force", &force);
        falling.creator.Connect("Force", &force);
        const std::vector<double> x = {1, 2, 3, 4, 5, 6};
        std::vector<double> dx(6, 0.0);
        mass.object->OdeFcn(0.0, x.data(), dx.data(), true);
        ExpectValues({4, 5, 6, 0, 0, 2}, dx);
        // dx still holds the result of the first body, so this passes only if OdeFcn overwrites
        // its output. Adding to it would give 8 instead of 4 in the first entry.
        falling.object->OdeFcn(0.0, x.data(), dx.data(), true);
        ExpectValues({4, 5, 6, 0, 0, 2 + 9.81}, dx);
    }
    // Cosine and sine of 45 degrees, the half angle of a quarter turn, so {c, 0, 0, c} is a
    // rotation of 90 degrees about z.
    const double c = std::sqrt(0.5);
    {
        // At rest and level, gravity alone.
        SixDof body(Params{{"Mass", "2"}});
        // With the identity attitude the body-frame velocity passes unchanged into the position
        // rate, and with no spin the quaternion rate is zero.
        const auto dx = body.Rates({1, 0, 0, 0}, {0.5, 0, 0}, {0, 0, 0});
        ExpectValues({0.5, 0, 0}, Slice(dx, 0, 3));
        ExpectValues({0, 0, 9.81}, Slice(dx, 7, 3));
        ExpectValues({0, 0, 0, 0}, Slice(dx, 3, 4));
    }
    {
        // The inertia is the mass times the radius, not its square: 3 * 2 = 6.
        SixDof body(Params{{"Mass", "3"}, {"InertiaRadi", "2,2,2"}});
        // A moment of 6 over an inertia of 6 gives 1 rad/s^2. With the radius squared the inertia
        // would be 12 and the result 0.5.
        body.moment.values = {6, 0, 0};
        ExpectValues({1, 0, 0}, Slice(body.Rates({1, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}), 10, 3));
    }
    {
        // Turned 90 degrees about z: the body's x axis is the global y axis, for the
        // velocity and for a moment about global y.
        SixDof body(Params{{"Mass", "1"}});
        // Turned back into the body frame, the global moment (0, 2, 0) becomes (2, 0, 0).
        // InertiaRadi is not given, so the expected rate of 2 also needs a default inertia of 1
        // about x for this mass.
        body.moment.values = {0, 2, 0};
        const auto dx = body.Rates({c, 0, 0, c}, {1, 0, 0}, {0, 0, 0});
        ExpectValues({0, 1, 0}, Slice(dx, 0, 3), 1e-12);
        // The Vel output must agree with the position rate: both are the body-frame velocity
        // turned into the global frame.
        ExpectValues({0, 1, 0}, body.velocity, 1e-12);
        ExpectValues({2, 0, 0}, Slice(dx, 10, 3), 1e-12);
    }
    {
        // A spin about the body's x axis while turned about z: the attitude rate is
        // q (x) (0, w) / 2 with w in the body frame.
        SixDof body(Params{{"Mass", "1"}});
        // The sign of the third entry tells the frames apart: a body-frame spin gives +0.5 c,
        // while taking w as global would reverse the product and give -0.5 c.
        const auto dx = body.Rates({c, 0, 0, c}, {0, 0, 0}, {1, 0, 0});
        ExpectValues({0, 0.5 * c, 0.5 * c, 0}, Slice(dx, 3, 4), 1e-12);
    }
    {
        // Off unit length the rate pulls back: 50 (1 - |q|^2) q.
        SixDof body(Params{{"Mass", "1"}});
        // This makes |q|^2 = 1.01, so the factor is 50 * (1 - 1.01) = -0.5. The spin is zero,
        // which leaves the correction as the only term in the quaternion rate.
        const double a = std::sqrt(1.01);
        const auto dx = body.Rates({a, 0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        ExpectValues({-0.5 * a, 0, 0, 0}, Slice(dx, 3, 4), 1e-12);
    }
}

// Text is called directly with a value array, which must hold as many numbers as PortWidth, or one
// where PortWidth is left out. Every case compares the complete label.
TEST(BodiesUnit, BillboardTextsShowNormsOrLists) {
    struct Case {
        const char* name;
        Params params;
        std::vector<double> value;
        std::string text;
    };
    // The values (3, 4) have norm 5, and a NormMultiplier of 2 makes it 10. The same multiplier
    // leaves the Manhattan sum 7 and the maximum 4 as they are. Lists show four significant
    // digits, with 12345.6 in exponent form, and put prefix and suffix outside the brackets. An
    // unknown interpretation yields a message led by the object's name in place of the label.
    const Case cases[] = {
        {"B", {{"PortWidth", "2"}}, {3, 4}, "5.0000"},
        {"B", {{"PortWidth", "2"}, {"NormMultiplier", "2"}}, {3, 4}, "10.0000"},
        {"B",
         {{"PortWidth", "2"}, {"NormMultiplier", "2"}, {"ArrayInterpretation", "MANHATTAN_NORM"}},
         {3, -4},
         "7.0000"},
        {"B",
         {{"PortWidth", "2"}, {"NormMultiplier", "2"}, {"ArrayInterpretation", "MAX_NORM"}},
         {3, -4},
         "4.0000"},
        {"B", {{"PortWidth", "3"}, {"ArrayInterpretation", "MAX_NORM"}}, {0, 0, 0}, "0.0000"},
        {"B",
         {{"PortWidth", "2"}, {"Prefix", "|v| = "}, {"Suffix", " m/s"}, {"ValPrecision", "1"}},
         {0.3, 0.4},
         "|v| = 0.5 m/s"},
        {"B",
         {{"PortWidth", "3"}, {"ArrayInterpretation", "LIST"}, {"Prefix", "v = "}},
         {1, 2.5, 12345.6},
         "v = (1,2.5,1.235E+04)"},
        {"B", {{"ArrayInterpretation", "LIST"}}, {3.14159}, "(3.142)"},
        {"B",
         {{"PortWidth", "2"},
          {"ArrayInterpretation", "LIST"},
          {"ListOpeningBracket", "["},
          {"ListClosingBracket", "]"},
          {"ListSeparator", "; "},
          {"Suffix", "!"}},
         {-1, 0.5},
         "[-1; 0.5]!"},
        {"Speed",
         {{"ArrayInterpretation", "euclidean_norm"}},
         {1},
         "Speed: Unknown ArrayInterpretation value \"euclidean_norm\""},
        // More decimals than a label shows are cut to 30.
        {"B", {{"ValPrecision", "45"}}, {0.5}, "0." + std::string(1, '5') + std::string(29, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text object is handed a pointer to this creator, so the creator is declared first
        // and outlives it. Each case gets a new pair, and no parameters carry over.
        basetest::TestCreator creator(c.name, c.params);
        CBillboardText text(c.name, &creator);
        EXPECT_EQ(text.Text(c.value.data()), c.text);
    }
}

// A renderable with indices, to reach the index buffer's rules.
class IndexedRenderable : public CDynamicRenderable {
public:
    // Setting the buffers up in this constructor's body means that a virtual call made from there
    // already reaches the overrides below.
    IndexedRenderable() { setUpBuffers(Ogre::RenderOperation::OT_TRIANGLE_LIST, true); }
    // Takes the two counts straight from the test, so vertices and indices can be sized
    // independently and without any geometry.
    void Prepare(size_t vertices, size_t indices) { prepareHardwareBuffers(vertices, indices); }
    const Ogre::RenderOperation& Operation() const { return mRenderOp; }

protected:
    // One position of three floats at offset 0 of source 0. The capacity test looks up its vertex
    // buffer under the same source number.
    void declareVertexLayout() override {
        mRenderOp.vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3,
                                                            Ogre::VES_POSITION);
    }
    // Left empty because the tests look at buffer sizes and counts, not at contents.
    void writeHardwareBuffers() override {}
};

// One renderable runs through all the steps, so each result depends on the capacity left by the
// step before and the order of the table matters.
TEST(DrawingBuffers, CapacityDoublesAndHalvesInPowersOfTwo) {
    viewtest::HeadlessScene scene;
    struct Step {
        size_t count;
        uint64_t capacity;
    };
    // Capacity doubles until the count fits and halves only while the count is below half of it.
    // From 8, a count of 3 shrinks it to 4; from 16, a count of 8 is exactly half and keeps 16. A
    // count of 0 stops at 1, so a buffer always remains.
    const Step steps[] = {{5, 8}, {3, 4}, {4, 4}, {9, 16}, {16, 16},    {8, 16},
                          {0, 1}, {0, 1}, {1, 1}, {2, 2},  {1000, 1024}};
    IndexedRenderable r;
    EXPECT_EQ(r.getVertexBufferCapacity(), 0u);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        r.Prepare(s.count, s.count);
        EXPECT_EQ(r.getVertexBufferCapacity(), s.capacity);
        EXPECT_EQ(r.getIndexBufferCapacity(), s.capacity);
        // The render operation carries the exact count, not the capacity, so the spare room at the
        // end of a buffer is not drawn.
        EXPECT_EQ(r.Operation().vertexData->vertexCount, s.count);
        EXPECT_EQ(r.Operation().indexData->indexCount, s.count);
        // The buffers themselves are measured too, so the reported capacity cannot drift from what
        // was allocated.
        EXPECT_EQ(r.Operation().vertexData->vertexBufferBinding->getBuffer(0)->getNumVertices(),
                  s.capacity);
        EXPECT_EQ(r.Operation().indexData->indexBuffer->getNumIndexes(), s.capacity);
    }
}

TEST(DrawingBuffers, IndicesBeyondSixteenBitsAreRefusedBeforeTheIndexBufferChanges) {
    viewtest::HeadlessScene scene;
    IndexedRenderable r;
    // 65535 is the largest count accepted. Its capacity rounds up to 65536, so the limit applies
    // to the count and not to the capacity.
    r.Prepare(4, 65535);
    EXPECT_EQ(r.getIndexBufferCapacity(), 65536u);
    // Shrinking first means the refused request of 70000 would need a larger buffer, so a
    // replacement made before the check would show up.
    r.Prepare(4, 10);
    // Holding a shared pointer keeps this buffer alive, so the later comparison cannot match a new
    // buffer placed at the same address.
    const Ogre::HardwareIndexBufferSharedPtr before = r.Operation().indexData->indexBuffer;
    try {
        r.Prepare(4, 70000);
        FAIL() << "70000 indices were taken";
    } catch (const Ogre::RuntimeAssertionException& e) {
        EXPECT_EQ(e.getDescription(), "indexCount <= std::numeric_limits<unsigned short>::max() "
                                      "failed. indexCount exceeds 16 bit");
        EXPECT_EQ(e.getSource(), "CDynamicRenderable::prepareHardwareBuffers");
    }
    EXPECT_EQ(r.Operation().indexData->indexBuffer, before);
    EXPECT_EQ(r.Operation().indexData->indexCount, 10u);
}

// The same line object goes from empty to two points to refused indices, with each stage starting
// from the clean state that the last update left.
TEST(DrawingLines, BoundsFollowThePointsAndBadIndicesChangeNothing) {
    viewtest::HeadlessScene scene;
    CDynamicLines lines(Ogre::RenderOperation::OT_LINE_LIST);
    // An update without points still clears the dirty flag and gives a zero-size box at the
    // origin, with the minimum capacity of 1.
    lines.update();
    EXPECT_FALSE(lines.isDirty());
    EXPECT_EQ(lines.getBoundingBox(),
              Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO));
    EXPECT_EQ(lines.getVertexBufferCapacity(), 1u);

    // setPoint only replaces existing points, so two placeholders are added before the frames move
    // them.
    lines.addPoint(0, 0, 0);
    lines.addPoint(0, 0, 0);
    lines.update();
    struct Frame {
        Ogre::Vector3 a, b;
    };
    // The second frame is smaller in places: the largest y drops from 5 to 2. Bounds that only
    // grew would fail there.
    const Frame frames[] = {{{1, 2, 3}, {-4, 5, 0}}, {{-1, -1, -1}, {2, 2, 2}}};
    for (const Frame& f : frames) {
        lines.setPoint(0, f.a);
        lines.setPoint(1, f.b);
        EXPECT_TRUE(lines.isDirty());
        lines.update();
        EXPECT_FALSE(lines.isDirty());
        // For the first frame the corners are (-4, 2, 0) and (1, 5, 3). The expected radius is the
        // greater corner distance from the origin, sqrt(35) rather than sqrt(20).
        Ogre::Vector3 low = f.a, high = f.a;
        low.makeFloor(f.b);
        high.makeCeil(f.b);
        EXPECT_EQ(lines.getBoundingBox().getMinimum(), low);
        EXPECT_EQ(lines.getBoundingBox().getMaximum(), high);
        EXPECT_FLOAT_EQ(lines.getBoundingRadius(), std::max(low.length(), high.length()));
    }
    EXPECT_EQ(lines.getVertexBufferCapacity(), 2u);

    // 2 is the first index past the end and 65535 the largest the parameter type can hold.
    for (int index : {2, 500, 65535}) {
        SCOPED_TRACE(index);
        try {
            lines.setPoint(static_cast<uint16_t>(index), Ogre::Vector3(9, 9, 9));
            ADD_FAILURE() << "index taken";
        } catch (const Ogre::InvalidParametersException&) {
        }
    }
    EXPECT_EQ(lines.getNumPoints(), 2u);
    // A refused index must not mark the lines dirty, and point 1 must still hold its value from
    // the last frame.
    EXPECT_FALSE(lines.isDirty());
    EXPECT_EQ(lines.getPoint(1), Ogre::Vector3(2, 2, 2));
}

// The scene is a fixture member, so it outlives the tubes that the test bodies create on its
// nodes.
class Tubes : public ::testing::Test {
protected:
    // Gives each tube its own child node under the root. radii needs an entry for each of the n
    // points, and scale multiplies them.
    std::unique_ptr<CExpandedLines> Make(int n, const std::vector<double>& radii,
                                         double scale = 1.0) {
        Ogre::SceneNode* node = scene.Scene()->getRootSceneNode()->createChildSceneNode();
        return std::make_unique<CExpandedLines>(n, Ogre::Root::getSingletonPtr(), node, "BaseWhite",
                                                scale, radii);
    }
    // A mesh without sections counts as 0, which is how a tube that draws nothing is recognised.
    // Otherwise the first section is counted.
    static size_t DrawnVertices(const CExpandedLines& tube) {
        const Ogre::ManualObject* mesh = tube.getManualObject();
        return mesh->getSections().empty()
                   ? 0
                   : mesh->getSections()[0]->getRenderOperation()->vertexData->vertexCount;
    }
    viewtest::HeadlessScene scene;
};

TEST_F(Tubes, TwoPointsGiveTwoRingsOfTenVertices) {
    auto tube = Make(2, {1.0, 1.0});
    // The points lie on the z axis one unit apart, so the z of a ring vertex equals its ring
    // number.
    tube->setPoint(0, 0, 0, 0);
    tube->setPoint(1, 0, 0, 1);
    tube->update();
    EXPECT_FALSE(tube->isDirty());
    ASSERT_EQ(tube->getRingSize(), 10);
    for (int ring = 0; ring < 2; ++ring) {
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(ring * 10 + k);
            const Ogre::Vector3 p = tube->getRingPosition(ring, k);
            EXPECT_NEAR(p.z, ring, 1e-6);
            EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6);
            EXPECT_NEAR(tube->getRingNormal(ring, k).length(), 1.0, 1e-6);
            // Neighbours a tenth of a turn apart: chord 2 sin(18 deg).
            EXPECT_NEAR(p.distance(tube->getRingPosition(ring, (k + 1) % 10)),
                        2 * std::sin(M_PI / 10), 1e-5);
        }
    }
    EXPECT_EQ(tube->getTwistOffset(0), 0);
    // One segment has ten sides of two triangles each, and 10 * 2 * 3 = 60 vertices.
    EXPECT_EQ(DrawnVertices(*tube), 60u);
}

TEST_F(Tubes, RingsOfAStraightLineAreAlignedAndScaled) {
    // radius 0.5 * 2 at the ends, 0 in the middle: the middle ring collapses onto its point.
    auto tube = Make(3, {2.0, 0.0, 2.0}, 0.5);
    // Both steps are (1, 2, 2), so the line is straight but follows no coordinate axis, and the
    // rings must be tilted to stand square to it.
    const Ogre::Vector3 points[] = {{1, 1, 1}, {2, 3, 3}, {3, 5, 5}};
    for (int j = 0; j < 3; ++j)
        tube->setPoint(j, points[j].x, points[j].y, points[j].z);
    tube->update();
    const Ogre::Vector3 axis = (points[2] - points[0]).normalisedCopy();
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        for (int j : {0, 2}) {
            const Ogre::Vector3 radial = tube->getRingPosition(j, k) - points[j];
            EXPECT_NEAR(radial.length(), 1.0, 1e-5);
            EXPECT_NEAR(radial.dotProduct(axis), 0.0, 1e-5);
        }
        EXPECT_LT(tube->getRingPosition(1, k).distance(points[1]), 1e-6);
    }
    EXPECT_EQ(tube->getTwistOffset(0), 0);
    EXPECT_EQ(tube->getTwistOffset(1), 0);
    // Two segments of 60 vertices. The collapsed middle ring still takes part in the mesh, so the
    // count does not drop.
    EXPECT_EQ(DrawnVertices(*tube), 120u);
}

// Names carry a running number shared by the tubes. Where it starts depends on tubes built earlier
// in the process, so the test reads the first number and checks the others relative to it.
TEST_F(Tubes, MeshesAreNumberedAndShortTubesDrawNothing) {
    auto first = Make(2, {1.0, 1.0});
    auto second = Make(0, {});
    auto third = Make(1, {1.0});
    // Skips the five letters of "Cable" to reach the number.
    const int n = std::stoi(first->getMeshName().substr(5));
    EXPECT_EQ(first->getMeshName(), "Cable" + std::to_string(n));
    EXPECT_EQ(second->getMeshName(), "Cable" + std::to_string(n + 1));
    EXPECT_EQ(third->getMeshName(), "Cable" + std::to_string(n + 2));
    // Even a tube without points has its mesh registered in the scene and attached to a node; only
    // its geometry is missing.
    EXPECT_TRUE(scene.Scene()->hasManualObject(second->getMeshName()));
    EXPECT_TRUE(second->getManualObject()->isAttached());
    second->update();
    third->setPoint(0, 1, 2, 3);
    third->update();
    EXPECT_EQ(DrawnVertices(*second), 0u);
    EXPECT_EQ(DrawnVertices(*third), 0u);
}

TEST_F(Tubes, IndicesOutsideThePointsAndShortRadiusListsAreRefused) {
    auto tube = Make(2, {1.0, 1.0});
    // Clears the dirty flag first, so the check after the loop shows whether a refused index set
    // it.
    tube->update();
    for (int index : {-1, 2, 100}) {
        SCOPED_TRACE(index);
        try {
            tube->setPoint(index, 1, 1, 1);
            ADD_FAILURE() << "index taken";
        } catch (const Ogre::InvalidParametersException&) {
        }
    }
    EXPECT_FALSE(tube->isDirty());
    // Three points with two radii are refused by the constructor, before any point is set.
    EXPECT_THROW(Make(3, {1.0, 1.0}), Ogre::InvalidParametersException);
}

} // namespace
