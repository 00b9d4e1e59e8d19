// The camera path objects on a camera of a scene without a render system: poses at given
// times against the waypoint formulas worked out here.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "CKvCamera.h"
#include "HeadlessScene.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using basetest::Built;
using basetest::ConstructionError;
using basetest::Params;
using basetest::TestPort;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Position in scene coordinates with z down, and both angles in radians.
struct Pose {
    double x, y, z, bearing, elevation;
};

// Looking at (lx, ly, lz) from distance d at bearing b and elevation e (z down: a camera
// below its target looks up at it).
Pose Orbit(double lx, double ly, double lz, double d, double bDeg, double eDeg) {
    const double b = bDeg * kDeg, e = eDeg * kDeg;
    // The camera stands back from the target against its viewing direction: distance 10 at zero
    // angles puts it at lx - 10. The bearing is returned as given, without wrapping, so 377.5
    // degrees stays above a full turn.
    return {lx - d * std::cos(e) * std::cos(b), ly - d * std::cos(e) * std::sin(b),
            lz + d * std::sin(e), b, e};
}

void ExpectPose(const CKvCamera& camera, const Pose& expected) {
    double p[3];
    camera.GetPosition(p);
    // The node keeps single precision.
    EXPECT_NEAR(p[0], expected.x, 1e-4);
    EXPECT_NEAR(p[1], expected.y, 1e-4);
    EXPECT_NEAR(p[2], expected.z, 1e-4);
    // Angles are compared as plain numbers, so a bearing of 360 degrees does not pass for 0. A
    // controller that wrapped its azimuths would fail here.
    EXPECT_NEAR(camera.GetBearing(), expected.bearing, 1e-6);
    EXPECT_NEAR(camera.elevation, expected.elevation, 1e-6);
}

// Each test gets its own scene and camera, but objects made within one test move the same camera,
// so a pose stays until something changes it.
class CameraPath : public ::testing::Test {
protected:
    // Builds the object, feeds the given ports fixed values and binds the camera.
    std::unique_ptr<Built>
    Make(const std::string& key, Params params,
         const std::vector<std::pair<std::string, std::vector<double>>>& inputs) {
        auto built = std::make_unique<Built>(key, std::move(params));
        for (const auto& input : inputs) {
            // The creator owns the port while Connect gets only a raw pointer, so the port lives
            // as long as the Built object that reads it.
            built->creator.ownedPorts.push_back(std::make_unique<TestPort>(input.second));
            built->creator.Connect(input.first, built->creator.ownedPorts.back().get());
        }
        // The order matters: inputs are connected before construction ends, and the camera is
        // published before RenderInit looks it up by name.
        built->creator.EndConstruction();
        built->creator.publishedResources["CKvCamera"] = &camera;
        built->object->RenderInit(nullptr, &built->creator);
        return built;
    }

    // The scene is declared before the camera because the camera is built on it. Members are
    // destroyed in reverse, so the camera goes first.
    viewtest::HeadlessScene scene;
    CKvCamera camera{nullptr, scene.Scene()};
};

TEST_F(CameraPath, ControllerOrbitsAndGlidesBetweenWaypoints) {
    // "Distance" is short one value (the last repeats); 350 then 10 degrees turns +20.
    auto built = Make("Camera/Controller",
                      {{"Times", "0,2,4"},
                       {"Distance", "10,20"},
                       {"Azimuth", "350,10,40"},
                       {"Elevation", "0,30,0"},
                       {"PositionFilterTime", "1"}},
                      {{"Pos1", {0, 0, 0}}, {"Pos2", {10, 0, 0}}, {"Pos3", {10, 10, 0}}});
    // Azimuths unwrap to 350, 370, 400 degrees. The look-at point blends with
    // s = 0.5 sin(pi (T - t_b) / 1 - pi/2) + 0.5 over the first second of a segment.
    struct Frame {
        double T;
        Pose pose;
    };
    // At T = 0.5 the sine argument is 0, so s = 0.5 and the look-at x is 5. With u = 0.5 / 2 =
    // 0.25 the distance is 10 + 2.5, the azimuth 350 + 5 and the elevation 7.5. Only the look-at
    // point uses s; the other values run linearly over the whole segment.
    const Frame frames[] = {
        {0.5, Orbit(5, 0, 0, 12.5, 355, 7.5)},     // s = 0.5, u = 0.25
        {1.0, Orbit(10, 0, 0, 15, 360, 15)},       // s = 1, u = 0.5
        {1.5, Orbit(10, 0, 0, 17.5, 365, 22.5)},   // glide over, u = 0.75
        {2.5, Orbit(10, 5, 0, 20, 377.5, 22.5)},   // second segment: s = 0.5, u = 0.25
        {3.5, Orbit(10, 10, 0, 20, 392.5, 7.5)},   // u = 0.75
        {4.5, Orbit(10, 10, 0, 20, 392.5, 7.5)},   // after the last time: left alone
        {100.0, Orbit(10, 10, 0, 20, 392.5, 7.5)}, // and never read past the lists
    };
    // The frames must run in this order on one object. The last two expect the pose left by T =
    // 3.5, with azimuth 392.5, and not the 400 of the final waypoint.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.T);
        built->object->RenderUpdate(f.T, nullptr);
        ExpectPose(camera, f.pose);
    }
}

TEST_F(CameraPath, SingleWaypointHoldsItsValues) {
    auto built = Make("Camera/Controller",
                      {{"Times", "5"}, {"Distance", "10"}, {"Azimuth", "90"}, {"Elevation", "-45"}},
                      {{"Pos1", {1, 2, 3}}});
    // These times lie before, at and after the only waypoint, and each must give the same pose.
    // The elevation of -45 puts the camera above its target, at z = 3 - 7.07.
    for (double T : {0.0, 5.0, 7.0}) {
        SCOPED_TRACE(T);
        built->object->RenderUpdate(T, nullptr);
        ExpectPose(camera, Orbit(1, 2, 3, 10, 90, -45));
    }
}

