// The net cage's dynamics on small generated cages: the stabilised bar and link elements,
// node loads, the winch, the bottom ring and its links, and the system of accelerations.
#include "CDefaultEnvironment.h"
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "CageLab.h"
#include "FishTestSupport.h"
#include "IStateUpdater.h"
#include "TestCreator.h"
#include "TestSupport.h"

#include <Eigen/LU>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using fishtest::CageGeometry;
using fishtest::CageParameters;
using fishtest::EvaluatedCage;
typedef Eigen::Vector3d V3;
typedef Eigen::Matrix3d M3;

namespace {

const double kTwineWeight = (1125.0 - 1025.0) * 9.81 * 0.0025; // [N] per m^2 of twine area

TEST(NetElements, BarsAndLinks) {
    Fish::FishCage cage;
    cage.Dynamics.Tau = 2.0;
    const V3 nA(0, 0, 1), nB(0, 1, 0), zero = V3::Zero();
    const double m = 3.0;
    // At rest length with no relative motion: no force, the full block.
    auto bar = cage.Dynamics.NetBarElement(V3(1, 0, 0), zero, zero, zero, nA, nB, 1.0, 0.0, m);
    EXPECT_NEAR(bar.F.norm(), 0.0, 1e-12);
    M3 expected = m * V3(1, 0, 0) * V3(1, 0, 0).transpose() +
                  0.001 * m * (nA * nA.transpose() + nB * nB.transpose());
    EXPECT_NEAR((bar.K - expected).norm(), 0.0, 1e-12);
    // Compressed and closing at 0.1 m/s: the rate term only.
    bar =
        cage.Dynamics.NetBarElement(V3(0.8, 0, 0), zero, V3(-0.1, 0, 0), zero, nA, nB, 1.0, 0.0, m);
    EXPECT_NEAR(bar.F.x(), m * 2 * 2.0 * -0.1, 1e-9);
    // A link stretched 0.1 m pulls with m tau^2 0.1; a slack one does nothing.
    auto link = cage.Dynamics.TensionLink(V3(1.1, 0, 0), zero, zero, zero, nA, nA, 1.0, 0.0, m);
    EXPECT_NEAR(link.F.x(), m * 4.0 * 0.1, 1e-12);
    link = cage.Dynamics.TensionLink(V3(0.9, 0, 0), zero, V3(1, 2, 3), zero, nA, nA, 1.0, 0.0, m);
    EXPECT_EQ(link.F.norm(), 0.0);
    EXPECT_EQ(link.K.norm(), 0.0);
}

TEST(NetElements, StabilisedLinkRelaxesCriticallyDamped) {
    // One free node of 1 kg on one link of coefficient 10^4 kg, stepped as the cage does:
    // (m + K) a = -F, velocity then position by the new velocity.
    Fish::FishCage cage;
    cage.Dynamics.Tau = 2.0;
    const double h = 0.004, s0 = 0.1, tau = cage.Dynamics.Tau; // tau h = 0.008
    const V3 n(0, 0, 1), anchor = V3::Zero();
    V3 p(1.0 + s0, 0, 0), v = V3::Zero();
    double t = 0;
    for (double check : {0.25, 0.5, 1.0, 2.0}) {
        while (t < check - 1e-12) {
            const auto link =
                cage.Dynamics.TensionLink(p, anchor, v, V3::Zero(), n, n, 1.0, 0.0, 1e4);
            const V3 a = (M3::Identity() + link.K).lu().solve(-link.F);
            v += h * a;
            p += h * v;
            t += h;
        }
        const double exact = (s0 + tau * s0 * t) * std::exp(-tau * t);
        EXPECT_NEAR(p.norm() - 1.0, exact, 0.02 * s0) << t;
    }
}

TEST(NetLoads, NodeDragAgainstItsMotion) {
    const CageGeometry g;
    EvaluatedCage c(CageParameters(g));
    const int node = g.columns + 2; // a wall node
    const double A = c.cage.Geometry.NodeArea[node];
    const auto& n = c.cage.Geometry.NodeNormals[node];
    // Moving along its normal at 1 m/s in still water: Re = 3333, C_0 = 0.383 for the
    // default net, about 785 N per m^2 of twine, all drag.
    const auto load = [&](double speed) {
        for (int k = 0; k < 3; ++k)
            c.Velocity(node)[k] = speed * n[k];
        c.Evaluate();
        return std::array<double, 3>{c.cage.Dynamics.NetLoadSums[0], c.cage.Dynamics.NetLoadSums[1],
                                     c.cage.Dynamics.NetLoadSums[2]};
    };
    const auto one = load(1.0);
    EXPECT_NEAR(one[2], 785.0 * A, 0.003 * 785.0 * A);
    EXPECT_NEAR(one[0], one[2], 1e-9 * one[2]);
    EXPECT_NEAR(one[1], 0.0, 1e-9 * one[2]);
    // Outside the clamped Reynolds numbers the coefficient is that of the bound: the force
    // grows with the speed squared.
    EXPECT_NEAR(load(0.002)[2] / load(0.001)[2], 4.0, 1e-9);
    EXPECT_NEAR(load(40.0)[2] / load(20.0)[2], 4.0, 1e-9);
}

TEST(NetLoads, CurrentReducedOnTheDownstreamSideOnly) {
    const CageGeometry g;
    basetest::TestCreator seaCreator("Sea", {{"Seadepth", "50"}, {"CurrentVelocity", "0.2,0,0"}});
    CDefaultEnvironment sea("Sea", &seaCreator);
    EvaluatedCage c(
        CageParameters(g, {{"VelocityReductionFactor", "1"}, {"InputCD", "0.5,1e8,1e8"}}));
    c.cage.SetEnvironment(&sea);
    c.Evaluate();
    const int downstream = g.columns, upstream = g.columns + g.columns / 2; // ring 1
    const auto hydro = [&](int i) {
        V3 F = c.Forces().segment<3>(3 * i);
        F.z() -= kTwineWeight * c.cage.Geometry.NodeArea[i];
        return F;
    };
    const double reduction = 0.25 * 1.75 / (2 * 0.75 * 0.75); // of the default solidity
    EXPECT_NEAR(c.cage.Dynamics.VelocityReductionCoefficient, reduction, 1e-12);
    const V3 down = hydro(downstream), up = hydro(upstream);
    EXPECT_GT(up.x(), 0.0);
    EXPECT_NEAR(down.norm() / up.norm(), (1 - reduction) * (1 - reduction), 1e-9);
}

TEST(NetConnections, WinchPaysOutTheTopConnections) {
    const CageGeometry g;
    EvaluatedCage c(CageParameters(g, {{"TopConnectionLength", "-5"}}));
    c.Set("WinchLength", {2.0});
    c.Set("WinchSpeed", {0.5});
    c.Set("WinchTime", {10.0});
    const double m = c.cage.Dynamics.NetStiffnessFactor, tau = c.cage.Dynamics.Tau;
    const int top = 0;
    struct Case {
        double t, stretch, uRef;
    };
    const Case cases[] = {{5, 0, 0}, {12, 1, -0.5}, {14, 2, -0.5}, {16, 2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.t);
        c.Evaluate(k.t);
        const double pull = kTwineWeight * c.cage.Geometry.NodeArea[top] - c.Forces()[3 * top + 2];
        const double expected = k.stretch > 0 ? m * tau * (tau * k.stretch - 2 * k.uRef) : 0.0;
        EXPECT_NEAR(pull, expected, 1e-6 * (1 + expected));
    }
}

TEST(NetDerivatives, RigidHeldFlexibleOneStepAheadChainsFall) {
    const CageGeometry g;
    // Rigid: net and ring held, the chain point masses fall under gravity.
    EvaluatedCage rigid(
        CageParameters(g, {{"ExternalChain", "1"}, {"ExternalChainLength", "100"}})); // slack
    rigid.Velocity(3)[0] = 0.5;
    rigid.Evaluate();
    for (int k = 0; k < 3 * g.NodeCount(); ++k) {
        EXPECT_EQ(rigid.dX[rigid.cage.Geometry.NetPositionIndex + k], 0.0);
        EXPECT_EQ(rigid.dX[rigid.cage.Geometry.NetVelocityIndex + k], 0.0);
    }
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(rigid.dX[rigid.cage.Ring.StateIndex + k], 0.0);
    EXPECT_NEAR(rigid.dX[rigid.cage.Ring.RingStateVelIndex + 2], 9.81 / 2, 1e-9); // m = m_a

    // Flexible: one step of acceleration ahead with a fixed step, plain velocities without.
    for (double step : {0.01, 0.0}) {
        SCOPED_TRACE(step);
        EvaluatedCage c(CageParameters(g, {{"RigidCage", "0"}, {"Tau", "10"}}), step);
        c.Velocity(5)[1] = 0.3;
        c.Evaluate();
        for (int k = 0; k < 3 * g.NodeCount(); ++k)
            EXPECT_NEAR(c.dX[c.cage.Geometry.NetPositionIndex + k],
                        c.X[c.cage.Geometry.NetVelocityIndex + k] +
                            step * c.dX[c.cage.Geometry.NetVelocityIndex + k],
                        1e-12);
        EXPECT_GT(c.dX[c.cage.Geometry.NetVelocityIndex + 3 * 10 + 2], 0.0); // the net sinks
    }
}

TEST(BottomRing, LoadsAndOrientation) {
    const CageGeometry g;
    EvaluatedCage c(CageParameters(g, {{"BottomRingSubmergedWeight", "300"}}));
    auto& ring = c.cage.Ring;
    double loads[6], mass[36];
    ring.ComputeLoads(loads, mass, 0.0, c.X.data());
    EXPECT_NEAR(loads[2], 9.81 * 300, 1e-9);
    for (int k : {0, 1, 3, 4, 5})
        EXPECT_EQ(loads[k], 0.0);
    // Spinning about its axis: drag and damping of the axial spin only.
    ring.AngularVelocity[2] = 0.5;
    ring.ComputeLoads(loads, mass, 0.0, c.X.data());
    const double R = ring.MajorRadius, r = ring.MinorRadius;
    EXPECT_NEAR(loads[5], -(1025.0 / 4 * R * R * R * r * 0.1 * 0.25 + 3e-4 * R * R * r * 0.5),
                1e-9 * std::abs(loads[5]));
    EXPECT_NEAR(loads[3], 0.0, 1e-12);

    // The step-consistent orientation: none without rotation, and |q| held at 1 over a long
    // spin.
    double dX[13 + 64] = {};
    ring.StateIndex = 0;
    ring.AngularVelocity[2] = 0.0;
    const double still[6] = {0, 0, 0, 0, 0, 0};
    ring.StateDerivative(still, dX);
    for (int k = 3; k < 7; ++k)
        EXPECT_EQ(dX[k], 0.0);
    const double h = ring.StepSize, spin[3] = {0.3, 0.1, 2.0};
    std::copy(spin, spin + 3, ring.AngularVelocity);
    for (int step = 0; step < 20000; ++step) {
        ring.StateDerivative(still, dX);
        const double w = ring.Orientation[3] + h * dX[3];
        for (int k = 0; k < 3; ++k)
            ring.Orientation[k] += h * dX[4 + k];
        ring.Orientation[3] = w;
    }
    const double norm = std::sqrt(
        ring.Orientation[0] * ring.Orientation[0] + ring.Orientation[1] * ring.Orientation[1] +
        ring.Orientation[2] * ring.Orientation[2] + ring.Orientation[3] * ring.Orientation[3]);
    EXPECT_NEAR(norm, 1.0, 1e-3);
}

TEST(BottomRingLinks, Modes) {
    const CageGeometry g;
    const int B = g.columns, N = g.NodeCount();
    // At the rest length: no force, full blocks; pulled 0.1 m further at rest: b tau^2 0.1.
    EvaluatedCage c(CageParameters(g, {{"RigidCage", "0"}}));
    const auto& cage = c.cage;
    const double b = cage.Dynamics.NetStiffnessFactor, tau = cage.Dynamics.Tau;
    const int node = cage.Geometry.BottomNodes[0];
    const auto rest = cage.Ring.RingLink(cage.Geometry.NodePositions[node], V3::Zero(), 0.0, b);
    EXPECT_NEAR(rest.f.norm(), 0.0, 1e-6 * b);
    EXPECT_GT(rest.K.norm(), 0.0);
    const V3 attach(cage.Ring.Position[0] + cage.Ring.MajorRadius, cage.Ring.Position[1],
                    cage.Ring.Position[2]);
    const V3 e = (cage.Geometry.NodePositions[node] - attach).normalized();
    const auto pulled =
        cage.Ring.RingLink(attach + (cage.Ring.BottomChainLength + 0.1) * e, V3::Zero(), 0.0, b);
    EXPECT_NEAR((pulled.f - b * tau * tau * 0.1 * e).norm(), 0.0, 1e-9 * b);
    EXPECT_EQ(cage.Dynamics.RingCouplings.size(), static_cast<size_t>(B));

    // The link forces of a ring hung 0.3 m lower, by mode.
    const auto linkForces = [&](std::map<std::string, std::string> extra, double stiffness) {
        extra["RigidCage"] = "0";
        EvaluatedCage e2(CageParameters(g, extra));
        if (extra.count("InRingStiffness") != 0)
            e2.Set("AddRingStiffness", {stiffness});
        e2.X[e2.cage.Ring.StateIndex + 2] += 0.3;
        e2.Evaluate();
        double own[6], mass[36];
        e2.cage.Ring.ComputeLoads(own, mass, 0.0, e2.X.data());
        return e2.cage.Dynamics.RingLoad[2] - own[2]; // the links' pull on the ring, upwards < 0
    };
    const double full = linkForces({}, 0.0);
    EXPECT_LT(full, -1.0);
    EXPECT_NEAR(linkForces({{"BottomRingForce", "1"}}, 0.0), full, 1e-9 * std::abs(full));
    EXPECT_NEAR(linkForces({{"BottomRingForce", "0.5"}}, 0.0), 0.5 * full, 1e-9 * std::abs(full));
    EXPECT_NEAR(linkForces({{"InRingStiffness", "1"}}, 1.0), 2 * full, 1e-9 * std::abs(full));

    // A weight of 981 N per bottom-ring node decouples the ring.
    EvaluatedCage weight(CageParameters(g, {{"RigidCage", "0"}, {"BottomRingForce", "981"}}));
    EXPECT_TRUE(weight.cage.Dynamics.RingCouplings.empty());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(weight.Forces()[3 * N + k], 0.0);
        EXPECT_EQ(weight.cage.Dynamics.Accelerations[3 * N + k], 0.0);
    }
    const int w0 = weight.cage.Geometry.BottomNodes[1];
    EXPECT_NEAR(weight.Forces()[3 * w0 + 2], 981 + kTwineWeight * weight.cage.Geometry.NodeArea[w0],
                1e-6);

