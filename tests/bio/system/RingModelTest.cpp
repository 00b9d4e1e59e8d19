// The flexible bottom ring in whole models: hung on its net connectors it holds its circle
// and depth, sinks at the terminal speed of its drag when the net carries less than its
// weight, keeps a square's corners, and takes up a current at the rate of its drag; and the
// model's own conventions: the centripetal sign of the joint rows, the circle's straight
// joints, buoyancy against the still-water level and fluid force only with connectors.
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kRho = 1025.0, kG = 9.81;
const int kN = 16;
const double kLength = 2 * M_PI * 5, kLe = kLength / kN, kR = 0.1, kWeight = 20;
const double kMass = kWeight * kLe;
// Weight less a tenth of the displaced water ("BouyancyFactor" 0.1), fully submerged.
const double kNetWeight = kG * (kWeight * kLe - 0.1 * kRho * M_PI * kR * kR * kLe);

std::string Num(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

std::string Ring(const std::string& extra, int elements = kN) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"System/FlexibleBottomRing\" Name=\"R\" "
           "Length=\"" +
           Num(kLength) + "\" numElements=\"" + std::to_string(elements) +
           "\" AlphaN=\"5\" BetaN=\"10\" EpsilonN=\"1e-4\" AlphaM=\"5\" "
           "BetaM=\"10\" EpsilonM=\"1e-3\" AlphaT=\"5\" BetaT=\"10\" EpsilonT=\"1e-3\" "
           "Radius=\"0.1\" CentrePosInit=\"0,0,10\" " +
           extra + "/>";
}

std::string Sea(const std::string& current = "0,0,0") {
    return "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\" "
           "CurrentVelocity=\"" +
           current + "\"/>";
}

// Every element's net connector pulling up with the same force.
std::string NetForces(double up) {
    std::string text = "<Connection";
    for (int c = 1; c <= kN; ++c)
        text += " R.NetForce" + std::to_string(c) + "=\"0,0," + Num(-up) + "\"";
    return text + "/>";
}

std::string Integration(double end) {
    return "TOUTPUT=\"0,0:1:" + Num(end) + "," + Num(end) +
           "\" STEPSIZE=\"0.005\" INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"object.R:states\"";
}

struct RingRun {
    RingRun(ModelTest& test, const std::string& xml) : sim(test.Build(xml)) {}
    const double* X() const { return sim->GetIntegrator()->GetStates(); }
    Eigen::Vector3d Pos(int i) const { return Eigen::Map<const Eigen::Vector3d>(X() + 13 * i); }
    Eigen::Vector3d Vel(int i) const { return Eigen::Map<const Eigen::Vector3d>(X() + 13 * i + 3); }
    bool Step() { return sim->PerformSingleStep() == StepResult::kRunning; }
    double Time() { return sim->GetTime(); }
    // Largest and smallest distance of an element centre from the vertical axis, and the
    // mean depth and sink rate.
    void Measure(double& lo, double& hi, double& depth, double& rate) const {
        lo = 1e300;
        hi = -1e300;
        depth = rate = 0;
        for (int i = 0; i < kN; ++i) {
            const double r = Pos(i).head<2>().norm();
            lo = std::min(lo, r);
            hi = std::max(hi, r);
            depth += Pos(i).z() / kN;
            rate += Vel(i).z() / kN;
        }
    }
    std::unique_ptr<CKvSim> sim;
};

// Carried by its net, the ring keeps its depth from the start and, once its joints have
// taken out the mismatch of tangent elements on the circle, its radius: the elements'
// centres then lie on the circle inscribed in the polygon of the element length.
// Without fluid drag, which the model takes component by component in the world frame and
// so would ovalise the contracting ring a little.
TEST(BottomRingModel, HungByItsNetItHoldsItsCircleAndDepth) {
    ModelTest test("ring_hung");
    RingRun run(test, ModelXml(Integration(8.0),
                               Sea() + Ring("Weight=\"20\" NumNetConnectors=\"16\" "
                                            "Cd_normal=\"0\" Cd_tangential=\"0\""),
                               NetForces(kNetWeight)));
    double settledLo = 0, settledHi = 0;
    while (run.Step()) {
        double lo, hi, depth, rate;
        run.Measure(lo, hi, depth, rate);
        ASSERT_NEAR(10.0, depth, 1e-6) << run.Time();
        EXPECT_LT(hi - lo, 1e-6) << run.Time(); // circular by symmetry
        if (run.Time() < 4.0) {
            settledLo = lo;
            settledHi = hi;
            continue;
        }
        EXPECT_NEAR(settledLo, lo, 1e-6) << run.Time();
        EXPECT_NEAR(settledHi, hi, 1e-6) << run.Time();
    }
    EXPECT_NEAR(kLe / 2 / std::tan(M_PI / kN), settledLo, 1e-3);
}

