// The rigid-element cable driven directly: its loads, retraction split, added loads, initial
// shapes, set-up messages and errors, and its statics in a current by a Runge-Kutta loop of
// the test's own.
#include "CExceptions.h"
#include "TestCreator.h"
#include "UniformSea.h"
#include "system/CCableRM.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using basetest::TestCreator;
using basetest::TestPort;
using Eigen::Vector3d;
using structuretest::UniformSea;

namespace {

typedef std::map<std::string, std::string> Params;

const double kPi = M_PI;

// A chain of 10 elements, 12 m long, 5 cm thick and 4 kg/m.
Params Chain(Params extra = {}) {
    Params p = {{"cableLength", "12"}, {"numElements", "10"}, {"diameter", "0.05"},
                {"cableWeight", "4"},  {"E-modulus", "1e10"}, {"updateFreq", "0.05"}};
    // These assignments come after the defaults, so a key in extra replaces the default and a new
    // key is added. With numElements = 1, for instance, the 10 above is lost and the other five
    // values stay.
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

// A cable on a test creator between fixed ends, its states laid out by the cable itself.
struct CableBench {
    explicit CableBench(const Params& params, const Vector3d& a = {0, 0, 10},
                        const Vector3d& b = {10, 0, 10}, double sA = 0.0, double sB = 0.0)
        : creator("C", params), seaCreator("Sea") {
        // The capture spans the constructor alone, so notice holds what the cable prints while it
        // is being built and nothing from the later set-up calls.
        testing::internal::CaptureStdout();
        cable = std::make_unique<System::CCableRM>("C", &creator);
        notice = testing::internal::GetCapturedStdout();
        creator.EndConstruction();
        sea = std::make_unique<UniformSea>(&seaCreator);
        // The sea has to be published before FinalSetup, which throws when it finds no
        // CSeaEnvironment resource.
        creator.publishedResources["CSeaEnvironment"] = sea.get();
        Set("PositionA", {a.x(), a.y(), a.z()});
        Set("PositionB", {b.x(), b.y(), b.z()});
        Set("VelocityA", {0, 0, 0});
        Set("VelocityB", {0, 0, 0});
        Set("RetractedLengthA", {sA});
        Set("RetractedLengthB", {sB});
        Set("RetractedSpeedA", {0});
        Set("RetractedSpeedB", {0});
        creator.BindComputations(*cable);
        cable->FinalSetup(0.0, nullptr, &creator);
        x = creator.InitialStates();
        // Filled with NaN so that a state the cable leaves unset shows up as NaN instead of
        // passing for a valid zero.
        std::vector<double> values(x.size(), std::nan(""));
        cable->InitialConditionSetup(0.0, x.data(), values.data(), &creator);
        // Only states still NaN in x take the cable's computed value; a number already supplied by
        // the creator is kept.
        for (size_t i = 0; i < x.size(); ++i)
            if (std::isnan(x[i]))
                x[i] = values[i];
        dx.assign(x.size(), 0.0);
    }
    // Replaces the value behind an input port. The port must already be registered, so the cable
    // has to be constructed first. ownedPorts keeps each TestPort alive for as long as the
    // creator. A failed ASSERT_NE returns from Set only, and the caller carries on.
    void Set(const std::string& port, std::vector<double> values) {
        auto existing = creator.inputs.find(port);
        ASSERT_NE(existing, creator.inputs.end()) << port;
        creator.ownedPorts.push_back(std::make_unique<TestPort>(std::move(values)));
        creator.Connect(port, creator.ownedPorts.back().get());
    }
    // Each element takes 13 consecutive states, led by its position; its quaternion sits at
    // offsets 6 to 9, scalar part first.
    Vector3d Pos(int k) const { return Eigen::Map<const Vector3d>(&x[size_t(13 * k)]); }
    // One classical fourth-order Runge-Kutta step. Only the evaluation at the start of the step
    // passes true to OdeFcn; the three trial stages pass false. x changes only after all four
    // slopes are known, so the last state OdeFcn sees is a trial one and not the new x.
    void Step(double t, double h) {
        const size_t n = x.size();
        std::vector<double> k1(n), k2(n), k3(n), k4(n), y(n);
        cable->OdeFcn(t, x.data(), k1.data(), true);
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + 0.5 * h * k1[i];
        cable->OdeFcn(t + h / 2, y.data(), k2.data(), false);
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + 0.5 * h * k2[i];
        cable->OdeFcn(t + h / 2, y.data(), k3.data(), false);
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + h * k3[i];
        cable->OdeFcn(t + h, y.data(), k4.data(), false);
        for (size_t i = 0; i < n; ++i)
            x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    Vector3d Read(const std::string& port) {
        const std::vector<double> v = creator.Read(*cable, port, 0.0, x.data());
        return Vector3d(v[0], v[1], v[2]);
    }

    // Members are destroyed in reverse order, so both creators, and the ports held by the first,
    // outlive the cable and the sea that were given pointers to them.
    TestCreator creator;
    TestCreator seaCreator;
    std::unique_ptr<System::CCableRM> cable;
    std::unique_ptr<UniformSea> sea;
    std::vector<double> x, dx;
    std::string notice;
};

// Calls ElementLoad for a single element at chosen positions and speeds, without integrating. z
// points down, so buoyancy is negative: the volume pi * 0.025^2 * 1.2 = 0.002356 m^3 gives about
// 23.7 N in water. The weight of the element is not part of this load.
TEST(CableRM, ElementLoads) {
    CableBench b(Chain());
    const double r = 0.025, l = 1.2, g = 9.81;
    const double buoyancy = kPi * r * r * l * 1025 * g;
    b.sea->depth = 30;
    b.sea->soil = 2000;
    b.sea->elevation = -1.0;
    // With the element lying along x, flow in x is purely tangential and flow in y purely normal,
    // so each drag term is tested alone.
    const Vector3d t = Vector3d::UnitX();
    // Across the element at 0.5 m/s: Re = 0.5 * 0.05 / 1.005e-6 = 24876, on the curve's upper
    // branch Cn = 1.15 - 5.05 / (sqrt(Re) - 31.6) = 1.15 - 5.05 / 126.12 = 1.10996 (a smooth
    // cylinder's drag coefficient at that Re is about 1.1 to 1.2 in the published curves).
    const double cn = 1.1099587930687738;
    // The density blends from water to soil with penetration. At 2 cm it is 2000 * 0.632 + 1025 *
    // 0.368 = 1641 kg/m^3, an upward force of about 37.9 N; at zero penetration beta is 1 and the
    // plain water value returns.
    const double beta = std::exp(-1.0); // 2 cm into the bed
    struct Case {
        const char* name;
        Vector3d x, v;
        Vec3 fluid;
        Vector3d force;
    };
    // Drag is density * r * l * C * v^2, which equals the usual half density times diameter. Along
    // the element C = 0.1 gives 30.75 * 0.1 * 0.25 = 0.77 N, across it about 8.53 N. In the air
    // case the element itself moves, so the force opposes its velocity.
    const Case cases[] = {
        {"still water, at rest", {0, 0, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, -buoyancy}},
        {"flow along the element",
         {0, 0, 5},
         {0, 0, 0},
         {0.5, 0, 0},
         {1025 * r * l * 0.1 * 0.25, 0, -buoyancy}},
        {"flow across the element",
         {0, 0, 5},
         {0, 0, 0},
         {0, 0.5, 0},
         {0, 1025 * r * l * cn * 0.25, -buoyancy}},
        {"at the bed: still in the water", {0, 0, 30}, {0, 0, 0}, {0, 0, 0}, {0, 0, -buoyancy}},
        {"2 cm into the bed",
         {0, 0, 30.02},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, -kPi * r * r * l * (2000 * (1 - beta) + 1025 * beta) * g}},
        {"in air, moving along y",
         {0, 0, -2},
         {0, 1, 0},
         {0, 0, 0},
         {0, -1.025 * r * l, -kPi * r * r * l * 1.025 * g}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.sea->fluid = c.fluid;
        Vector3d F = Vector3d::Zero(), tau = Vector3d::Zero();
        b.cable->ElementLoad(1.0, b.x.data(), c.x, c.v, Vector3d::Zero(), t, F, tau);
        EXPECT_LT((F - c.force).norm(), 1e-9 * (1 + c.force.norm())) << F.transpose();
        EXPECT_EQ(0.0, tau.norm());
    }
}

TEST(CableRM, RetractionSplitAndAddedLoads) {
    const double l = 1.2, L = 12;
    struct Case {
        const char* name;
        double sA, sB;
        int nA, nB;
    };
    // Only whole elements count as retracted: 1.2 l is 1.44 m and takes in one element of 1.2 m.
    // With both ends all in, each clamps to 8 elements, and the 16 together are cut to 4 and 4 so
    // that 2 of the 10 remain.
    const Case cases[] = {
        {"none", 0, 0, 0, 0},
        {"1.2 l at A", 1.2 * l, 0, 1, 0},
        {"negative length is none", -1, 0, 0, 0},
        {"L - l at B clamps to L - 2 l", 0, L - l, 0, 8},
        // Each end alone clamps to L - 2 l; together they keep two elements active.
        {"both ends all in", L, L, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CableBench b(Chain({{"numAddedGravityForces", "2"},
                            {"addGravityElements", "2,10"},
                            {"addGravityForces", "100,50"}}),
                     {0, 0, 10}, {10, 0, 10}, c.sA, c.sB);
        b.cable->ComputeJointForces(0.0, b.x.data());
        EXPECT_EQ(c.nA, b.cable->RetractedAtA());
        EXPECT_EQ(c.nB, b.cable->RetractedAtB());
        const int M = b.cable->ActiveCount();
        EXPECT_EQ(10 - c.nA - c.nB, M);
        EXPECT_GE(M, 2);
        // The second active element carries the 100 N; the tenth only while it is active.
        const double own = b.cable->ElementForce(c.nA).z();
        EXPECT_NEAR(100.0, b.cable->ElementForce(c.nA + 1).z() - own, 1e-9);
        // With two active elements the last one is also the second, which carries the 100 N, so
        // the check for the tenth would not apply.
        if (M > 2) {
            const double last = b.cable->ElementForce(c.nA + M - 1).z() - own;
            // Added loads are numbered among the active elements from A. With one element
            // retracted at A, the last physical element is only the ninth active one and gets
            // nothing, though it is still active.
            EXPECT_NEAR(M == 10 ? 50.0 : 0.0, last, 1e-9);
        }
    }
}

TEST(CableRM, InitialShapes) {
    // Straight: at least as far apart as the cable is long.
    {
        // The span equals the cable length, the limiting case for a straight line; the centres lie
        // at x = 0.6, 1.8 and so on up to 11.4.
        CableBench b(Chain(), {0, 0, 10}, {12, 0, 10});
        for (int k = 0; k < 10; ++k)
            EXPECT_LT((b.Pos(k) - Vector3d(1.2 * (k + 0.5), 0, 10)).norm(), 1e-12) << k;
        // The element axis runs from A towards B.
        const Eigen::Quaterniond q(b.x[6], b.x[7], b.x[8], b.x[9]);
        EXPECT_LT((q * Vector3d::UnitZ() - Vector3d::UnitX()).norm(), 1e-12);
    }
    // Slack: on the catenary 12 m long over 10 m, lowest midway, below A.
    {
        CableBench b(Chain());
        double lo = 0.1, hi = 100; // 12 = 2 a sinh(5 / a)
        // Bisection on the catenary parameter. The arc length falls as a grows, towards the 10 m
        // span, so a length above 12 means a is too small and lo moves up. It ends near a = 4.70.
        for (int i = 0; i < 200; ++i) {
            const double a = 0.5 * (lo + hi);
            (2 * a * std::sinh(5 / a) > 12 ? lo : hi) = a;
        }
        const double a = lo;
        for (int k = 0; k < 10; ++k) {
            const Vector3d p = b.Pos(k);
            // As z points down, the sag adds to the depth of 10; at midspan it is a * (cosh(5 / a)
            // - 1), about 2.92 m.
            const double expected = 10 + a * (std::cosh(5 / a) - std::cosh((p.x() - 5) / a));
            EXPECT_NEAR(expected, p.z(), 1e-5) << k;
        }
        EXPECT_GT(b.Pos(4).z(), 10.5);
        EXPECT_NEAR(b.Pos(4).z(), b.Pos(5).z(), 1e-3);
    }
    // One end above the other: the direction is still defined.
    {
        // The ends have no horizontal separation here, so a heading obtained by normalising that
        // separation would divide by zero and spread NaN through the states.
        CableBench b(Chain(), {0, 0, 0}, {0, 0, 12});
        for (int k = 0; k < 10; ++k)
            for (int i = 0; i < 13; ++i)
                ASSERT_TRUE(std::isfinite(b.x[size_t(13 * k + i)])) << k << " " << i;
        const Eigen::Quaterniond q(b.x[6], b.x[7], b.x[8], b.x[9]);
        EXPECT_LT((q * Vector3d::UnitZ() - Vector3d::UnitZ()).norm(), 1e-6);
    }
}

TEST(CableRM, KelpNoticeAndErrors) {
    EXPECT_EQ("", CableBench(Chain()).notice);
    EXPECT_EQ("Simulation object: C\nisKelpRope = 1\nBiomass = 50 N/m\n"
              "..................................\n",
              CableBench(Chain({{"isKelpRope", "1"}, {"biomassPerMeterNewton", "50"}})).notice);
    struct Case {
        Params extra;
        const char* message;
    };
    // The indices 0 and 11 sit just outside the valid range on either side, which pins the
    // numbering as starting from 1. In the list 1,11 the first entry is accepted and the message
    // names the second.
    const Case cases[] = {
        {{{"numElements", "1"}},
         "Simobject <C>, Parameter <numElements>: must be at least 2, got 1"},
        {{{"numOutElementPositions", "2"}, {"indexOutElements", "1,11"}},
         "Simobject <C>, Parameter <indexOutElements>: element 11 lies outside 1 to 10"},
        {{{"numAddedGravityForces", "1"}, {"addGravityElements", "0"}, {"addGravityForces", "5"}},
         "Simobject <C>, Parameter <addGravityElements>: element 0 lies outside 1 to 10"},
    };
    for (const Case& c : cases) {
        TestCreator creator("C", Chain(c.extra));
        try {
            System::CCableRM cable("C", &creator);
            ADD_FAILURE() << c.message;
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(c.message), e.what());
        }
    }
    // A missing sea does not stop construction; the error comes only from FinalSetup, so the
    // constructor stays outside the try block.
    TestCreator creator("C", Chain());
    System::CCableRM cable("C", &creator);
    creator.EndConstruction();
    try {
        cable.FinalSetup(0.0, nullptr, &creator);
        ADD_FAILURE();
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string("Simobject <C>: Required CSeaEnvironment resource not available, "
                              "use <DefaultEnvironment> in <KvSimBaseLibrary> in simulation "
                              "model"),
                  e.what());
    }
}

// In a uniform current the cable settles where its two end forces carry the weight,
// buoyancy and drag of its elements.
TEST(CableRM, EndForcesCarryTheLoadsInACurrent) {
    CableBench b(Chain());
    b.sea->fluid = {0.4, 0.2, 0};
    // 4000 steps of 0.005 s cover 20 s, letting the motion die out; the balance below holds only
    // once the elements have almost stopped accelerating.
    for (int i = 0; i < 4000; ++i)
        b.Step(0.005 * i, 0.005);
    // The last OdeFcn call in Step worked on a trial state, so the forces are evaluated again at
    // the final x before ElementForce is read.
    b.cable->ComputeJointForces(20.0, b.x.data());
    Vector3d loads = Vector3d::Zero();
    // Nothing is retracted in this bench, so all ten elements are active and belong in the sum.
    for (int k = 0; k < 10; ++k)
        loads += b.cable->ElementForce(k);
    const Vector3d ends = b.Read("ForceA") + b.Read("ForceB");
    EXPECT_GT(loads.head<2>().norm(), 1.0); // drag, not only weight
    EXPECT_LT((ends - loads).norm(), 0.01 * loads.norm());
}

} // namespace