    // A chain with a depth index pulls on the node of its column in that ring.
    EvaluatedCage chained(CageParameters(g, {{"RigidCage", "0"},
                                             {"ExternalChain", "1"},
                                             {"ExternalChainLength", "1"},
                                             {"ExternalChainDepthIndex", "2"}}));
    const int chain = 3, m = chain + 2 * g.columns;
    const double* pm = chained.Position(m);
    chained.Set("ChainPos" + std::to_string(chain + 1), {pm[0], pm[1], pm[2]}); // slack
    chained.Evaluate();
    const V3 before = chained.Forces().segment<3>(3 * m);
    EXPECT_EQ(chained.cage.Ring.ChainDepthForce[3 * chain + 2], 0.0);
    chained.Set("ChainPos" + std::to_string(chain + 1), {0.0, 0.0, 30.0}); // far below
    chained.Evaluate();
    const double* pull = &chained.cage.Ring.ChainDepthForce[3 * chain];
    EXPECT_LT(pull[2], -1.0); // the force on the chain's end, up towards the node
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(chained.Forces()[3 * m + k], before[k] - pull[k],
                    1e-6 * chained.cage.Dynamics.Tau * b);

    // Ring points from ports link every third bottom-ring node only.
    CageGeometry twelve;
    twelve.columns = 12;
    EvaluatedCage external(
        CageParameters(twelve, {{"RigidCage", "0"}, {"ExternalBottomRing", "1"}}));
    ASSERT_EQ(external.cage.Dynamics.RingCouplings.size(), 12u);
    for (int w = 0; w < 12; ++w) {
        double sum = 0;
        for (double v : external.cage.Dynamics.RingCouplings[static_cast<size_t>(w)])
            sum += std::abs(v);
        EXPECT_EQ(sum > 0, w % 3 == 0) << w;
    }
}

