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
              StepResult::kEnded);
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

constexpr double kG = 9.81;

// The cable's ports fed from fixed ends, nothing retracted.
std::string FixedEnds(const std::string& cable, const std::string& a, const std::string& b) {
    return "<Connection " + cable + ".PositionA=\"" + a + "\" " + cable + ".PositionB=\"" + b +
           "\" " + cable + ".VelocityA=\"0,0,0\" " + cable + ".VelocityB=\"0,0,0\" " + cable +
           ".RetractedLengthA=\"0\" " + cable + ".RetractedLengthB=\"0\" " + cable +
           ".RetractedSpeedA=\"0\" " + cable + ".RetractedSpeedB=\"0\"/>";
}

// The elastic catenary of a cable of unstretched length L, axial stiffness EA and weight q
// per unstretched metre [N/m], from A to B (span s, rise h upwards). Along the unstretched
// arc length u, with the tension (H, V0 + q u) (y up):
//     x(u) = H u / EA + H / q (asinh((V0 + q u) / H) - asinh(V0 / H))
//     y(u) = (V0 u + q u^2 / 2) / EA + (sqrt(H^2 + (V0 + q u)^2) - sqrt(H^2 + V0^2)) / q
struct ElasticCatenary {
    double L, EA, q, H, V0;

    ElasticCatenary(double L_, double EA_, double q_, double s, double h)
        : L(L_), EA(EA_), q(q_), H(q_ * L_), V0(-q_ * L_ / 2) {
        for (int it = 0; it < 100; ++it) {
            double f[2], J[2][2];
            Residual(s, h, H, V0, f);
            const double dH = 1e-7 * H, dV = 1e-7 * q * L;
            double fh[2], fv[2];
            Residual(s, h, H + dH, V0, fh);
            Residual(s, h, H, V0 + dV, fv);
            for (int i = 0; i < 2; ++i) {
                J[i][0] = (fh[i] - f[i]) / dH;
                J[i][1] = (fv[i] - f[i]) / dV;
            }
            const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
            const double stepH = (J[1][1] * f[0] - J[0][1] * f[1]) / det;
            const double stepV = (-J[1][0] * f[0] + J[0][0] * f[1]) / det;
            // Halve steps that would make H negative.
            double scale = 1.0;
            while (H - scale * stepH <= 0.0)
                scale /= 2;
            H -= scale * stepH;
            V0 -= scale * stepV;
            if (std::hypot(f[0], f[1]) < 1e-12 * L)
                break;
        }
    }
    double X(double u, double h_, double v0) const {
        return h_ * u / EA + h_ / q * (std::asinh((v0 + q * u) / h_) - std::asinh(v0 / h_));
    }
    double Y(double u, double h_, double v0) const {
        return (v0 * u + q * u * u / 2) / EA +
               (std::sqrt(h_ * h_ + (v0 + q * u) * (v0 + q * u)) - std::sqrt(h_ * h_ + v0 * v0)) /
                   q;
    }
    void Residual(double s, double h, double h_, double v0, double* f) const {
        f[0] = X(L, h_, v0) - s;
        f[1] = Y(L, h_, v0) - h;
    }
    double X(double u) const { return X(u, H, V0); }
    double Y(double u) const { return Y(u, H, V0); }
};