// 50 N less per element: the ring sinks until the drag across its elements carries the
// difference, rho r Le Cd v^2 = 50 N.
TEST(BottomRingModel, SinksAtTheTerminalSpeedOfItsDrag) {
    ModelTest test("ring_sinking");
    RingRun run(test,
                ModelXml(Integration(4.0), Sea() + Ring("Weight=\"20\" NumNetConnectors=\"16\""),
                         NetForces(kNetWeight - 50)));
    while (run.Step()) {
    }
    double lo, hi, depth, rate;
    run.Measure(lo, hi, depth, rate);
    EXPECT_NEAR(std::sqrt(50 / (kRho * kR * kLe * 1.2)), rate, 1e-3);
    EXPECT_LT(hi - lo, 1e-6);
    EXPECT_GT(depth, 11.0);
}

// A neutral square: built from its own initial conditions its corners stay; given the same
// states by the model it has no reference corners and the joints pull it towards straight.
TEST(BottomRingModel, ASquareKeepsItsCornersThroughItsReferenceRotations) {
    const std::string neutral = "Weight=\"" + Num(0.1 * kRho * M_PI * kR * kR) + "\" Shape=\"1\"";
    std::vector<double> start;
    double cornerMove[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        ModelTest test("ring_square");
        std::string initial;
        if (k == 1) {
            for (int i = 0; i < 8; ++i) {
                const std::string n = std::to_string(i);
                auto values = [&](int first, int count) {
                    std::string t;
                    for (int j = 0; j < count; ++j)
                        t += (j ? "," : "") + Num(start[size_t(13 * i + first + j)]);
                    return t;
                };
                initial += "<InitialCondition R.pos" + n + "=\"" + values(0, 3) + "\" R.vel" + n +
                           "=\"" + values(3, 3) + "\" R.theta" + n + "=\"" + values(6, 4) +
                           "\" R.omega" + n + "=\"" + values(10, 3) + "\"/>";
            }
        }
        RingRun run(test, ModelXml(Integration(2.0), Sea() + Ring(neutral, 8), "", initial));
        if (k == 0)
            start.assign(run.X(), run.X() + 13 * 8);
        const Eigen::Vector3d first = run.Pos(0);
        while (run.Step()) {
        }
        cornerMove[k] = (run.Pos(0) - first).norm();
    }
    EXPECT_LT(cornerMove[0], 1e-9);
    EXPECT_GT(cornerMove[1], 1e-3);
}

// In a current the ring takes up speed at the rate its Morison drag gives its mass: the
// joint forces are internal, so the mean acceleration along the current is the total drag
// over the total mass.
TEST(BottomRingModel, TakesUpACurrentAtTheRateOfItsDrag) {
    ModelTest test("ring_current");
    RingRun run(test, ModelXml(Integration(1.0),
                               Sea("0.5,0,0") + Ring("Weight=\"20\" NumNetConnectors=\"16\""),
                               NetForces(0.0)));
    ModelStructure* model = run.sim->GetModelStructure();
    std::vector<double> x(run.X(), run.X() + model->GetNumStates()), dx(x.size());
    model->OdeFcn(0.0, x.data(), dx.data(), true);
    double drag = 0, rate = 0;
    for (int i = 0; i < kN; ++i) {
        const double phi = 2 * M_PI * i / kN;
        const Eigen::Vector3d t(-std::sin(phi), std::cos(phi), 0), u(0.5, 0, 0);
        const Eigen::Vector3d ua = t.dot(u) * t, un = u - ua;
        drag += kRho * M_PI * kR * kLe * 0.01 * std::abs(ua.x()) * ua.x() +
                kRho * kR * kLe * 1.2 * std::abs(un.x()) * un.x();
        rate += dx[size_t(13 * i + 3)];
    }
    EXPECT_NEAR(drag / (kN * kMass), rate / kN, 1e-9);
    EXPECT_GT(rate, 0.0);
}