TEST(NetSystem, PatternKeptWhenLinksGoSlack) {
    const CageGeometry g;
    EvaluatedCage c(CageParameters(g, {{"RigidCage", "0"}}));
    // At rest, the ring hangs on links at their rest length and sinks under its weight.
    const int N = g.NodeCount();
    EXPECT_GT(c.cage.Dynamics.Accelerations[3 * N + 2], 1.0);
    const auto nonZeros = c.cage.Dynamics.SystemMatrix.nonZeros();
    const double* values = c.cage.Dynamics.SystemMatrix.valuePtr();
    for (double lift : {-0.5, 0.8}) { // the ring up (slack links), then down (taut)
        c.X[c.cage.Ring.StateIndex + 2] += lift;
        c.Evaluate();
        EXPECT_EQ(c.cage.Dynamics.SystemMatrix.nonZeros(), nonZeros);
        EXPECT_EQ(c.cage.Dynamics.SystemMatrix.valuePtr(), values);
        EXPECT_TRUE(c.cage.Dynamics.Accelerations.allFinite());
    }
}

TEST(NetSystem, FailuresEndTheEvaluation) {
    const CageGeometry g;
    const auto message = [](EvaluatedCage& c) {
        try {
            c.Evaluate(1.5);
        } catch (const CExceptions& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EvaluatedCage bad(CageParameters(g, {{"RigidCage", "0"}, {"BottomForce", "-1"}}));
    bad.Set("BottomConnectionForce", {std::nan(""), 0.0, 0.0});
    EXPECT_EQ(message(bad), "Simobject <Pop>: net cage system matrix could not be factorised");
    EvaluatedCage lost(CageParameters(g, {{"RigidCage", "0"}}));
    lost.Velocity(7)[1] = std::nan("");
    EXPECT_EQ(message(lost),
              "Simobject <Pop>: net node 7 has a non-finite position or velocity at t = 1.5");
}

std::vector<std::vector<double>> ReadNodeFile(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ','))
            row.push_back(std::stod(field));
        rows.push_back(row);
    }
    return rows;
}