// A steel cable hanging in still water between two fixed ends 80 m apart at one depth,
// started on the straight line and settled by its damping and drag: its nodes lie on the
// elastic catenary of its submerged weight and the ends carry that weight.
TEST(CableModel, HangingCableSettlesOnTheElasticCatenary) {
    const double L = 100, d = 0.02, E = 1e9, rho = 1025;
    const int n = 19;
    const double At = 0.75 * d * d * kPi / 4, Ad = 0.9 * d * d * kPi / 4, w = At * 7900;
    const double q = kG * (w - rho * Ad);
    ModelTest test("hanging");
    const std::string objects =
        Lib("DefaultEnvironment", "Env", "Seadepth=\"1000\"") +
        Lib("Cable", "C",
            "cableLength=\"100\" numElements=\"19\" diameter=\"0.02\" E-modulus=\"1e9\"");
    ASSERT_EQ(
        test.Run(ModelXml(Heun(2e-3, 10.0, 400.0), objects, FixedEnds("C", "0,0,10", "80,0,10"))),
        StepResult::kEnded);
    const auto table = test.Results();
    const size_t last = table.rows.size() - 1;
    auto at = [&](const std::string& element) {
        return table.rows[last][table.ColumnIndex("C", element)];
    };
    const double weight = q * L;
    EXPECT_NEAR(at("ForceA_2") + at("ForceB_2"), weight, 0.005 * weight);
    EXPECT_NEAR(at("ForceA_0") + at("ForceB_0"), 0.0, 1e-3 * weight);

    const ElasticCatenary curve(L, At * E, q, 80.0, 0.0);
    double sag = 0.0;
    for (int i = 0; i < n; ++i)
        sag = std::max(sag, -curve.Y((i + 1) * L / (n + 1)));
    EXPECT_GT(sag, 20.0);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const double u = (i + 1) * L / (n + 1);
        const std::string node = "element" + std::to_string(i) + "_position_";
        EXPECT_NEAR(at(node + "0"), curve.X(u), 0.01 * sag);
        EXPECT_NEAR(at(node + "1"), 0.0, 1e-9);
        EXPECT_NEAR(at(node + "2"), 10.0 - curve.Y(u), 0.01 * sag);
        EXPECT_NEAR(at("element" + std::to_string(i) + "_velocity_2"), 0.0, 1e-3);
        // Symmetric about the middle of the span.
        const std::string mirror = "element" + std::to_string(n - 1 - i) + "_position_";
        EXPECT_NEAR(at(node + "2"), at(mirror + "2"), 1e-5);
        EXPECT_NEAR(at(node + "0"), 80.0 - at(mirror + "0"), 1e-5);
    }
}

// The times at which x crosses zero upwards, interpolated between rows.
std::vector<double> UpCrossings(const std::vector<double>& t, const std::vector<double>& x) {
    std::vector<double> out;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
            out.push_back(t[i - 1] + (t[i] - t[i - 1]) * (-x[i - 1]) / (x[i] - x[i - 1]));
    return out;
}

// A short stiff cable in the air with a heavy mass at its end, released at 0.05 rad: a
// pendulum of the cable's length.
TEST(CableModel, HeavyEndMassSwingsWithThePendulumPeriod) {
    const double L = 10, theta = 0.05;
    ModelTest test("pendulum");
    const std::string objects =
        Lib("DefaultEnvironment", "Env", "Seadepth=\"100\"") +
        Lib("Cable", "C", "cableLength=\"10\" numElements=\"4\" diameter=\"0.01\"") +
        Lib("Body/3DBody", "M", "Mass=\"1000\"");
    const std::string connections =
        "<Connection C.PositionA=\"0,0,-100\" C.VelocityA=\"0,0,0\" C.PositionB=\"M.Pos\" "
        "C.VelocityB=\"M.Vel\" C.RetractedLengthA=\"0\" C.RetractedLengthB=\"0\" "
        "C.RetractedSpeedA=\"0\" C.RetractedSpeedB=\"0\" M.Force=\"C.ForceB\"/>";
    const std::string initial = "<InitialCondition M.Pos=\"" + std::to_string(L * std::sin(theta)) +
                                ",0," + std::to_string(-100 + L * std::cos(theta)) +
                                "\" M.Vel=\"0,0,0\"/>";
    ASSERT_EQ(test.Run(ModelXml(Heun(2e-4, 0.01, 20.0), objects, connections, initial)),
              StepResult::kEnded);
    const auto table = test.Results();
    const auto up = UpCrossings(table.times, table.Column("M", "Pos_0"));
    ASSERT_GE(up.size(), 3u);
    const double period = (up.back() - up.front()) / (up.size() - 1);
    EXPECT_NEAR(period, 2 * kPi * std::sqrt(L / kG), 0.02 * 2 * kPi * std::sqrt(L / kG));
}

