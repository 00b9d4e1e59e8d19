// The example objects driven through a test creator: initial-condition rules, the cable
// pendulum's midpoint, the example cable's end forces and parameter errors.
#include "BlockTestSupport.h"
#include "HeadlessScene.h"
#include "KalmanObject.h"
#include "environment/CDefaultEnvironment.h"

#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace basetest;

namespace {

// NaN marks a state that has no value yet. It never equals itself, so the helpers below test for
// it with isnan and never with ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs InitialConditionSetup on x0 and gives the values it wrote (NaN where it wrote none).
std::vector<double> InitialValues(Built& b, std::vector<double> x0) {
    // Filling the output with NaN first is what makes an entry the object leaves alone
    // distinguishable from one it sets to 0. Construction has to be ended before the setup call,
    // so each Built passed in here is used for one set of initial values.
    std::vector<double> values(x0.size(), kNaN);
    b.creator.EndConstruction();
    b.object->InitialConditionSetup(0.0, x0.data(), values.data(), &b.creator);
    return values;
}

// A plain vector comparison would fail on every pair of NaNs, so an expected NaN is matched by
// kind and everything else exactly. The size check returns from this helper before the loop could
// index past the shorter vector.
void ExpectSame(const std::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << i;
        else
            EXPECT_EQ(expected[i], actual[i]) << i;
    }
}

TEST(ExampleInitialConditions, OnlyUnsetEntriesAreWritten) {
    struct Case {
        const char* key;
        std::vector<double> x0, expected;
    };
    // The pendulum decides state by state: an unset angle becomes 0 whether or not the rate is
    // given. The ball's velocity gets its 0 only together with an unset position; with the
    // position given, nothing is written and the NaN velocity stays visible.
    const Case cases[] = {
        // Pendulum: (angle, rate).
        {"Example/Pendulum", {kNaN, kNaN}, {0, 0}},
        {"Example/Pendulum", {kNaN, 0.7}, {0, kNaN}}, // the given rate stays
        {"Example/Pendulum", {0.3, kNaN}, {kNaN, 0}},
        // Ball: (position, velocity).
        {"Example/HydroBall", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, 0, 0, 0}},
        {"Example/HydroBall", {kNaN, kNaN, kNaN, 1, 2, 3}, {0, 0, 0, kNaN, kNaN, kNaN}},
        // A given position with an unset velocity is left for the engine to refuse.
        {"Example/HydroBall", {4, 5, 6, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // One parameter set serves both keys: the pendulum needs Length, the ball Radius and
        // Density.
        Built b(c.key, {{"Length", "2"}, {"Radius", "0.1"}, {"Density", "2000"}});
        ExpectSame(c.expected, InitialValues(b, c.x0));
    }
}

// The cable pendulum's points: 3 internal points put the midpoint on point 2, 4 between
// points 2 and 3.
TEST(CablePendulum, MidpointOfOddAndEvenPointCounts) {
    // The environment is built once, outside the loop, because both cable pendulums are handed a
    // pointer to it and it must outlive them.
    basetest::TestCreator seaCreator("Sea", {{"Seadepth", "100"}});
    CDefaultEnvironment sea("Sea", &seaCreator);
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        Built b("Adaptive/CablePendulum", {{"BallRadius", "0.1"},
                                           {"BallDensity", "7800"},
                                           {"CableDiameter", "0.01"},
                                           {"CableDensity", "1000"},
                                           {"CableLength", "5"},
                                           {"CableModulus", "1"},
                                           {"InternalPoints", std::to_string(n)}});
        b.creator.ConnectAllConstant(0.0);
        b.creator.EndConstruction();
        b.creator.BindComputations(*b.object);
        // The sea has to be published before FinalSetup, which receives the same creator.
        b.creator.publishedResources["CSeaEnvironment"] = static_cast<CEnvironment*>(&sea);
        std::vector<double> x(static_cast<size_t>(b.creator.totalStates), 0.0);
        b.object->FinalSetup(0.0, x.data(), &b.creator);
        // Each point takes six states, position then velocity, so point p has its x at 6(p - 1):
        // point 2 at index 6, point 3 at index 12. The ball's six states follow the last point.
        // The points are written after FinalSetup, which gets the zeroed vector.
        for (int p = 1; p <= n; ++p)
            x[6 * (p - 1)] = p; // point p at x = p
        const double mid = b.creator.Read(*b.object, "MidpointPosition", 0.0, x.data())[0];
        // With 3 points the midpoint is point 2 itself, x = 2. With 4 it is the mean of points 2
        // and 3, (2 + 3) / 2 = 2.5. Both values are exact in binary, so no tolerance is needed.
        EXPECT_EQ(mid, n == 3 ? 2.0 : 2.5);
    }
}

