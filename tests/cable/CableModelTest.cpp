// Springs, cables and the virtual current run as whole models through the headless engine,
// with the base library loaded as a plug-in, against closed-form and independent answers.
#include "CExceptions.h"
#include "ModelTest.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kPi = 3.14159265358979323846;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// The fixed-step Heun solver with outputs every dt up to end.
std::string Heun(double step, double dt, double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(dt) + ":" + e + "," + e +
           "\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"" + std::to_string(step) +
           "\" FILEOUTPUT=\"objects:all\"";
}

// The spring's own example between fixed ends, and a mass hung from a fixed point on it:
// x - L0 = 0.5 cos(sqrt(k/m) t) along the spring.
TEST(LinearSpringModel, ForceExampleAndMassOnASpring) {
    ModelTest test("spring");
    const std::string objects =
        Lib("Cable/LinearSpring", "Fixed", "Stiffness=\"10\" RelaxedLength=\"4\"") +
        Lib("Cable/LinearSpring", "S", "Stiffness=\"8\" RelaxedLength=\"1\"") +
        Lib("Body/Mass", "M", "Mass=\"2\"");
    ASSERT_EQ(test.Run(ModelXml(Heun(1e-3, 0.25, 6.0), objects,
                                "<Connection Fixed.PosA=\"0,0,0\" Fixed.PosB=\"3,4,0\" "
                                "S.PosA=\"0,0,0\" S.PosB=\"M.Pos\" M.Force=\"S.ForceB\"/>",
                                "<InitialCondition M.Pos=\"1.5,0,0\" M.Vel=\"0,0,0\"/>")),
              CKvSim::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.rows.size(), 25u);
    const double expected[6] = {6, 8, 0, -6, -8, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.Column("Fixed", "ForceA_" + std::to_string(i)).back(), expected[i]);
        EXPECT_EQ(table.Column("Fixed", "ForceB_" + std::to_string(i)).back(), expected[3 + i]);
    }
    const auto x = table.Column("M", "Pos_0");
    const auto y = table.Column("M", "Pos_1");
    for (size_t r = 0; r < x.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        EXPECT_NEAR(x[r], 1.0 + 0.5 * std::cos(2.0 * table.times[r]), 1e-4);
        EXPECT_EQ(y[r], 0.0);
    }
}

const std::string kProbeLib = std::string(KORVO_ENVPROBE_DIR) + "/envprobe";

std::string Probe(const std::string& name, double z) {
    return "<Lib LibName=\"" + kProbeLib + "\" SimObject=\"EnvProbe\" Name=\"" + name +
           "\" Position=\"3,4," + std::to_string(z) + "\"/>";
}

std::string VirtualCurrentLib(const std::string& name, const std::string& extra) {
    return Lib("Adaptive/VirtualCurrent", name,
               "ProportionalGain=\"0.5\" IntegralGain=\"0.2\" DerivativeGain=\"0.3\" "
               "DerivativeTimeConstant=\"2\" " +
                   extra);
}

// The PID law on a constant error e from rest: C = Ki e t^2/2 + Kp e t + Kd e (1 - exp(-t/tau))
// until the integral passes S at ts = S/|e|; from then on I stays at S and C grows at
// Ki S + Kp e besides the filter's part. With a maximum, each component stops there.
double PidCurrent(double t, double e, double S) {
    const double Kp = 0.5, Ki = 0.2, Kd = 0.3, tau = 2.0;
    const double ts = S / std::fabs(e);
    const double tl = std::min(t, ts);
    double c = Ki * e * tl * tl / 2 + Kp * e * t + Kd * e * (1 - std::exp(-t / tau));
    if (t > ts)
        c += Ki * (e > 0 ? S : -S) * (t - ts);
    return c;
}

