// Virtual time and the integrator without mean in whole models: the sea-environment text
// file of a default and of a deep-sea environment, read back and fed to a new deep-sea
// environment, the flow speed at a point, and initial conditions from a port.
#include "ModelTest.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

std::string VirtualTime(const std::string& extra) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"Artificial/VirtualTime\" Name=\"Clock\" " +
           extra + "/>";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const char* const kRun =
    "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" FILEOUTPUT=\"object.Clock:ports\"";

// A default environment has one current at every depth and no wave components, which it
// reports as one component of zeros.
TEST(VirtualTimeModel, SeaEnvironmentFileOfTheDefaultEnvironmentAndTheFlowSpeed) {
    ModelTest test("virtual_time_default_sea");
    ASSERT_EQ(test.Run(ModelXml(kRun,
                                "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" "
                                "Name=\"Sea\" Seadepth=\"100\" CurrentVelocity=\"0.3,0.4,0\"/>" +
                                    VirtualTime("OutputSeaEnvironment=\"1\" "
                                                "OutputFileName=\"sea.txt\" "
                                                "OutputDepthLayerNum=\"2\" "
                                                "OutputDepthLayer=\"5,10\" "
                                                "OutputFlowVelocity=\"1\""),
                                "<Connection Clock.InTimeStamp=\"0\" Clock.InFlowPos=\"0,0,7\"/>")),
              3)
        << test.Log();
    const std::vector<std::string> expected = {
        "DepthLayer=\"0, 5, 15\"",
        "",
        "DepthLayerThickness=\"5, 10\"",
        "CurrentVelocity=\"0.5, 0.5, 0.5\"",
        "CurrentDirectionRads=\"0.927295, 0.927295, 0.927295\"",
        "",
        "Spectrum=\"Component\"",
        "NumberOfWaves=\"1\"",
        "WaveFrequency=\"0\"",
        "WaveAmplitude=\"0\"",
        "WaveDirection=\"0\"",
        "PhaseAngle=\"0\"",
    };
    EXPECT_EQ(Lines(testsupport::ReadFile(test.File("sea.txt"))), expected);
    EXPECT_NEAR(test.Results().Column("Clock", "FlowVel_0").back(), 0.5, 1e-12);
}

// No layers leave the surface alone, and an empty list is written as Name="".
TEST(VirtualTimeModel, SeaEnvironmentFileWithoutLayers) {
    ModelTest test("virtual_time_no_layers");
    ASSERT_EQ(test.Run(ModelXml(kRun,
                                "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" "
                                "Name=\"Sea\" Seadepth=\"100\" CurrentVelocity=\"0,0.2,0\"/>" +
                                    VirtualTime("OutputSeaEnvironment=\"1\" "
                                                "OutputFileName=\"sea.txt\" "
                                                "OutputDepthLayerNum=\"0\""),
                                "<Connection Clock.InTimeStamp=\"0\"/>")),
              3)
        << test.Log();
    const std::vector<std::string> lines = Lines(testsupport::ReadFile(test.File("sea.txt")));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "DepthLayer=\"0\"");
    EXPECT_EQ(lines[2], "DepthLayerThickness=\"\"");
    EXPECT_EQ(lines[3], "CurrentVelocity=\"0.2\"");
    EXPECT_EQ(lines[4], "CurrentDirectionRads=\"1.5708\"");
}

// The file records the sea state as the settings of a deep-sea environment: given with that
// environment's other settings to a new one, it describes the same sea, which writes the
// same file again. The current is sampled 1e-8 m inside the water at the surface and the
// bed, which six digits do not show.
TEST(VirtualTimeModel, DeepSeaFileRebuildsTheSameEnvironment) {
    const std::string settings = "Seadepth=\"60\" ";
    const std::string output = "OutputSeaEnvironment=\"1\" OutputFileName=\"sea.txt\" "
                               "OutputDepthLayerNum=\"2\" OutputDepthLayer=\"10,20\"";
    auto run = [&](const std::string& name, const std::string& sea) {
        ModelTest test(name);
        EXPECT_EQ(
            test.Run(ModelXml(kRun,
                              "<Lib LibName=\"environment\" SimObject=\"DeepSeaGravityWaves\" "
                              "Name=\"Sea\" " +
                                  settings + sea + "/>" + VirtualTime(output),
                              "<Connection Clock.InTimeStamp=\"0\"/>")),
            3)
            << test.Log();
        return testsupport::ReadFile(test.File("sea.txt"));
    };
    const std::string first =
        run("virtual_time_deep_sea",
            "DepthLayerThickness=\"10,20\" CurrentVelocity=\"0.2,0.5,0.3\" "
            "CurrentDirectionRads=\"0.5,1,-2\" Spectrum=\"Component\" NumberOfWaves=\"2\" "
            "WaveFrequency=\"0.6,1.1\" WaveAmplitude=\"0.5,0.25\" WaveDirection=\"0.1,0.7\" "
            "PhaseAngle=\"0.3,2\"");
    const std::vector<std::string> lines = Lines(first);
    ASSERT_EQ(lines.size(), 12u) << first;
    EXPECT_EQ(lines[0], "DepthLayer=\"0, 10, 30\"");
    EXPECT_EQ(lines[3], "CurrentVelocity=\"0.2, 0.5, 0.3\"");
    EXPECT_EQ(lines[4], "CurrentDirectionRads=\"0.5, 1, -2\"");
    // The environment pads its components to a multiple of four with empty ones.
    EXPECT_EQ(lines[8], "WaveFrequency=\"0.6, 1.1, 1, 1\"");
    EXPECT_EQ(lines[9], "WaveAmplitude=\"0.5, 0.25, 0, 0\"");
    std::string attributes;
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty())
            attributes += lines[i] + " ";
    EXPECT_EQ(run("virtual_time_deep_sea_again", attributes), first);
}

// With "ICFromPort" the states start at the values of "IC", and the start-up pull holds them
// there: the targets are the initial states.
TEST(IntegratorRemoveMeanModel, InitialConditionsFromThePort) {
    ModelTest test("remove_mean_ic");
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.5:2,2\" STEPSIZE=\"0.05\" "
                                "FILEOUTPUT=\"object.I:ports\"",
                                "<Lib LibName=\"dezEvu.dll\" "
                                "SimObject=\"Artificial/IntegratorRemoveMean\" Name=\"I\" "
                                "PortWidth=\"2\" ICFromPort=\"1\" InitialTime=\"1\" "
                                "InitialRate=\"3\"/>",
                                "<Connection I.IC=\"2,-3\" I.In=\"0.5,0.5\"/>")),
              3)
        << test.Log();
    const auto results = test.Results();
    const auto a = results.Column("I", "Out_0");
    const auto b = results.Column("I", "Out_1");
    for (size_t r = 0; r < a.size(); ++r) {
        EXPECT_NEAR(a[r], 2, 1e-12) << results.times[r];
        EXPECT_NEAR(b[r], -3, 1e-12) << results.times[r];
    }
}

} // namespace
