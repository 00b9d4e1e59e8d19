// The virtual current and controllers in whole models through the engine: the current as
// other objects see it through the sea environment (read by the environment tests' probe),
// the controller states against their closed forms, and the virtual spring closing a loop
// around a spring law built from base-library blocks.
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

std::string Probe(const std::string& name, const std::string& position) {
    return "<Lib LibName=\"" + std::string(KORVO_ENVPROBE_DIR) +
           "/envprobe\" SimObject=\"EnvProbe\" Name=\"" + name + "\" Position=\"" + position +
           "\"/>";
}

std::string Bio(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra +
           "/>";
}

std::string Base(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

const char* const kGains = "ProportionalGain=\"0.3\" IntegralGain=\"0.2\" "
                           "IntegralSaturation=\"100\" DerivativeGain=\"0.1\" "
                           "DerivativeTimeConstant=\"2\" ";

std::vector<double> Last(const ResultsTable& table, const std::string& object,
                         const std::string& port, int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i)
        values.push_back(table.Column(object, port + "_" + std::to_string(i)).back());
    return values;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Layers at 5 m and 15 m with speeds 0.5 and 1 m/s towards x and y, held by a zero error,
// beside a constant current of (0.2, 0.1, 0): the fluid velocity is their sum, with the
// layers interpolated by depth and the nearest one beyond the range.
TEST(VirtualCurrentInDirModel, CurrentAsTheEnvironmentGivesIt) {
    struct Probed {
        const char* name;
        const char* position;
        std::vector<double> velocity;
    };
    struct Case {
        const char* label;
        const char* depths;
        const char* connections;
        const char* initial;
        std::vector<Probed> probes;
        std::vector<std::vector<double>> planar;
    };
    const Case cases[] = {
        {"two layers",
         "5,15",
         "V.VerticalError_L1=\"0\" V.VerticalError_L2=\"0\" V.PlanarDirection_L1=\"0\" "
         "V.PlanarDirection_L2=\"1.5707963267948966\"",
         "V.Current_L1=\"0.5\" V.Current_L2=\"1\"",
         {{"Above", "0,0,2", {0.7, 0.1, 0}},
          {"First", "3,-4,5", {0.7, 0.1, 0}},
          {"Between", "0,0,10", {0.45, 0.6, 0}},
          {"Last", "0,0,15", {0.2, 1.1, 0}},
          {"Below", "1,1,40", {0.2, 1.1, 0}}},
         {{0.5, 0, 0.5}, {0, 1, 1}}},
        {"one layer",
         "10",
         "V.VerticalError_L1=\"0\" V.PlanarDirection_L1=\"3.141592653589793\"",
         "V.Current_L1=\"0.4\"",
         {{"Shallow", "0,0,1", {-0.2, 0.1, 0}}, {"Deep", "0,0,50", {-0.2, 0.1, 0}}},
         {{-0.4, 0, 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("virtual_current_field");
        std::string objects =
            Base("DefaultEnvironment", "Sea", "Seadepth=\"100\" CurrentVelocity=\"0.2,0.1,0\"") +
            Bio("Artificial/VirtualCurrentInDir", "V",
                std::string(kGains) + "DepthLayerThickness=\"" + c.depths + "\"");
        for (const Probed& p : c.probes)
            objects += Probe(p.name, p.position);
        ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" "
                                    "FILEOUTPUT=\"objects:all\"",
                                    objects, std::string("<Connection ") + c.connections + "/>",
                                    std::string("<InitialCondition ") + c.initial + "/>")),
                  3)
            << test.Log();
        const ResultsTable table = test.Results();
        for (const Probed& p : c.probes) {
            SCOPED_TRACE(p.name);
            ExpectNear(Last(table, p.name, "FluidVelocity", 3), p.velocity, 1e-12);
        }
        for (size_t i = 0; i < c.planar.size(); ++i)
            ExpectNear(Last(table, "V", "PlanarCurrent_L" + std::to_string(i + 1), 3), c.planar[i],
                       1e-12);
    }
}

// A constant error e = 0.5 into the PID states: D = e·(1 - exp(-t·k)), I = e·t and the law's
// integral Ki·e·t²/2 + Kp·e·t + Kd·e·(1 - exp(-t·k)), where k = 1/τ for the current and τ
// itself for the PID controller.
TEST(VirtualControllerModel, StatesForAConstantErrorFollowTheirClosedForm) {
    ModelTest test("virtual_pid_states");
    const std::string objects =
        Base("DefaultEnvironment", "Sea", "Seadepth=\"100\"") +
        Bio("Artificial/VirtualCurrentInDir", "V",
            std::string(kGains) + "DepthLayerThickness=\"10\" MaximumCurrentRelative=\"1\"") +
        Bio("Artificial/VirtualPID", "P", kGains);
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.5:3,3\" STEPSIZE=\"0.01\" "
                                "FILEOUTPUT=\"objects:states\"",
                                objects,
                                "<Connection V.VerticalError_L1=\"0.5\" V.PlanarDirection_L1=\"0\" "
                                "V.PlanarVelocity_L1=\"1e6\" P.InError=\"0.5\"/>")),
              3)
        << test.Log();
    const ResultsTable table = test.Results();
    const double e = 0.5, Kp = 0.3, Ki = 0.2, Kd = 0.1;
    struct Object {
        const char* name;
        const char* filter;
        const char* integral;
        const char* output;
        double k;
    };
    for (const Object& o :
         {Object{"V", "ErrorDerivative_L1", "IntegralError_L1", "Current_L1", 0.5},
          Object{"P", "adDerivate", "adIntegral", "adOut", 2.0}}) {
        SCOPED_TRACE(o.name);
        const auto D = table.Column(o.name, std::string(o.filter) + "_0");
        const auto I = table.Column(o.name, std::string(o.integral) + "_0");
        const auto C = table.Column(o.name, std::string(o.output) + "_0");
        ASSERT_EQ(table.times.size(), 7u);
        for (size_t r = 0; r < table.times.size(); ++r) {
            const double t = table.times[r];
            const double filter = e * (1 - std::exp(-t * o.k));
            EXPECT_NEAR(D[r], filter, 1e-7) << t;
            EXPECT_NEAR(I[r], e * t, 1e-7) << t;
            EXPECT_NEAR(C[r], Ki * e * t * t / 2 + Kp * e * t + Kd * filter, 1e-7) << t;
        }
    }
}

