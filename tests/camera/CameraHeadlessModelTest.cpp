// The camera objects in the engine without its 3-D view: the model runs, with a thread
// pool too, and no picture is taken.
#include "ModelTest.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(CameraHeadlessModel, RunsWithoutTakingPictures) {
    const std::string objects =
        R"(<Lib LibName="base" SimObject="Camera/Controller" Name="Path" Times="0,1"
            Distance="10" Azimuth="0,90" Elevation="0"/>
           <Lib LibName="base" SimObject="Camera/Controller2" Name="Path2" NumInput="2"
            Time="0,1" Interpolate="1"/>
           <Lib LibName="base" SimObject="Camera/Shot" Name="Video" Video="1" Path="frames"
            FrameRateControl="SPF"/>
           <Lib LibName="base" SimObject="Camera/Shot" Name="Single" Path="single"/>)";
    // Path has two entries in Times and so gets two positions. Path2 has NumInput 2, and the loop
    // wires its position, yaw and pitch for both waypoints.
    std::string connections = R"(<Connection Path.Pos1="0,0,0"/><Connection Path.Pos2="1,0,0"/>)";
    for (const char* i : {"1", "2"})
        connections += std::string("<Connection Path2.Position") + i +
                       "=\"0,0,0\"/><Connection Path2.Yaw" + i + "=\"0\"/><Connection Path2.Pitch" +
                       i + "=\"0\"/>";
    // The run must reach its end with 4 cores as well, although RenderInit of Camera/Shot refuses
    // a thread pool with workers.
    for (const char* cores : {"0", "4"}) {
        SCOPED_TRACE(cores);
        testsupport::ModelTest test(std::string("headless_camera_") + cores);
        auto sim = test.Build(testsupport::ModelXml(
            std::string("TOUTPUT=\"0,0:0.5:2,2\" STEPSIZE=\"0.1\" NUMCORES=\"") + cores + "\"",
            objects, connections));
        EXPECT_EQ(testsupport::ModelTest::RunToEnd(*sim), StepResult::kEnded);
        // The simulation is destroyed before the folders are examined, so a picture written during
        // its teardown would be noticed too.
        sim.reset();
        // is_empty fails on a path that does not exist, so this also requires that the folder was
        // created.
        EXPECT_TRUE(fs::is_empty(test.File("frames")));
        EXPECT_TRUE(fs::is_empty(test.File("single")));
    }
}

} // namespace
