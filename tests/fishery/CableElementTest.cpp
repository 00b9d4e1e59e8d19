// Cable elements and attractors: the element's force laws at their edges, one element
// holding a mass (closed-form frequency and static stretch), the adaptive mean tension, and
// the net-bin attractor.
#include "cables/CAttractor.h"
#include "cables/CCableElBasics.h"
#include "cables/CCableElDynStiff.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

typedef std::array<double, 3> V3;

constexpr double kG = 9.81;

template <class Element>
void MakeElement(Element& e, double L, double dampingRatio = 1.0, double maxTension = 1e10) {
    e.index = 0;
    e.name = "Test";
    e.L = L;
    e.D = 0.01;
    e.E = 1e9;
    e.density = 1100;
    e.minLength = 0.01;
    e.MaxTension = maxTension;
    e.DampingRatio = dampingRatio;
}

struct Forces {
    V3 A{}, B{};
};

template <class Element>
Forces Apply(Element& e, const V3& pA, const V3& vA, const V3& pB, const V3& vB,
             const V3& current = {0, 0, 0}, double rho = 1025) {
    Forces f;
    e.ComputeForces(pA.data(), vA.data(), pB.data(), vB.data(), current.data(), rho, f.A.data(),
                    f.B.data());
    return f;
}

double Tension(const CCableElBasics& e, const Forces& f) {
    // The axial part along t at A (drag is zero for the still cases used with this).
    return f.A[0] * e.t[0] + f.A[1] * e.t[1] + (f.A[2] - e.wA) * e.t[2];
}

TEST(CableElement, TensionLaw) {
    struct Case {
        const char* name;
        double length; // distance of the ends along x
        double speedA; // velocity of A along x (positive: towards B)
        double maxTension;
        double expected; // tension, computed below when negative
    };
    const double EA = 0.7853981633974483 * 1e-4 * 1e9;
    const Case cases[] = {
        {"Slack", 9.0, 0.0, 1e10, 0.0},
        // Approaching ends make s > 0, and the negative damping only lowers the tension.
        {"SlackApproaching", 9.0, 2.0, 1e10, 0.0},
        {"StretchedApproaching", 10.01, 0.001, 1e10, -1},
        {"Stretched", 10.01, 0.0, 1e10, 0.001 * EA},
        {"CappedStrain", 20.0, 0.0, 500, 500},
        {"CappedDamping", 10.01, -50.0, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind = 0; kind < 2; ++kind) {
            CCableElBasics basic;
            CCableElDynStiff dyn;
            CCableElBasics& e = kind == 0 ? basic : static_cast<CCableElBasics&>(dyn);
            MakeElement(e, 10.0, 1.0, c.maxTension);
            dyn.MaxStepLength = 1e-10;
            dyn.StepSafetyFactor = 50;
            ASSERT_TRUE(e.Init());
            // Both ends above the surface: no drag, so the forces are tension and weight.
            const Forces f = Apply(e, {0, 0, -5}, {c.speedA, 0, 0}, {c.length, 0, -5}, {0, 0, 0});
            double expected = c.expected;
            if (expected < 0)
                expected = 0.001 * EA + c.speedA * e.cd;
            EXPECT_NEAR(Tension(e, f), expected, 1e-9 * (1 + expected)) << "kind " << kind;
            EXPECT_LE(Tension(e, f), c.maxTension);
            EXPECT_NEAR(f.A[0], -f.B[0], 1e-9) << "tension acts alike on both ends";
        }
    }
}