TEST_F(CameraPath, Controller2JumpsOrMovesBetweenWaypoints) {
    const std::vector<std::pair<std::string, std::vector<double>>> inputs = {
        {"Position1", {0, 0, 0}},    {"Yaw1", {0}},  {"Pitch1", {0}},
        {"Position2", {10, 20, -4}}, {"Yaw2", {90}}, {"Pitch2", {30}}};
    struct Case {
        const char* interpolate;
        Pose at2, at3_5;
    };
    // T = 2 lies halfway between the times 1 and 3. Without interpolation the first waypoint still
    // holds; with it each value is the mean of the two, such as 45 degrees from 0 and 90.
    const Case cases[] = {
        {"0", {0, 0, 0, 0, 0}, {10, 20, -4, 90 * kDeg, 30 * kDeg}},
        // Halfway at T = 2; the last waypoint holds its values.
        {"1", {5, 10, -2, 45 * kDeg, 15 * kDeg}, {10, 20, -4, 90 * kDeg, 30 * kDeg}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Interpolate ") + c.interpolate);
        // Both cases share the camera, so it is put back to a known pose, 30 behind the origin at
        // x = -30. This pose matches neither waypoint, so an early update that moved the camera
        // would show.
        camera.SetDistAndBearing(0, 0, 0, 30, 0, 0);
        auto built = Make("Camera/Controller2",
                          {{"NumInput", "2"},
                           {"Time", "1,3"},
                           {"Interpolate", c.interpolate},
                           {"UseDegrees", "1"}},
                          inputs);
        // Before the first waypoint time the camera is left alone.
        built->object->RenderUpdate(0.5, nullptr);
        ExpectPose(camera, {-30, 0, 0, 0, 0});
        built->object->RenderUpdate(2.0, nullptr);
        ExpectPose(camera, c.at2);
        built->object->RenderUpdate(3.5, nullptr);
        ExpectPose(camera, c.at3_5);
        // Long after the last time the second waypoint still applies, in both modes.
        built->object->RenderUpdate(50.0, nullptr);
        ExpectPose(camera, c.at3_5);
    }
}

TEST(CameraPathErrors, BadPathsAreRefused) {
    // A valid base set: the single values are short lists, which are accepted for three times. A
    // case can therefore fail only through what it changes.
    const Params controller = {
        {"Times", "0,1,2"}, {"Distance", "5"}, {"Azimuth", "0"}, {"Elevation", "0"}};
    // The map is taken by value, so the base set stays intact and calls can be nested to change
    // two parameters.
    auto with = [](Params p, const std::string& key, const std::string& value) {
        p[key] = value;
        return p;
    };
    auto without = [](Params p, const std::string& key) {
        p.erase(key);
        return p;
    };
    const Params controller2 = {{"NumInput", "2"}, {"Time", "0,1"}};
    struct Case {
        const char* key;
        Params params;
        std::string error;
    };
    // Equal times are refused as well as falling ones, and the messages count elements from 1. A
    // list longer than Times is an error although a shorter one is not. The text 1e999 is beyond
    // the range of a double and arrives as infinity.
    const Case cases[] = {
        {"Camera/Controller", with(controller, "Times", "0,2,2"),
         "Simobject <B>, Parameter <Times>: waypoint times must increase, got 2 after 2 "
         "(elements 2 and 3)"},
        {"Camera/Controller", with(controller, "Times", "0,3,1"),
         "Simobject <B>, Parameter <Times>: waypoint times must increase, got 1 after 3 "
         "(elements 2 and 3)"},
        {"Camera/Controller", with(controller, "Distance", "1,2,3,4"),
         "Simobject <B>, Parameter <Distance>: requested number of elements was:3. real "
         "number:4"},
        {"Camera/Controller", with(controller, "Azimuth", "0,1e999,0"),
         "Simobject <B>, Parameter <Azimuth>: must be a finite angle, got inf"},
        {"Camera/Controller", without(controller, "Azimuth"),
         "Simobject <B>, Parameter <Azimuth>: requested but not found"},
        {"Camera/Controller", without(controller, "Times"),
         "Simobject <B>, Parameter <Times>: requested but not found"},
        {"Camera/Controller2", with(controller2, "Time", "1,0.5"),
         "Simobject <B>, Parameter <Time>: waypoint times must increase, got 0.5 after 1 "
         "(elements 1 and 2)"},
        {"Camera/Controller2", with(controller2, "Time", "1"),
         "Simobject <B>, Parameter <Time>: requested number of elements was:2. real number:1"},
        {"Camera/Controller2", with(with(controller2, "NumInput", "1"), "Interpolate", "true"),
         "Simobject <B>: Parameter <Interpolate> is true with less than two <NumInput>, "
         "\"Sorry, I cannot do that Trevo\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The whole message is compared, so any change in its wording or spacing fails the case.
        EXPECT_EQ(ConstructionError(c.key, c.params), c.error);
    }
}

// Nothing is published under the camera's name, so construction succeeds and the error comes only
// from RenderInit.
TEST(CameraPathErrors, Controller2NeedsTheEngineCamera) {
    Built built("Camera/Controller2", {{"NumInput", "1"}, {"Time", "0"}});
    built.creator.EndConstruction();
    try {
        built.object->RenderInit(nullptr, &built.creator);
        // Reached only if RenderInit returns normally; without it a missing exception would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <B>: Could not find shared resource \"CKvCamera\"");
    }
}

} // namespace