// Input states of every element: centres p, orientations q, velocities v and angular
// velocities w.
std::string States(const std::vector<Eigen::Vector3d>& p, const std::vector<Eigen::Quaterniond>& q,
                   const std::vector<Eigen::Vector3d>& v, const std::vector<Eigen::Vector3d>& w) {
    auto list = [](std::initializer_list<double> values) {
        std::string t;
        for (double x : values)
            t += (t.empty() ? "" : ",") + Num(x);
        return t;
    };
    std::string xml = "<InitialCondition";
    for (size_t i = 0; i < p.size(); ++i) {
        const std::string n = std::to_string(i);
        xml += " R.pos" + n + "=\"" + list({p[i].x(), p[i].y(), p[i].z()}) + "\" R.vel" + n +
               "=\"" + list({v[i].x(), v[i].y(), v[i].z()}) + "\" R.theta" + n + "=\"" +
               list({q[i].w(), q[i].x(), q[i].y(), q[i].z()}) + "\" R.omega" + n + "=\"" +
               list({w[i].x(), w[i].y(), w[i].z()}) + "\"";
    }
    return xml + "/>";
}

// Element i of a circle of centre radius rc about c, at the angle 2 pi i / n from +x
// towards +y, its axis along the circle towards increasing i: the ring's own circle for
// rc = Length / 2 pi, a closed polygon for rc = Le / (2 tan(pi / n)).
void Circle(double rc, const Eigen::Vector3d& c, std::vector<Eigen::Vector3d>& p,
            std::vector<Eigen::Quaterniond>& q) {
    const Eigen::Quaterniond toY(1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0, 0); // z onto +y
    for (int i = 0; i < kN; ++i) {
        const double phi = 2 * M_PI * i / kN;
        p.push_back(c + rc * Eigen::Vector3d(std::cos(phi), std::sin(phi), 0));
        q.push_back(Eigen::Quaterniond(std::cos(phi / 2), 0, 0, std::sin(phi / 2)) * toY);
    }
}

const std::vector<Eigen::Vector3d> kAtRest(kN, Eigen::Vector3d::Zero());
// Weight and buoyancy cancel under water.
const std::string kNeutral = "Weight=\"" + Num(0.1 * kRho * M_PI * kR * kR) + "\"";

// A closed ring spun about its axis like a rigid body. The force rows take the centripetal
// terms with a minus sign, so the joints push the centres outward at Omega^2 R, where a
// rigid rotation would need them pulled inward at that rate. The hoop compression N that
// does it gives the joints' compliance its share: with m a = 2 N sin(pi / n) and the force
// rows' C'' = centripetal + EpsilonN N, a = Omega^2 R / (1 + EpsilonN m / (4 sin^2(pi / n))).
TEST(BottomRingModel, SpunAboutItsAxisItsJointsPushTheCentresOutward) {
    const double omega = 0.5, rp = kLe / 2 / std::tan(M_PI / kN);
    const Eigen::Vector3d c(0, 0, 10), spin(0, 0, omega);
    std::vector<Eigen::Vector3d> p, v;
    std::vector<Eigen::Quaterniond> q;
    Circle(rp, c, p, q);
    for (const Eigen::Vector3d& at : p)
        v.push_back(spin.cross(at - c));
    ModelTest test("ring_spin");
    RingRun run(test, ModelXml(Integration(1.0), Sea() + Ring(kNeutral), "",
                               States(p, q, v, std::vector<Eigen::Vector3d>(kN, spin))));
    ModelStructure* model = run.sim->GetModelStructure();
    std::vector<double> x(run.X(), run.X() + model->GetNumStates()), dx(x.size());
    model->OdeFcn(0.0, x.data(), dx.data(), true);
    const double m = 0.1 * kRho * M_PI * kR * kR * kLe, s = std::sin(M_PI / kN);
    const double outward = omega * omega * rp / (1 + 1e-4 * m / (4 * s * s));
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        const Eigen::Vector3d a(&dx[size_t(13 * i + 3)]), radial = (p[size_t(i)] - c).normalized();
        EXPECT_NEAR(outward, a.dot(radial), 1e-6 * outward);
        EXPECT_NEAR(0.0, (a - a.dot(radial) * radial).norm(), 1e-6 * outward);
    }
}