// The fluid density follows the submerged share: in air no drag, no buoyancy and no
// added mass; across the surface the share of the submerged end's depth.
TEST(CableElement, FluidDensityFollowsTheSurface) {
    const double A = 0.7853981633974483 * 1e-4, L = 10;
    struct Case {
        const char* name;
        double zA, zB, share;
    };
    const Case cases[] = {
        {"Air", -3, -1, 0}, {"Water", 1, 4, 1}, {"Crossing", -1, 3, 0.75}, {"Touching", 0, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCableElBasics e;
        MakeElement(e, L);
        ASSERT_TRUE(e.Init());
        // Unstretched, moving sideways through still water.
        const double dz = c.zB - c.zA;
        const double dx = std::sqrt(L * L - dz * dz);
        const Forces f = Apply(e, {0, 0, c.zA}, {0, 2, 0}, {dx, 0, c.zB}, {0, 2, 0});
        const double rho = 1025 * c.share;
        EXPECT_DOUBLE_EQ(e.fluidDensity, rho);
        EXPECT_NEAR(e.mA, 0.5 * A * L * (1100 + rho), 1e-12);
        EXPECT_NEAR(e.wA, 0.5 * kG * A * L * (1100 - rho), 1e-12);
        // Normal drag on the sideways motion: L (rho D Cn / 4) |v| v at each end.
        EXPECT_NEAR(f.A[1], -L * rho * 0.25 * 0.01 * 1.2 * 4, 1e-9);
        EXPECT_NEAR(f.A[2], e.wA, 1e-9);
    }
}

TEST(CableElement, DynamicElementWithATinyStepIsTheBasicOne) {
    struct State {
        V3 pA, vA, pB, vB, current;
    };
    const State states[] = {
        {{0, 0, 5}, {0.1, 0, 0}, {10.02, 0.1, 5}, {0, 0.3, -0.2}, {0.5, 0.2, 0}},
        {{0, 0, -1}, {0, 0, 0}, {9.9, 0, 1}, {1, 0, 0}, {0, 0, 0}},
        {{0, 0, 3}, {0.5, -0.5, 0}, {0, 10.05, 3}, {0, 0, 0}, {0, -1, 0}},
    };
    for (const State& st : states) {
        CCableElBasics basic;
        CCableElDynStiff dyn;
        MakeElement(basic, 10);
        MakeElement(dyn, 10);
        dyn.MaxStepLength = 1e-10;
        dyn.StepSafetyFactor = 50;
        dyn.MeanTension = 3000;
        ASSERT_TRUE(basic.Init());
        ASSERT_TRUE(dyn.Init());
        EXPECT_EQ(dyn.beta, 1.0);
        const Forces a = Apply(basic, st.pA, st.vA, st.pB, st.vB, st.current);
        const Forces b = Apply(dyn, st.pA, st.vA, st.pB, st.vB, st.current);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a.A[i], b.A[i], 1e-9 * (1 + std::fabs(a.A[i])));
            EXPECT_NEAR(a.B[i], b.B[i], 1e-9 * (1 + std::fabs(a.B[i])));
        }
    }
}

// Node A fixed, node B a point mass m of steel hanging from a 10 m element in still water,
// released at the unstretched length: it oscillates at sqrt(EA / (L M)), M = m plus the
// element's end mass, about the static stretch (W + wB) L / EA, where it settles.
TEST(CableElement, OneElementHoldingAMass) {
    const double m = 50, steel = 7800, L = 10;
    const double weight = m * kG * (1 - 1025 / steel);
    for (double dampingRatio : {0.0, 1.0}) {
        SCOPED_TRACE(dampingRatio);
        CCableElDynStiff e;
        MakeElement(e, L, dampingRatio);
        e.MaxStepLength = 1e-4;
        e.StepSafetyFactor = 50;
        ASSERT_TRUE(e.Init());
        ASSERT_EQ(e.beta, 1.0);
        const double M = m + e.mB;
        const double stretch = (weight + e.wB) * L / e.EA;
        const double omega = std::sqrt(e.EA / (L * M));
        const V3 pA{0, 0, 10}, vA{0, 0, 0};
        auto accel = [&](double z, double v) {
            Forces f = Apply(e, pA, vA, {0, 0, z}, {0, 0, v});
            return (f.B[2] + weight) / M;
        };
        double z = 20, v = 0, t = 0;
        const double h = 1e-4;
        std::vector<double> crossings; // upward passes through the static position
        const double end = dampingRatio == 0 ? 3.0 : 10.0;
        while (t < end) {
            const double k1z = v, k1v = accel(z, v);
            const double k2z = v + 0.5 * h * k1v, k2v = accel(z + 0.5 * h * k1z, k2z);
            const double k3z = v + 0.5 * h * k2v, k3v = accel(z + 0.5 * h * k2z, k3z);
            const double k4z = v + h * k3v, k4v = accel(z + h * k3z, k4z);
            const double zNew = z + h / 6 * (k1z + 2 * k2z + 2 * k3z + k4z);
            const double vNew = v + h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
            const double eq = 20 + stretch;
            if (z > eq && zNew <= eq)
                crossings.push_back(t + h * (z - eq) / (z - zNew));
            z = zNew;
            v = vNew;
            t += h;
        }
        if (dampingRatio == 0) {
            ASSERT_GE(crossings.size(), 4u);
            const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
            EXPECT_NEAR(period, 2 * M_PI / omega, 2e-3 * period);
        } else {
            EXPECT_NEAR(z, 20 + stretch, 1e-7);
            EXPECT_NEAR(v, 0, 1e-6);
        }
    }
}