// Hauled in at end A at 12 m/s from t = 1 s to beyond the full length: the nodes are taken
// in one by one, and at the full length the haul-in stops short of it with one message.
TEST(CableModel, HaulInTakesNodesInAndStopsShortOfTheFullLength) {
    ModelTest test("haulin");
    const std::string objects =
        Lib("DefaultEnvironment", "Env", "Seadepth=\"1000\"") +
        Lib("Cable", "C", "cableLength=\"100\" numElements=\"9\" diameter=\"0.02\"") +
        Lib("Src/Ramp", "Winch",
            "StartValue=\"0\" StopValue=\"120\" StartTime=\"1\" StopTime=\"11\"");
    const std::string connections =
        "<Connection C.PositionA=\"0,0,10\" C.PositionB=\"50,0,10\" C.VelocityA=\"0,0,0\" "
        "C.VelocityB=\"0,0,0\" C.RetractedLengthA=\"Winch.Out\" C.RetractedSpeedA=\"Winch.OutDot\" "
        "C.RetractedLengthB=\"0\" C.RetractedSpeedB=\"0\"/>";
    ASSERT_EQ(test.Run(ModelXml(Heun(2e-4, 0.1, 13.0), objects, connections)), StepResult::kEnded);
    const auto table = test.Results();
    // Nodes within 1 mm of A.
    auto atA = [&](size_t row) {
        int count = 0;
        for (int i = 0; i < 9; ++i) {
            const std::string node = "element" + std::to_string(i) + "_position_";
            const double dx = table.rows[row][table.ColumnIndex("C", node + "0")];
            const double dz = table.rows[row][table.ColumnIndex("C", node + "2")] - 10.0;
            count += std::hypot(dx, dz) < 1e-3 ? 1 : 0;
        }
        return count;
    };
    struct Case {
        size_t row; // t = row / 10
        int atA;    // nodes taken in with the retracted length 12 (t - 1)
    };
    // 24 m: 2 in (the nearest count); 26 m: 3 counted, the third following the virtual end.
    const Case cases[] = {{0, 0}, {30, 2}, {32, 2}, {50, 4}, {120, 9}, {130, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(atA(c.row), c.atA) << "t = " << table.times[c.row];
    for (const auto& row : table.rows)
        for (double v : row)
            ASSERT_TRUE(std::isfinite(v));
    const std::string log = test.Log();
    const std::string info = "Simobject <C>: the retracted lengths reach the cable length";
    EXPECT_NE(log.find(info), std::string::npos);
    EXPECT_EQ(log.find(info), log.rfind(info));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The chain mooring example held still for 100 s: the line settles on the catenary with a
// touchdown point, whose suspended length Ls and parameter a follow from
//     Ls^2 = h^2 + 2 h a   and   span = (L - Ls) + a asinh(Ls / a),
// so that the fairlead carries H = q a horizontally and q Ls vertically, and the anchor
// the horizontal tension (the line lies still on the bed, without friction).
TEST(CableModel, ChainOnTheBedSettlesOnTheCatenaryWithTouchdown) {
    std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/chain_mooring.xml");
    xml = Replace(xml, "StartTime=\"20\"", "StartTime=\"1000\"");
    xml = Replace(xml, "Name=\"tEnd\" Value=\"60\"", "Name=\"tEnd\" Value=\"100\"");
    ModelTest test("chain");
    ASSERT_EQ(test.Run(xml), StepResult::kEnded);
    const auto table = test.Results();
    const double q = kG * (200 - 1025 * 0.0255), h = 45, span = 380, L = 400;
    double lo = 1, hi = 1000, Ls = 0;
    for (int i = 0; i < 200; ++i) {
        const double a = (lo + hi) / 2;
        Ls = std::sqrt(h * h + 2 * h * a);
        ((L - Ls) + a * std::asinh(Ls / a) < span ? lo : hi) = a;
    }
    const double H = q * lo, V = q * Ls;
    EXPECT_NEAR(table.Column("Line", "ForceB_2").back(), V, 0.02 * V);
    EXPECT_NEAR(table.Column("Line", "ForceB_0").back(), -H, 0.02 * H);
    EXPECT_NEAR(table.Column("Line", "ForceA_0").back(), H, 0.02 * H);
    EXPECT_GT(Ls, 60.0); // most of the line lies on the bed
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
              StepResult::kEnded);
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
              StepResult::kEnded);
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
              StepResult::kEnded);
    EXPECT_NE(test.Log().find("Info:        The simobject <VC> tried to access a shared resource "
                              "CSeaEnvironment"),
              std::string::npos);
    EXPECT_NEAR(test.Results().Column("VC", "PlanarCurrent_L1_0").back(), PidCurrent(1.0, 0.2, 100),
                1e-5);
}

} // namespace
