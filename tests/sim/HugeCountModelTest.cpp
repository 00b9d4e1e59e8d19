// Counts that size ports, states and meshes, typed a few digits too long: each is a
// parameter error naming its object and parameter at set-up, before anything is sized by
// it, not an allocation of gigabytes, a product that overflows or an abort.
#include "CExceptions.h"
#include "ModelTest.h"

#include <gtest/gtest.h>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

std::string Lib(const std::string& library, const std::string& key, const std::string& extra) {
    return "<Lib LibName=\"" + library + "\" SimObject=\"" + key + "\" Name=\"X\" " + extra + "/>";
}

TEST(HugeCountModel, EachCountIsBoundedByAParameterError) {
    const std::string sea = "Spectrum=\"Spectrum\" DepthLayerThickness=\"50\" ";
    struct Case {
        const char* library;
        const char* key;
        std::string params;
        const char* parameter;
    };
    const Case cases[] = {
        {"base", "Environment/Basic", "NumTerrainRings=\"100000\"", "NumTerrainRings"},
        {"base", "Cable", "cableLength=\"100\" numElements=\"100000000\" diameter=\"0.02\"",
         "numElements"},
        {"base", "Ballbox/Ball", "Count=\"100000000\"", "Count"},
        {"base", "Math/Sum", "NumInput=\"100000000\" PortWidth=\"1\"", "NumInput"},
        {"base", "Math/Sum", "NumInput=\"1\" PortWidth=\"100000000\"", "PortWidth"},
        {"base", "Math/Gain", "PortWidth=\"100000000\" Gain=\"1\"", "PortWidth"},
        {"base", "Math/Logic", "NumInput=\"100000000\" Type=\"OR\"", "NumInput"},
        {"base", "Signal/Mux", "NumInput=\"100000000\"", "NumInput"},
        // Each width passes, their sum would not (and passes 2^31 in 32 bits).
        {"base", "Signal/Mux",
         "NumInput=\"3\" InPortWidth1=\"999999\" InPortWidth2=\"999999\" "
         "InPortWidth3=\"2147483647\"",
         "InPortWidth2"},
        {"base", "Signal/Demux", "NumOutput=\"100000000\"", "NumOutput"},
        {"base", "Sink/Exit", "NumInput=\"1\" InPortWidth0=\"100000000\"", "InPortWidth0"},
        {"base", "Src/Sine", "PortWidth=\"100000000\" FHz=\"1\"", "PortWidth"},
        {"base", "Signal/Selector", "PortWidth=\"100000000\" OutputIndex=\"0\"", "PortWidth"},
        {"base", "Signal/Samplifier", "PortWidth=\"100000000\"", "PortWidth"},
        {"base", "Visual/BillboardText", "PortWidth=\"100000000\"", "PortWidth"},
        {"base", "Camera/Controller2", "NumInput=\"100000000\"", "NumInput"},
        {"base", "Kalman/ZeroDynamics", "Dimension=\"100000000\"", "Dimension"},
        {"base", "Adaptive/CablePendulum",
         "BallRadius=\"1\" BallDensity=\"2000\" CableDiameter=\"0.01\" CableDensity=\"1000\" "
         "CableLength=\"10\" CableModulus=\"1\" InternalPoints=\"100000000\"",
         "InternalPoints"},
        {"base", "Example/HydroCable",
         "Diameter=\"0.01\" Density=\"1000\" Length=\"10\" Modulus=\"1\" "
         "InternalPoints=\"100000000\"",
         "InternalPoints"},
        {"base", "System/ExternalLinkStandard", "inputPortNames=\"A\" Size_A=\"100000000\"",
         "Size_A"},
        // 4 x 2^29 overflows 32 bits.
        {"environment", "DeepSeaGravityWaves", sea + "NumberOfWaves4Multiplier=\"536870912\"",
         "NumberOfWaves4Multiplier"},
        {"environment", "DeepSeaGravityWaves",
         "Spectrum=\"Component\" DepthLayerThickness=\"50\" NumberOfWaves=\"100000000\"",
         "NumberOfWaves"},
        {"environment", "DeepSeaGravityWaves",
         sea + "GetWakeEffect=\"1\" NumberOfWakeObjects=\"100000000\" WakeObjectDiameter=\"1\" "
               "WakeObjectDiameterFull=\"1\" WakeObjectDiameterStart=\"2\" WakeObjectDepth=\"1\" "
               "WakeObjectDepthFull=\"1\" WakeObjectDepthStart=\"2\"",
         "NumberOfWakeObjects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.params);
        ModelTest test("huge_count");
        std::string error = "(no error)";
        try {
            test.Build(ModelXml("STEPSIZE=\"0.1\"", Lib(c.library, c.key, c.params)));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("Simobject <X>, Parameter <" + std::string(c.parameter) + ">: "),
                  std::string::npos)
            << error;
        EXPECT_TRUE(error.find("Must be at most") != std::string::npos ||
                    error.find("The port widths add up to") != std::string::npos)
            << error;
    }
}

} // namespace