// A steady stretched element too stiff for its step (beta < 1): the adapted mean tension
// converges to the elastic tension, and so does the blended tension. Without adaptation
// the mean tension keeps its value.
TEST(CableElement, AdaptiveMeanTension) {
    for (double period : {1.0, 0.0}) {
        SCOPED_TRACE(period);
        CCableElDynStiff e;
        MakeElement(e, 1.0);
        e.MaxStepLength = 0.01;
        e.StepSafetyFactor = 50;
        e.MeanTension = 200;
        e.AdaptationPeriod = period;
        ASSERT_TRUE(e.Init());
        EXPECT_LT(e.beta, 0.5);
        const double elastic = 0.01 * e.EA;
        Forces f;
        for (int n = 0; n < 3000; ++n) {
            f = Apply(e, {0, 0, -5}, {0, 0, 0}, {1.01, 0, -5}, {0, 0, 0});
            e.ChangeLength(1.0, 0.1, false);
        }
        if (period != 0) {
            EXPECT_NEAR(e.MeanTension, elastic, 1e-6 * elastic);
            f = Apply(e, {0, 0, -5}, {0, 0, 0}, {1.01, 0, -5}, {0, 0, 0});
            EXPECT_NEAR(f.A[0], elastic, 1e-6 * elastic);
        } else {
            EXPECT_EQ(e.MeanTension, 200);
        }
    }
}

TEST(CableElement, InitRefusesInvalidValues) {
    struct Case {
        const char* name;
        void (*spoil)(CCableElDynStiff&);
    };
    const Case cases[] = {
        {"NoIndex", [](CCableElDynStiff& e) { e.index = -1; }},
        {"NoName", [](CCableElDynStiff& e) { e.name.clear(); }},
        {"NoDiameter", [](CCableElDynStiff& e) { e.D = 0; }},
        {"NoMinLength", [](CCableElDynStiff& e) { e.minLength = -1; }},
        {"NegativeMeanTension", [](CCableElDynStiff& e) { e.MeanTension = -1; }},
        {"NoStep", [](CCableElDynStiff& e) { e.MaxStepLength = 0; }},
        {"NegativePeriod", [](CCableElDynStiff& e) { e.AdaptationPeriod = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCableElDynStiff e;
        MakeElement(e, 10);
        e.MaxStepLength = 0.01;
        e.StepSafetyFactor = 50;
        c.spoil(e);
        EXPECT_FALSE(e.Init());
    }
}

TEST(Attractor, NetBinAttraction) {
    CAttractorNetBin bin;
    bin.Init(10, 100, 20);
    const double a[3] = {5, 0, 0}, va[3] = {1, 0, 0};
    bin.SetPosition(a);
    bin.SetVelocity(va);
    struct Case {
        const char* name;
        double factor;
        V3 p, v, expected;
    };
    const Case cases[] = {
        {"AtRadius", 1, {15, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"AtCentre", 1, {5, 0, 0}, {0, 2, 0}, {20, -40, 0}},
        {"Spring", 1, {8, 4, 0}, {1, 0, 0}, {-300, -400, 0}},
        {"Factor101", 101, {8, 4, 0}, {0, 0, 0}, {101 * (20 - 300), 101 * -400.0, 0}},
        // Two metres down inside the radius: 2000 N up besides the spring, not scaled.
        {"Submerged", 101, {5, 0, 2}, {1, 0, 0}, {0, 0, 101 * -200.0 - 2000}},
        {"SubmergedOutside", 1, {5, 0, 12}, {1, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bin.SetFactor(c.factor);
        double force[3] = {7, 7, 7};
        bin.ComputeForce(force, c.p.data(), c.v.data());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(force[i], c.expected[i], 1e-9) << i;
        EXPECT_EQ(bin.IsInside(c.p.data()),
                  std::string(c.name).find("Outside") == std::string::npos &&
                      std::string(c.name) != "AtRadius");
    }
    // Scaled: the spring and damper by s f, the push as it is.
    bin.SetFactor(2);
    double scaled[3] = {0, 0, 1};
    const double p[3] = {5, 0, 2}, v[3] = {1, 0, 0};
    bin.AddScaledForce(scaled, 3, p, v);
    EXPECT_NEAR(scaled[2], 1 + 6 * -200.0 - 2000, 1e-9);
    // SetForce: the spring and damper alone inside, nothing changed outside.
    double set[3] = {9, 9, 9};
    bin.SetForce(set, p, v);
    EXPECT_NEAR(set[2], 2 * -200.0, 1e-9);
    double outside[3] = {9, 8, 7};
    const double far[3] = {100, 0, 0};
    bin.SetForce(outside, far, v);
    EXPECT_EQ(outside[0], 9);
    EXPECT_EQ(outside[1], 8);
    EXPECT_EQ(outside[2], 7);
}

} // namespace