TEST(VirtualCurrentModel, ConstantErrorGivesTheClosedFormPidResponse) {
    ModelTest test("pid");
    const std::string objects = Lib("DefaultEnvironment", "Env", "Seadepth=\"100\"") +
                                VirtualCurrentLib("Free", "IntegralSaturation=\"100\" "
                                                          "DepthLayerThickness=\"10\"") +
                                VirtualCurrentLib("Sat", "IntegralSaturation=\"0.5\" "
                                                         "DepthLayerThickness=\"10\"") +
                                VirtualCurrentLib("Max", "IntegralSaturation=\"100\" "
                                                         "DepthLayerThickness=\"10\" "
                                                         "MaximumCurrent=\"0.5\"");
    ASSERT_EQ(test.Run(ModelXml(Heun(1e-3, 0.5, 10.0), objects,
                                "<Connection Free.PlanarError_L1=\"0.2,-0.1\" "
                                "Sat.PlanarError_L1=\"0.2,-0.1\" "
                                "Max.PlanarError_L1=\"0.2,-0.1\"/>")),
              CKvSim::kEnded);
    const auto table = test.Results();
    const auto freeX = table.Column("Free", "PlanarCurrent_L1_0");
    const auto freeY = table.Column("Free", "PlanarCurrent_L1_1");
    const auto satX = table.Column("Sat", "PlanarCurrent_L1_0");
    const auto satY = table.Column("Sat", "PlanarCurrent_L1_1");
    const auto maxX = table.Column("Max", "PlanarCurrent_L1_0");
    const auto maxY = table.Column("Max", "PlanarCurrent_L1_1");
    ASSERT_EQ(freeX.size(), 21u);
    for (size_t r = 0; r < freeX.size(); ++r) {
        const double t = table.times[r];
        SCOPED_TRACE(t);
        EXPECT_NEAR(freeX[r], PidCurrent(t, 0.2, 100), 1e-5);
        EXPECT_NEAR(freeY[r], PidCurrent(t, -0.1, 100), 1e-5);
        // The integral overshoots S by at most one step of e h: Ki e h (t - ts) <= 3e-4.
        EXPECT_NEAR(satX[r], PidCurrent(t, 0.2, 0.5), 4e-4);
        EXPECT_NEAR(satY[r], PidCurrent(t, -0.1, 0.5), 4e-4);
        // Clamped before each step: at most one step's growth above the bound.
        EXPECT_NEAR(maxX[r], std::min(PidCurrent(t, 0.2, 100), 0.5), 1e-3);
        EXPECT_NEAR(maxY[r], std::max(PidCurrent(t, -0.1, 100), -0.5), 1e-3);
    }
    EXPECT_GT(PidCurrent(10.0, 0.2, 100), 1.0); // the bound was reached
}

// Two layers at 5 m and 15 m holding (1, 0) and (0, 1), seen through the environment's
// fluid velocity at three depths, on top of its own constant current.
TEST(VirtualCurrentModel, EnvironmentFluidVelocityCarriesTheInterpolatedLayers) {
    ModelTest test("layers");
    const std::string objects =
        Lib("DefaultEnvironment", "Env", "Seadepth=\"100\" CurrentVelocity=\"0.1,0,0\"") +
        Lib("Adaptive/VirtualCurrent", "VC",
            "ProportionalGain=\"0\" IntegralGain=\"0\" DerivativeGain=\"0\" "
            "DerivativeTimeConstant=\"1\" IntegralSaturation=\"1\" "
            "DepthLayerThickness=\"5,15\"") +
        Probe("P2", 2.0) + Probe("P10", 10.0) + Probe("P20", 20.0);
    ASSERT_EQ(test.Run(ModelXml(Heun(0.1, 0.5, 1.0), objects,
                                "<Connection VC.PlanarError_L1=\"0,0\" "
                                "VC.PlanarError_L2=\"0,0\"/>",
                                "<InitialCondition VC.Current_L1=\"1,0\" "
                                "VC.Current_L2=\"0,1\"/>")),
              CKvSim::kEnded);
    const auto table = test.Results();
    struct Case {
        const char* probe;
        double v[3];
    };
    const Case cases[] = {{"P2", {1.1, 0, 0}}, {"P10", {0.6, 0.5, 0}}, {"P20", {0.1, 1, 0}}};
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(table.Column(c.probe, "FluidVelocity_" + std::to_string(i)).back(), c.v[i],
                        1e-12)
                << c.probe << " " << i;
    EXPECT_EQ(table.Column("VC", "PlanarCurrent_L2_1").back(), 1.0);
}

// Without a sea environment the lookup is logged and the ports still work.
TEST(VirtualCurrentModel, RunsWithoutAnEnvironment) {
    ModelTest test("noenv");
    ASSERT_EQ(test.Run(ModelXml(Heun(1e-3, 0.5, 1.0),
                                VirtualCurrentLib("VC", "IntegralSaturation=\"100\" "
                                                        "DepthLayerThickness=\"10\""),
                                "<Connection VC.PlanarError_L1=\"0.2,-0.1\"/>")),
              CKvSim::kEnded);
    EXPECT_NE(test.Log().find("Info:        The simobject <VC> tried to access a shared resource "
                              "CSeaEnvironment"),
              std::string::npos);
    EXPECT_NEAR(test.Results().Column("VC", "PlanarCurrent_L1_0").back(), PidCurrent(1.0, 0.2, 100),
                1e-5);
}

} // namespace
