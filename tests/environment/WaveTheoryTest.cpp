// Airy and Gerstner kinematics against closed forms and double-precision references.
#include "AiryWaves.h"
#include "CExceptions.h"
#include "GerstnerWaves.h"
#include "TestCreator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

const double kPi = 3.14159265358979323846;
const double kRhoG = 1025.0 * 9.81;

struct Components {
    std::vector<double> a, ph, w, dir;
};

AiryWaves Airy(const Components& c) {
    return AiryWaves(c.a, c.ph, c.w, c.dir);
}

// One wave of amplitude 1, frequency 1, direction 0 and phase 0, padded to a group of four.
const Components kSingle = {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};

TEST(AiryWaves, EdgeCases) {
    const AiryWaves single = Airy(kSingle);
    Vec3 v;
    // t = 0: still level, water rising; t = pi/2: crest, water moving with the wave.
    EXPECT_NEAR(single.WaveElevation(0, {0, 0, 0}), 0.0, 1e-7);
    single.ParticleVelocity(0, {0, 0, 0}, v);
    EXPECT_NEAR(v.x, 0.0, 1e-7);
    EXPECT_NEAR(v.z, -1.0, 1e-7);
    EXPECT_NEAR(single.WaveElevation(kPi / 2, {0, 0, 0}), -1.0, 1e-7);
    single.ParticleVelocity(kPi / 2, {0, 0, 0}, v);
    EXPECT_NEAR(v.x, 1.0, 1e-7);
    EXPECT_NEAR(v.z, 0.0, 1e-7);

    // Above still water: velocity of z = 0, no acceleration and no dynamic pressure.
    Vec3 v0, a;
    single.ParticleVelocity(1.3, {0.2, 0, -0.5}, v);
    single.ParticleVelocity(1.3, {0.2, 0, 0}, v0);
    EXPECT_EQ(v.x, v0.x);
    EXPECT_EQ(v.z, v0.z);
    single.ParticleAcceleration(1.3, {0.2, 0, -0.5}, a);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(a.z, 0.0);
    EXPECT_EQ(single.DynamicPressure(1.3, {0.2, 0, -0.5}), 0.0);

    // Under the crest at pi/2 (eta = -1): above it nothing, between it and still water the
    // hydrostatic head below the surface.
    EXPECT_EQ(single.TotalPressure(kPi / 2, {0, 0, -1.5}), 0.0);
    EXPECT_NEAR(single.TotalPressure(kPi / 2, {0, 0, -0.4}), kRhoG * 0.6, 1e-3);

    // Fewer than four components: no waves at all.
    const AiryWaves few = Airy({{1, 1}, {0, 0}, {1, 2}, {0, 0}});
    Vec3 n;
    few.SurfaceNormal(0.7, {1, 2, 0}, n);
    few.ParticleVelocity(0.7, {1, 2, 3}, v);
    few.ParticleAcceleration(0.7, {1, 2, 3}, a);
    EXPECT_EQ(few.WaveElevation(0.7, {1, 2, 0}), 0.0);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.z, -1.0);
    EXPECT_EQ(v.z, 0.0);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(few.DynamicPressure(0.7, {1, 2, 3}), 0.0);
    EXPECT_NEAR(few.TotalPressure(0.7, {1, 2, 3}), kRhoG * 3, 1e-9);
}

TEST(AiryWaves, ComponentsAreSortedByWaveNumberWithTheirOwnDirections) {
    const AiryWaves w =
        Airy({{1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4}, {2.0, 1.5, 1.0, 1.5}, {0.3, -0.5, 1.0, 0.7}});
    const std::vector<double> k = w.GetWaveNumbers();
    EXPECT_EQ(k, (std::vector<double>{1.0 / 9.81, 2.25 / 9.81, 2.25 / 9.81, 4.0 / 9.81}));
    // Stable for equal wave numbers; each component keeps its own direction and data.
    EXPECT_EQ(w.GetAmplitudes(), (std::vector<double>{3, 2, 4, 1}));
    EXPECT_EQ(w.GetPhases(), (std::vector<double>{0.3, 0.2, 0.4, 0.1}));
    EXPECT_EQ(w.GetDirectionCosines()[1], std::cos(-0.5));
    EXPECT_EQ(w.GetDirectionSines()[1], std::sin(-0.5));
    EXPECT_EQ(w.GetDirections(), (std::vector<double>{0.3, -0.5, 1.0, 0.7}));
}