// The spring law tension = 1000 N/m · (|A' - B| - 10 m) closes the loop, with A = 0 and
// B = (10, 0, 0): A' = (-L, 0, 0), so the tension is 1000·L and a target of 100 N asks for
// L = 0.1 m. "InitialPosA" is A' of the initial length, which the law reads before the
// first evaluation has moved A. With "NoCompress" the line does not shorten below "InitialLength".
TEST(VirtualSpringModel, LengthDrivesTheTensionToTheTarget) {
    struct Case {
        const char* label;
        const char* extra;
        double initial; // L [m]
        double final;   // L [m]
        double tolerance;
    };
    const Case cases[] = {
        {"lengthens", "", 0.0, 0.1, 1e-6},
        {"shortens", "", 0.2, 0.1, 1e-6},
        {"target at the minimum tension", "MinimumTension=\"100\"", 0.2, 0.2, 1e-12},
        {"no compression below the initial length", "NoCompress=\"1\" InitialLength=\"10.3\"", 0.2,
         0.2, 1e-12},
        // It shortens until |A' - B| = 10.15 m, overshooting by one step at most.
        {"no compression, stopping on the way", "NoCompress=\"1\" InitialLength=\"10.15\"", 0.2,
         0.15, 3e-3},
        {"compression allowed above the initial length", "NoCompress=\"1\" InitialLength=\"10\"",
         0.2, 0.1, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("virtual_spring_loop");
        const std::string objects =
            Bio("Artificial/VirtualSpring", "Spring",
                std::string("ProportionalGain=\"0.005\" IntegralGain=\"0\" "
                            "IntegralSaturation=\"1\" DerivativeGain=\"0\" "
                            "DerivativeTimeConstant=\"1\" InitialTime=\"0\" ") +
                    c.extra + " InitialPosA=\"" + std::to_string(-c.initial) + ",0,0\"") +
            Base("Math/Sum", "Stretch", "NumInput=\"2\" PortWidth=\"3\"") +
            Base("Math/VectorNorm", "Length", "PortWidth=\"3\"") +
            Base("Math/Bias", "Extension", "Bias=\"-10\"") +
            Base("Math/Gain", "Law", "Gain=\"1000\"");
        std::string connections =
            "<Connection Spring.PositionA=\"0,0,0\" Spring.PositionB=\"10,0,0\" "
            "Spring.TargetTension=\"100\" Spring.ActualTension=\"Law.Out\" "
            "Stretch.In1=\"Spring.adPosA\" Stretch.In2=\"-10,0,0\" Length.In=\"Stretch.Out\" "
            "Extension.In=\"Length.Out\" Law.In=\"Extension.Out\"";
        if (std::string(c.extra).find("NoCompress") != std::string::npos)
            connections += " Spring.InAdPosA=\"Spring.adPosA\" Spring.InAdPosB=\"10,0,0\"";
        ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:1:4,4\" STEPSIZE=\"0.01\" "
                                    "FILEOUTPUT=\"union(object.Spring:states,object.Law:ports)\"",
                                    objects, connections + "/>",
                                    "<InitialCondition Spring.adLength=\"" +
                                        std::to_string(c.initial) + "\"/>")),
                  3)
            << test.Log();
        const ResultsTable table = test.Results();
        EXPECT_NEAR(table.Column("Spring", "adLength_0").back(), c.final, c.tolerance);
        EXPECT_NEAR(table.Column("Law", "Out_0").back(), 1000 * c.final, 1000 * c.tolerance);
    }
}

} // namespace