// Four internal points make five segments of 10 / 5 = 2 m and 4 * 6 = 24 states; the tests below
// rely on both numbers. A new map is returned on each call, so a test can erase or overwrite
// entries without affecting another.
Params CableParams() {
    return {{"Diameter", "0.02"},
            {"Density", "7800"},
            {"Length", "10"},
            {"Modulus", "1"},
            {"InternalPoints", "4"}};
}

// With everything at rest, ForceA is the first segment's spring alone, from A towards point
// 1 when that segment is longer than l0 = 2 m, and nothing when it is slack.
TEST(HydroCable, EndForcesAreTheEndSegmentsTension) {
    Built b("Example/HydroCable", CableParams());
    // This also holds both cable ends at the origin, so x[0] alone is the length of the first
    // segment.
    b.creator.ConnectAllConstant(0.0);
    b.creator.EndConstruction();
    b.creator.BindComputations(*b.object);
    std::vector<double> x(24, 0.0);
    // Stiffness of one segment, E A / l0, with radius 0.01 m, l0 = 2 m and a Modulus of 1 meaning
    // 1e9 Pa: about 1.57e5 N/m. The tolerance below is relative to it, roughly 0.16 N.
    const double k = 0.01 * 0.01 * 1e9 * 3.14159265358979323846 / 2.0;
    x[0] = 3.0; // point 1 at (3, 0, 0): 1 m over l0
    auto forceA = [&] { return b.creator.Read(*b.object, "ForceA", 0.0, x.data()); };
    auto f = forceA();
    EXPECT_NEAR(f[0], k * 1.0, 1e-6 * k);
    EXPECT_EQ(f[1], 0.0);
    // At 1.5 m the segment is 0.5 m short of l0. A spring that also pushed would give -0.5 k here;
    // a cable carries no compression, so the force must be exactly zero. The lambda holds x by
    // reference and therefore reads the changed state.
    x[0] = 1.5; // slack
    f = forceA();
    EXPECT_EQ(f[0], 0.0);
    EXPECT_EQ(f[2], 0.0);
}

TEST(HydroCable, ParameterErrors) {
    for (const char* parameter : {"Diameter", "Density", "Length", "Modulus", "InternalPoints"}) {
        // Starting from a full set each time leaves exactly one parameter missing, so the message
        // can only name that one.
        Params p = CableParams();
        p.erase(parameter);
        EXPECT_EQ(ConstructionError("Example/HydroCable", p),
                  std::string("Simobject <B>, Parameter <") + parameter +
                      ">: requested but not found");
    }
    Params p = CableParams();
    p["InternalPoints"] = "0";
    EXPECT_EQ(ConstructionError("Example/HydroCable", p),
              "Simobject <B>, Parameter <InternalPoints>: Must be at least 1");
}

// The reference points into the object b owns, so b has to outlive it.
KalmanObject& AsKalman(Built& b) {
    auto* k = dynamic_cast<KalmanObject*>(b.object.get());
    EXPECT_NE(k, nullptr);
    return *k;
}