TEST(AiryWaves, CutoffStopsAfterTheGroupThatDecayed) {
    // First group k = 0.1 (and above); the second group would still add a little at z = 200.
    const double w1 = std::sqrt(0.1 * 9.81);
    const Components first = {{1, 0.5, 0.5, 0.5}, {0, 1, 2, 3}, {w1, w1, w1, w1}, {0, 1, 2, 3}};
    Components both = first;
    for (int i = 0; i < 4; ++i) {
        both.a.push_back(5.0);
        both.ph.push_back(0.5 * i);
        both.w.push_back(std::sqrt(0.11 * 9.81));
        both.dir.push_back(0.2);
    }
    const AiryWaves one = Airy(first), two = Airy(both);
    Vec3 v1, v2;
    for (double z : {200.0, 140.0}) {
        SCOPED_TRACE(z);
        one.ParticleVelocity(3.0, {1, 2, z}, v1);
        two.ParticleVelocity(3.0, {1, 2, z}, v2);
        EXPECT_EQ(v1.x, v2.x);
        EXPECT_EQ(v1.z, v2.z);
    }
    // Above the stop depth ln(1e6) / 0.1 = 138.2 m the second group counts.
    one.ParticleVelocity(3.0, {1, 2, 130}, v1);
    two.ParticleVelocity(3.0, {1, 2, 130}, v2);
    EXPECT_NE(v1.x, v2.x);
    // Kinematics stops its whole pass: a deep point's elevation holds the first group only.
    double eta, p;
    Vec3 n, v, a;
    two.Kinematics(3.0, {1, 2, 200}, eta, n, v, a, p);
    EXPECT_EQ(eta, one.WaveElevation(3.0, {1, 2, 0}));
    EXPECT_NE(eta, two.WaveElevation(3.0, {1, 2, 0}));
    // Without a cut-off every group is summed.
    AiryWaves all(both.a, both.ph, both.w, both.dir);
    all.SetHarmonicCutoff(0.0);
    all.ParticleVelocity(3.0, {1, 2, 200}, v1);
    EXPECT_NE(v1.x, v2.x);
}

// The combined pass an environment uses near the surface gives bit for bit what the two
// operations give: above still water, in the water, and past the cut-off of the velocity,
// where the elevation still sums every group.
TEST(AiryWaves, ElevationAndVelocityInOnePassEqualTheirOwnOperations) {
    const double w1 = std::sqrt(0.1 * 9.81), w2 = std::sqrt(0.11 * 9.81);
    const AiryWaves waves({1, 0.5, 0.5, 0.5, 5, 5, 5, 5}, {0, 1, 2, 3, 0, 0.5, 1, 1.5},
                          {w1, w1, w1, w1, w2, w2, w2, w2}, {0, 1, 2, 3, 0.2, 0.2, 0.2, 0.2});
    basetest::TestCreator creator("Sea");
    const GerstnerWaves gerstner({0.3, 0.2}, {0, 1}, {0.8, 1.1}, {0, 0.5}, &creator);
    const LinearWaveTheory* theories[] = {&waves, &gerstner};
    for (const LinearWaveTheory* theory : theories) {
        for (const Vec3& p : {Vec3{1, 2, -0.4}, Vec3{1, 2, 0}, Vec3{-7, 3, 2.5}, Vec3{1, 2, 200}}) {
            SCOPED_TRACE(p.z);
            Vec3 v, expected;
            const double eta = theory->ElevationAndVelocity(3.0, p, v);
            EXPECT_EQ(eta, theory->WaveElevation(3.0, p));
            theory->ParticleVelocity(3.0, {p.x, p.y, std::max(p.z, 0.0)}, expected);
            EXPECT_EQ(v.x, expected.x);
            EXPECT_EQ(v.y, expected.y);
            EXPECT_EQ(v.z, expected.z);
        }
    }
}

// Double-precision sums over every component with libm, the closed forms of linear theory.
struct Reference {
    double eta = 0, gx = 0, gy = 0, pdyn = 0;
    Vec3 v{0, 0, 0}, a{0, 0, 0};
};

Reference Exact(const Components& c, double t, const Vec3& p) {
    Reference r;
    for (size_t i = 0; i < c.a.size(); ++i) {
        const double k = c.w[i] * c.w[i] / 9.81, cs = std::cos(c.dir[i]), sn = std::sin(c.dir[i]);
        const double phi = c.w[i] * t - k * (p.x * cs + p.y * sn) - c.ph[i];
        const double S = std::sin(phi), C = std::cos(phi), E = std::exp(-k * p.z);
        r.eta -= c.a[i] * S;
        r.gx += c.a[i] * k * cs * C;
        r.gy += c.a[i] * k * sn * C;
        const double b = c.a[i] * c.w[i] * E;
        r.v = {r.v.x + b * cs * S, r.v.y + b * sn * S, r.v.z - b * C};
        const double J = b * c.w[i];
        r.a = {r.a.x + J * cs * C, r.a.y + J * sn * C, r.a.z + J * S};
        r.pdyn += kRhoG * E * c.a[i] * S;
    }
    return r;
}

