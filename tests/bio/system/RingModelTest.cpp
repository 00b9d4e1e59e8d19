// The flexible bottom ring in whole models: hung on its net connectors it holds its circle
// and depth, sinks at the terminal speed of its drag when the net carries less than its
// weight, keeps a square's corners, and takes up a current at the rate of its drag.
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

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
    bool Step() { return sim->PerformSingleStep() == CKvSim::kRunning; }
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
    EXPECT_EQ(CKvSim::kEnded, test.Run(xml));
    unsetenv("KORVO_SOLVER_WORKERS");
    const auto table = test.Results();
    for (int i : {0, 5, 11})
        EXPECT_NEAR(10.0, table.Column("Ring", "pos" + std::to_string(i) + "_2").back(), 0.3) << i;
}

} // namespace