TEST(KalmanModels, MatricesOfTheirStates) {
    Params cable = CableParams();
    cable["ElementPositionUncertainty"] = "0.5";
    cable["ElementVelocityUncertainty"] = "0.25";
    // Six diagonal entries describe one point and are repeated for all four. State 7, the second
    // of point 2, expects P0 = 1 + 7 % 6 = 2; state 9 is a velocity, 9 % 6 = 3, and expects Q =
    // 0.25.
    cable["ElementInitialDiagP"] = "1,2,3,4,5,6";
    Built c("Kalman/Example/HydroCable", cable);
    KalmanObject& k = AsKalman(c);
    const Eigen::MatrixXd P0 = k.InitialCovarianceMatrix(), Q = k.ProcessNoiseMatrix();
    ASSERT_EQ(P0.rows(), 24);
    ASSERT_EQ(P0.cols(), 24);
    ASSERT_EQ(Q.rows(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(P0(i, i), 1 + i % 6) << i;
        EXPECT_EQ(Q(i, i), i % 6 < 3 ? 0.5 : 0.25) << i;
    }
    // Taking the diagonal away must leave nothing, which shows that the initial covariance couples
    // no two states.
    EXPECT_EQ((P0 - Eigen::MatrixXd(P0.diagonal().asDiagonal())).norm(), 0.0);
    EXPECT_EQ(k.MeasurementDimension(), 0u);
    EXPECT_EQ(k.MeasurementNoiseMatrix().size(), 0);
    // The cable measures nothing, so it must return its empty vector without reading through the
    // null pointer.
    EXPECT_EQ(k.ActualMeasurementOutput(0.0, nullptr).size(), 0);

    Built z("Kalman/ZeroDynamics", {{"Dimension", "3"}, {"P0", "1,2,3"}, {"Q", "0,0,0"}});
    KalmanObject& kz = AsKalman(z);
    EXPECT_EQ(kz.InitialCovarianceMatrix(), Eigen::Vector3d(1, 2, 3).asDiagonal().toDenseMatrix());
    EXPECT_TRUE(kz.ProcessNoiseMatrix().isZero(0));
    EXPECT_EQ(kz.ProcessNoiseMatrix().rows(), 3);
    ExpectSame({0, 0, 0}, InitialValues(z, {kNaN, kNaN, kNaN}));
    // Unlike the pendulum, this object does not fill single gaps: one given entry, here 4, is
    // enough for it to write nothing, and the second stays unset.
    Built given("Kalman/ZeroDynamics", {{"Dimension", "2"}, {"P0", "1,1"}, {"Q", "0,0"}});
    ExpectSame({kNaN, kNaN}, InitialValues(given, {4.0, kNaN}));

    Built ball("Kalman/Example/HydroBall", {{"Radius", "0.1"},
                                            {"Density", "1000"},
                                            {"MeasurementNoise", "0.01"},
                                            {"PositionUncertainty", "2"},
                                            {"VelocityUncertainty", "3"},
                                            {"InitialDiagP", "1,2,3,4,5,6"}});
    KalmanObject& kb = AsKalman(ball);
    EXPECT_EQ(kb.MeasurementDimension(), 3u);
    EXPECT_EQ(kb.MeasurementNoiseMatrix(), (0.01 * Eigen::Matrix3d::Identity()).eval());
    // The measurement is the position alone, the first three states. The velocities differ from it
    // in value, so a wrong offset would show.
    const double x[6] = {7, 8, 9, 1, 1, 1};
    EXPECT_EQ(kb.ExpectedMeasurementOutput(0.0, x), Eigen::Vector3d(7, 8, 9));
    EXPECT_EQ(kb.ProcessNoiseMatrix().diagonal(),
              (Eigen::VectorXd(6) << 2, 2, 2, 3, 3, 3).finished());
}

TEST(KalmanModels, ZeroDynamicsNeedsADimension) {
    EXPECT_EQ(
        ConstructionError("Kalman/ZeroDynamics", {{"Dimension", "0"}, {"P0", "1"}, {"Q", "1"}}),
        "Simobject <B>, Parameter <Dimension>: Must be at least 1.");
    // InitialP is the one parameter left out of this list, so the error has to name it.
    EXPECT_EQ(ConstructionError("Kalman/Example/Pendulum", {{"Length", "1"},
                                                            {"AngleNoise", "1"},
                                                            {"AngularVelocityNoise", "1"},
                                                            {"MeasurementNoise", "1"}}),
              "Simobject <B>, Parameter <InitialP>: requested but not found");
}

// Every example draws on a scene without a render system: its ball at its state, its lines
// with two vertices a segment.
TEST(ExampleDrawing, BallsBobsAndLines) {
    viewtest::HeadlessScene scene;
    Ogre::ManualObject sphere("s");
    // One triangle is enough of a sphere, since the test reads only node positions and scales. The
    // mesh must be registered before the first object is drawn.
    sphere.begin("BaseWhite");
    sphere.position(0, 0, 0);
    sphere.position(1, 0, 0);
    sphere.position(0, 1, 0);
    sphere.end();
    sphere.convertToMesh("kvSphere.mesh");
    Ogre::SceneNode* root = scene.Scene()->getRootSceneNode();
    // Connections and bindings have to be in place before rendering starts, and RenderInit creates
    // the nodes that RenderUpdate then moves. The scene is shared by all four objects, so each
    // result is looked up among the root's newest children, straight after its own draw.
    auto draw = [&](Built& b, const std::vector<double>& x) {
        b.creator.ConnectAllConstant(0.0);
        b.creator.EndConstruction();
        b.creator.BindComputations(*b.object);
        b.object->RenderInit(Ogre::Root::getSingletonPtr(), &b.creator);
        b.object->RenderUpdate(0.0, x.data());
    };
    auto lastChild = [&] { return static_cast<Ogre::SceneNode*>(root->getChildren().back()); };
    Built ball("Example/HydroBall", {{"Radius", "0.5"}, {"Density", "2000"}});
    draw(ball, {1, 2, 3, 0, 0, 0});
    EXPECT_EQ(lastChild()->getPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(lastChild()->getScale(), Ogre::Vector3(0.5f));

    Built pendulum("Example/Pendulum", {{"Length", "2"}, {"Position", "1,0,0"}});
    // A quarter turn swings the bob its full length of 2 along y from the suspension at (1, 0, 0).
    // The cosine of the rounded angle is not quite zero, hence the tolerance. The bob's node is
    // the last but one, as another node is added after it.
    draw(pendulum, {1.5707963267948966, 0});
    auto* bob = static_cast<Ogre::SceneNode*>(root->getChildren()[root->numChildren() - 2]);
    EXPECT_TRUE(bob->getPosition().positionEquals(Ogre::Vector3(1, 2, 0), 1e-5f));

    Built cable("Example/HydroCable", CableParams());
    draw(cable, std::vector<double>(24, 1.0));
    // The cable's lines hang on the root node itself, not on a child. Five segments with two
    // vertices each give the 10 expected below.
    auto* lines = static_cast<Ogre::ManualObject*>(root->getAttachedObject(0));
    EXPECT_EQ(lines->getSections()[0]->getRenderOperation()->vertexData->vertexCount, 10u);

    Built swing("Adaptive/CablePendulum", {{"BallRadius", "0.1"},
                                           {"BallDensity", "7800"},
                                           {"CableDiameter", "0.01"},
                                           {"CableDensity", "1000"},
                                           {"CableLength", "5"},
                                           {"CableModulus", "1"},
                                           {"InternalPoints", "2"}});
    // Two points and the ball make 3 * 6 = 18 states, and the ball's x comes after the points'
    // twelve.
    std::vector<double> x(18, 0.0);
    x[12] = 4; // the ball
    basetest::TestCreator seaCreator("Sea", {{"Seadepth", "100"}});
    CDefaultEnvironment sea("Sea", &seaCreator);
    swing.creator.publishedResources["CSeaEnvironment"] = static_cast<CEnvironment*>(&sea);
    // The draw helper does not call FinalSetup, so it is run here, once the sea is published.
    swing.object->FinalSetup(0.0, x.data(), &swing.creator);
    draw(swing, x);
    const auto* swingBall =
        static_cast<Ogre::SceneNode*>(root->getChildren()[root->numChildren() - 2]);
    EXPECT_EQ(swingBall->getPosition(), Ogre::Vector3(4, 0, 0));
    // A sphere mesh of radius 0.5 scaled to the ball's diameter of 0.2 m.
    EXPECT_EQ(swingBall->getScale(), Ogre::Vector3(0.2f));
    // The mesh manager is a singleton and Ogre refuses a second resource of the same name, so the
    // mesh is removed before another test could create it again.
    Ogre::MeshManager::getSingleton().removeAll();
}

} // namespace