Components Sea() {
    Components c;
    for (int i = 0; i < 12; ++i) {
        c.a.push_back(0.2 + 0.05 * i);
        c.ph.push_back(0.37 * i);
        c.w.push_back(0.5 + 0.09 * i);
        c.dir.push_back(-0.8 + 0.13 * i);
    }
    return c;
}

TEST(AiryWaves, KinematicsMatchDoublePrecisionLinearTheory) {
    const Components c = Sea();
    AiryWaves waves = Airy(c);
    waves.SetHarmonicCutoff(0.0);
    const Vec3 points[] = {{0, 0, 0}, {12.5, -3, 0}, {-40, 25, 4}, {7, 7, 15}, {3, -9, 40}};
    for (double t : {0.0, 2.5, 17.0}) {
        for (const Vec3& p : points) {
            SCOPED_TRACE(testing::Message() << "t " << t << " z " << p.z);
            const Reference r = Exact(c, t, p);
            // Scale of each sum: relative accuracy against the size of its terms.
            double sa = 0, sv = 0, sacc = 0;
            for (size_t i = 0; i < c.a.size(); ++i) {
                const double E = std::exp(-c.w[i] * c.w[i] / 9.81 * p.z);
                sa += c.a[i];
                sv += c.a[i] * c.w[i] * E;
                sacc += c.a[i] * c.w[i] * c.w[i] * E;
            }
            const double tol = 1e-5;
            EXPECT_NEAR(waves.WaveElevation(t, p), r.eta, tol * sa);
            Vec3 v, a, n;
            waves.ParticleVelocity(t, p, v);
            waves.ParticleAcceleration(t, p, a);
            waves.SurfaceNormal(t, p, n);
            const double len = std::sqrt(r.gx * r.gx + r.gy * r.gy + 1);
            EXPECT_NEAR(n.x, r.gx / len, tol);
            EXPECT_NEAR(n.z, -1 / len, tol);
            EXPECT_NEAR(v.x, r.v.x, tol * sv);
            EXPECT_NEAR(v.y, r.v.y, tol * sv);
            EXPECT_NEAR(v.z, r.v.z, tol * sv);
            EXPECT_NEAR(a.x, r.a.x, tol * sacc);
            EXPECT_NEAR(a.z, r.a.z, tol * sacc);
            EXPECT_NEAR(waves.DynamicPressure(t, p), r.pdyn, tol * kRhoG * sa);
            // The one-pass query agrees with the single ones.
            double eta, pk;
            Vec3 nk, vk, ak;
            waves.Kinematics(t, p, eta, nk, vk, ak, pk);
            EXPECT_NEAR(eta, r.eta, tol * sa);
            EXPECT_NEAR(nk.y, r.gy / len, tol);
            EXPECT_NEAR(vk.z, r.v.z, tol * sv);
            EXPECT_NEAR(ak.y, r.a.y, tol * sacc);
            EXPECT_NEAR(pk, waves.TotalPressure(t, p), tol * kRhoG * (sa + p.z));
            if (p.z > 0) {
                EXPECT_NEAR(pk, kRhoG * p.z + r.pdyn, tol * kRhoG * sa);
            }
        }
    }
}

TEST(AiryWaves, CrestTravelsAtPhaseSpeedAndOrbitsKeepTheirSize) {
    const double w = 0.8, a = 1.5, g = 9.81;
    const AiryWaves waves = Airy({{a, 0, 0, 0}, {0, 0, 0, 0}, {w, w, w, w}, {0, 0, 0, 0}});
    // Highest point of the surface within one wave length ahead of x = from.
    const double length = 2 * kPi * g / (w * w);
    auto crest = [&](double t, double from) {
        double best = 0, xBest = 0;
        for (double x = from; x < from + length; x += 0.01) {
            const double eta = waves.WaveElevation(t, {x, 0, 0});
            if (eta < best) {
                best = eta;
                xBest = x;
            }
        }
        return xBest;
    };
    const double x0 = crest(0, 0), x1 = crest(5, x0 + 0.5);
    EXPECT_NEAR((x1 - x0) / 5, g / w, 0.01);
    const double z = 6, k = w * w / g;
    for (double t = 0; t < 8; t += 0.7) {
        Vec3 v;
        waves.ParticleVelocity(t, {3, 0, z}, v);
        EXPECT_NEAR(std::hypot(v.x, v.z), a * w * std::exp(-k * z), 1e-5);
        // The velocity turns with the phase: forward under the crest, up ahead of it.
        const double b = a * w * std::exp(-k * z), phi = w * t - k * 3;
        EXPECT_NEAR(v.x, b * std::sin(phi), 1e-5);
        EXPECT_NEAR(v.z, -b * std::cos(phi), 1e-5);
    }
}