TEST(NetOutputs, NodeFilesByTheStartAndIntervalRule) {
    const CageGeometry g;
    struct Case {
        const char* start;
        const char* interval;
        std::vector<double> written; // times of the evaluations that write
    };
    const Case cases[] = {{"10", "1", {10, 11, 12}}, {"10.5", "1", {10.5, 11.5, 12.5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EvaluatedCage cage(CageParameters(g, {{"CageNodeOutputTimeInterval", c.interval},
                                              {"CageNodeOutputTimeStart", c.start},
                                              {"CageNodeOutputFile", "cagenodes_"}}));
        std::vector<double> written;
        for (int k = 0; k <= 50; ++k) {
            const int before = cage.cage.CageNodeOutputCount;
            cage.Evaluate(0.25 * k);
            if (cage.cage.CageNodeOutputCount > before)
                written.push_back(0.25 * k);
        }
        EXPECT_EQ(written, c.written);
    }
    // The file: node count, nodes, top-point count, top points; six significant digits.
    const auto rows = ReadNodeFile("cagenodes_10.dat");
    ASSERT_EQ(rows.size(), static_cast<size_t>(1 + g.NodeCount() + 1 + g.columns));
    EXPECT_EQ(rows[0], std::vector<double>{static_cast<double>(g.NodeCount())});
    EvaluatedCage reference(CageParameters(g));
    for (int i = 0; i < g.NodeCount(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rows[1 + i][k], reference.Position(i)[k],
                        1e-5 * (1 + std::abs(rows[1 + i][k])));
    EXPECT_EQ(rows[1 + g.NodeCount()], std::vector<double>{static_cast<double>(g.columns)});
    double top[3];
    reference.cage.Geometry.TopConnectionPoint(2, 0.0, reference.X.data(), top);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rows[2 + g.NodeCount() + 2][k], top[k], 1e-5);
    // Two files in one whole second: the later one replaces the earlier.
    EvaluatedCage often(CageParameters(
        g, {{"CageNodeOutputTimeInterval", "0.25"}, {"CageNodeOutputFile", "often_"}}));
    often.Position(0)[2] = 0.125;
    often.Evaluate(0.25);
    EXPECT_NEAR(ReadNodeFile("often_0.dat")[1][2], 0.125, 1e-12);

    // A node file that cannot be created: one warning, and the run goes on.
    const std::string log = "unwritable.log";
    {
        CPrintDuringExec logger(3, -1, log, nullptr);
        EvaluatedCage lost(CageParameters(g, {{"CageNodeOutputTimeInterval", "0.25"},
                                              {"CageNodeOutputFile", "no/such/folder/n_"}}),
                           0.01, &logger);
        for (int k = 0; k < 4; ++k)
            lost.Evaluate(0.25 * k);
        EXPECT_EQ(lost.cage.CageNodeOutputCount, 4);
    }
    const std::string text = testsupport::ReadFile(log);
    const std::string warning =
        "Simobject <Pop>: could not create the cage node file no/such/folder/n_0.dat";
    EXPECT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning), text.rfind(warning));
}