// A circle's joints rest straight: it ignores the relative rotations it starts with, so a
// circle from the ring's own set-up moves exactly as the same circle given as input states,
// here pulled out of shape by one connector.
TEST(BottomRingModel, ACircleMovesAlikeFromItsOwnSetUpAndFromInputStates) {
    std::vector<Eigen::Vector3d> p;
    std::vector<Eigen::Quaterniond> q;
    Circle(kLength / (2 * M_PI), {0, 0, 10}, p, q);
    const std::string pull = "<Connection R.NetForce1=\"50,20,10\"/>";
    std::vector<std::vector<double>> finals;
    for (const bool given : {false, true}) {
        ModelTest test("ring_circle");
        RingRun run(test,
                    ModelXml(Integration(1.0), Sea() + Ring(kNeutral + " NumNetConnectors=\"1\""),
                             pull, given ? States(p, q, kAtRest, kAtRest) : ""));
        while (run.Step()) {
        }
        finals.emplace_back(run.X(), run.X() + 13 * kN);
    }
    EXPECT_GT((Eigen::Vector3d(&finals[0][0]) - p[0]).norm(), 0.01);
    for (size_t k = 0; k < finals[0].size(); ++k)
        EXPECT_NEAR(finals[0][k], finals[1][k], 1e-9) << "state " << k;
}

// A ring whose weight is the buoyancy of half its section floats with its centre line at
// the still-water level. Its buoyancy is taken against that level, and without connectors
// it feels no fluid force, so a regular wave leaves it at rest; with connectors on (their
// forces zero) the wave's flow moves it.
TEST(BottomRingModel, AWaveMovesAFloatingRingOnlyThroughItsConnectorsFluidForce) {
    const std::string wave =
        "<Lib LibName=\"environment\" SimObject=\"DeepSeaGravityWaves\" Name=\"Sea\" "
        "Spectrum=\"Component\" NumberOfWaves=\"1\" WaveFrequency=\"0.8\" "
        "WaveAmplitude=\"0.3\" WaveDirection=\"0\" PhaseAngle=\"0\" DepthLayerThickness=\"100\"/>";
    std::vector<Eigen::Vector3d> p;
    std::vector<Eigen::Quaterniond> q;
    Circle(kLe / 2 / std::tan(M_PI / kN), Eigen::Vector3d::Zero(), p, q);
    const std::string floating = "Weight=\"" + Num(0.1 * kRho * M_PI * kR * kR / 2) + "\"";
    for (const bool connectors : {false, true}) {
        SCOPED_TRACE(connectors ? "connectors on" : "connectors off");
        ModelTest test("ring_wave");
        RingRun run(
            test,
            ModelXml(Integration(2.0),
                     wave + Ring(floating + (connectors ? " NumChainConnectors=\"4\"" : "")),
                     connectors ? "<Connection R.ChainForce1=\"0,0,0\" R.ChainForce2=\"0,0,0\" "
                                  "R.ChainForce3=\"0,0,0\" R.ChainForce4=\"0,0,0\"/>"
                                : "",
                     States(p, q, kAtRest, kAtRest)));
        double moved = 0.0;
        while (run.Step())
            for (int i = 0; i < kN; ++i)
                moved = std::max(moved, (run.Pos(i) - p[size_t(i)]).norm());
        if (connectors)
            EXPECT_GT(moved, 1e-3);
        else
            EXPECT_LT(moved, 1e-9);
    }
}

} // namespace

namespace {

// The cage example, cut to its first second: the ring hangs 10 m down on its net lines.
TEST(BottomRingModel, ExampleCage) {
    setenv("KORVO_SOLVER_WORKERS", "0", 1);
    std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/bio/cage_bottom_ring.xml");
    const std::string span = "TOUTPUT=\"0,0:0.2:60,60\"";
    ASSERT_NE(std::string::npos, xml.find(span));
    xml.replace(xml.find(span), span.size(), "TOUTPUT=\"0,0:0.2:1,1\"");
    ModelTest test("ring_example");
    EXPECT_EQ(StepResult::kEnded, test.Run(xml));
    unsetenv("KORVO_SOLVER_WORKERS");
    const auto table = test.Results();
    for (int i : {0, 5, 11})
        EXPECT_NEAR(10.0, table.Column("Ring", "pos" + std::to_string(i) + "_2").back(), 0.3) << i;
}

} // namespace