TEST(GerstnerWaves, CalmSeaAndTooSteepSea) {
    basetest::TestCreator creator("Sea");
    const GerstnerWaves calm({0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, &creator);
    EXPECT_DOUBLE_EQ(calm.TotalPressure(0, {3, 4, 10}), 100552.5);
    EXPECT_EQ(calm.DynamicPressure(0, {3, 4, 10}), 0.0);
    EXPECT_EQ(calm.WaveElevation(0, {3, 4, 0}), 0.0);
    Vec3 n;
    calm.SurfaceNormal(0, {3, 4, 0}, n);
    EXPECT_EQ(n.z, -1.0);

    const double w = std::sqrt(9.81); // k = 1
    try {
        GerstnerWaves steep({1}, {0}, {w}, {0}, &creator);
        FAIL() << "a sea with ka = 1 was accepted";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(),
                     "Simobject <Sea>: Iteration method for Gerstner waves failed. Waves are too "
                     "steep. ");
    }
    EXPECT_NO_THROW(GerstnerWaves({0.9}, {0}, {w}, {0}, &creator));
}

TEST(GerstnerWaves, SolversConvergeAndTheNormalIsTheSurfaceSlope) {
    basetest::TestCreator creator("Sea");
    // Total steepness ka = 0.5 spread over crossing components, and a long-crested sea.
    const double w = std::sqrt(9.81 * 0.25); // k = 0.25
    struct Case {
        const char* name;
        std::vector<double> a, dir;
    };
    const Case cases[] = {{"crossing", {1.2, 0.9, 0.8, 0.6}, {0.0, 0.7, -1.1, 2.0}},
                          {"long-crested", {2.0, 0, 0, 0}, {0.4, 0.4, 0.4, 0.4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GerstnerWaves sea(c.a, {0, 1, 2, 3}, {w, w, w, w}, c.dir, &creator);
        for (double t : {0.0, 1.7, 4.2}) {
            for (double x : {-3.0, 0.5, 6.0}) {
                const double xy[2] = {x, 2.0};
                double XY[2], XYB[3];
                EXPECT_LT(sea.SolveSurfaceParticle(t, xy, XY), 1e-8);
                const double xyz[3] = {x, 2.0, 3.0};
                EXPECT_LT(sea.SolveParticle(t, xyz, XYB), 1e-6);

                // Dynamic = total - rho g z below the surface.
                const Vec3 p = {x, 2.0, 3.0};
                EXPECT_NEAR(sea.DynamicPressure(t, p), sea.TotalPressure(t, p) - kRhoG * 3.0, 1e-6);

                // The normal against central differences of the elevation field.
                const double h = 1e-4;
                const double sx =
                    (sea.WaveElevation(t, {x + h, 2, 0}) - sea.WaveElevation(t, {x - h, 2, 0})) /
                    (2 * h);
                const double sy =
                    (sea.WaveElevation(t, {x, 2 + h, 0}) - sea.WaveElevation(t, {x, 2 - h, 0})) /
                    (2 * h);
                const double len = std::sqrt(sx * sx + sy * sy + 1);
                Vec3 n;
                sea.SurfaceNormal(t, {x, 2, 0}, n);
                ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
                EXPECT_NEAR(n.x, sx / len, 1e-5);
                EXPECT_NEAR(n.y, sy / len, 1e-5);
                EXPECT_NEAR(n.z, -1 / len, 1e-5);
            }
        }
    }
}

TEST(GerstnerWaves, NothingMovesAboveTheSurface) {
    basetest::TestCreator creator("Sea");
    const double w = std::sqrt(9.81 * 0.25);
    const GerstnerWaves sea({1.0, 0, 0, 0}, {0, 0, 0, 0}, {w, w, w, w}, {0, 0, 0, 0}, &creator);
    // The crest stands near x = 0 at t = pi / 2 / w; a point above it is dry.
    const double t = kPi / 2 / w;
    const Vec3 above = {0, 0, -1.5};
    Vec3 v, a;
    sea.ParticleVelocity(t, above, v);
    sea.ParticleAcceleration(t, above, a);
    EXPECT_EQ(v.z, 0.0);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(sea.TotalPressure(t, above), 0.0);
    EXPECT_EQ(sea.DynamicPressure(t, above), 0.0);
    EXPECT_EQ(sea.GetWaveNumbers().size(), 4u);
}

} // namespace