TEST(NetOutputs, VolumeAtItsIntervalAndTheTrackedPoint) {
    const CageGeometry g;
    EvaluatedCage rest(
        CageParameters(g, {{"CalculateCageVolume", "1"}, {"OutputTimeInterval", "0.1"}}));
    for (int k = 1; k <= 7; ++k)
        rest.Evaluate(0.05 * k);
    EXPECT_EQ(rest.cage.OutputCount, 4); // at 0, 0.1, 0.2 and 0.3
    EXPECT_NEAR(rest.cage.CageVolume, g.Volume(), 1e-9 * g.Volume());
    EXPECT_NEAR(rest.cage.CageVolumeRatio, 1.0, 1e-12);

    testsupport::WriteFile("panels.txt", "1\n0,1,9,8,0,1,0,1\n1\n1.5\n");
    const auto track = [&](const char* times) {
        return CageParameters(g, {{"NetTrack", "1"},
                                  {"NetTrackTimeInterval", "1"},
                                  {"NetTrackDistance", "2"},
                                  {"NetPanelOutputTimeInterval", "10"},
                                  {"NetPanelOutputFile", "panelout_"},
                                  {"NetPanelInputFile", "panels.txt"},
                                  {"NetTrackHeadingToPosition", "1"},
                                  {"NetTrackInitialTime", times},
                                  {"CageOrientationDeg", "10"}});
    };
    // Heading 0.3 rad, velocity (0.2, 0.1), depth 4, angle 0.5 rad, 1 m inside the net.
    const std::vector<double> heading = {0.3, 0.2, 0.1, 4.0, 0.5, 1.0, 7.0, -3.0};
    EvaluatedCage t(track("1,2,10"));
    t.Set("NetTrackHeading", heading);
    const double o = 10 * M_PI / 180, psi = 0.3 - o;
    struct CountingUpdater final : IStateUpdater {
        explicit CountingUpdater(std::vector<double>& s) : states(s) {}
        void SetStates(int first, const double* values, int count) override {
            std::copy(values, values + count, states.begin() + first);
            ++calls;
        }
        std::vector<double>& states;
        int calls = 0;
    } updater(t.X);
    t.Evaluate(0.5);
    const double R = g.radius - 1.0;
    EXPECT_NEAR(t.cage.Track.NetTrackPoint[0], R * std::cos(0.5 - o), 1e-12);
    EXPECT_NEAR(t.cage.Track.NetTrackPoint[1], R * std::sin(0.5 - o), 1e-12);
    EXPECT_EQ(t.cage.Track.NetTrackPoint[2], 4.0);
    EXPECT_NEAR(t.cage.Track.NetTrackPoint[5], psi, 1e-15);
    EXPECT_NEAR(t.cage.Track.NetTrackPointCopy[0], t.cage.Track.NetTrackPoint[0], 1e-15);
    const int s = t.cage.Track.NetTrackStateIndex;
    EXPECT_NEAR(t.dX[s], std::cos(psi) * 0.2 - std::sin(psi) * 0.1, 1e-12);
    EXPECT_NEAR(t.dX[s + 1], std::sin(psi) * 0.2 + std::cos(psi) * 0.1, 1e-12);
    EXPECT_EQ(t.dX[s + 2], 0.0);
    // Held on its start before t0; then carried with the top centre (fixed: no change).
    t.cage.NetTrackStateUpdate(0.5, t.X.data(), &updater);
    EXPECT_NEAR(t.X[s], t.cage.Track.NetTrackPoint[0], 1e-15);
    t.X[s] = 1.25;
    t.Evaluate(3.0);
    EXPECT_EQ(t.cage.Track.NetTrackPoint[0], 1.25); // from the states after t1
    t.cage.NetTrackStateUpdate(3.0, t.X.data(), &updater);
    EXPECT_EQ(t.X[s], 1.25);
    EXPECT_EQ(updater.calls, 4);
    // With t2 < 0 the point follows h[6], h[7] and the state update writes nothing.
    EvaluatedCage free(track("1,2,-1"));
    free.Set("NetTrackHeading", heading);
    free.Evaluate(3.0);
    EXPECT_EQ(free.cage.Track.NetTrackPoint[0], 7.0);
    EXPECT_EQ(free.cage.Track.NetTrackPoint[1], -3.0);
    CountingUpdater idle(free.X);
    free.cage.NetTrackStateUpdate(3.0, free.X.data(), &idle);
    EXPECT_EQ(idle.calls, 0);
}

} // namespace
