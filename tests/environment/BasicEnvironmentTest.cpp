// The basic environment's sea bed, bed contact and uniform current, without a 3-D view.
#include "CExceptions.h"
#include "TestCreator.h"
#include "environment/CBasicBottom.h"
#include "environment/CBasicEnvironment.h"
#include "environment/CBottomDepth.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;

// Default contact parameters.
constexpr double kDampingHor = 2000, kDampingVert = 10000, kHardness = 2000, kDensity = 5000;

void ExpectVec(const Vec3& expected, const Vec3& actual, double tol = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST(BottomDepth, MeanDepthAtTheOriginAndRipplesWithoutRoughness) {
    CBottomDepth rough(120.0, 5.0, 50.0);
    EXPECT_EQ(rough.GetDepth(0.0, 0.0), 120.0);
    CBottomDepth smooth(120.0, 0.0, 50.0);
    const double points[2][2] = {{3.0, -7.0}, {250.0, 40.0}};
    for (const auto& p : points)
        EXPECT_DOUBLE_EQ(smooth.GetDepth(p[0], p[1]),
                         120.0 + 0.05 * (std::sin(p[0]) + std::sin(p[1])));

    const double xs[3] = {0.0, 30.0, -80.0}, ys[3] = {0.0, 10.0, 45.0};
    double depths[3];
    rough.GetDepths(xs, ys, depths, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(depths[i], rough.GetDepth(xs[i], ys[i]));
    const double bed = rough.GetDepth(30.0, 10.0);
    EXPECT_DOUBLE_EQ(rough.GetDepthBelowBed({30.0, 10.0, bed + 0.5}), 0.5);
    EXPECT_DOUBLE_EQ(rough.GetDepthBelowBedXYZ(30.0, 10.0, bed - 2.0), -2.0);
}

// A flat bed at z = 100 along the x axis where sin x vanishes (x = 0 and x = 2 pi).
class BedContact : public ::testing::Test {
protected:
    CBottomDepth depth{100.0, 0.0, 50.0};
    CBasicBottom bottom{&depth};
};

TEST_F(BedContact, BeamEdgeCases) {
    const double L = 2 * kPi, a = 0.1, c = 0.5 * 1.2 * kDampingHor;
    const Vec3 t = {1.0, 0.0, 0.0};
    struct Case {
        const char* what;
        double z1, z2, pmax;
        Vec3 v1, v2;
        Vec3 f1, f2;
    };
    const double s = 0.1;
    const double bearing = L * a * kG * kHardness; // per metre counted
    const Case cases[] = {
        {"above the bed, moving", 99.0, 99.0, 1.0, {1, 2, 3}, {-1, 0, 2}, {0, 0, 0}, {0, 0, 0}},
        {"0.3 m in counts pmax 0.2",
         100.3,
         99.0,
         0.2,
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, -0.2 * bearing},
         {0, 0, 0}},
        // Drag along the axis opposes the motion: negative speed, force along +t.
        {"moving backwards along the axis",
         100.0 + s,
         100.0 + s,
         1.0,
         {-0.5, 0, 0},
         {-0.5, 0, 0},
         {c * a * s * 0.25, 0, -s * bearing},
         {c * a * s * 0.25, 0, -s * bearing}},
        // Drag across the axis acts over the whole length.
        {"moving across the axis",
         100.0 + s,
         99.0,
         1.0,
         {0, 0.4, 0},
         {0, 0.4, 0},
         {0, -c * L * s * 0.16, -s * bearing},
         {0, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Vec3 p1 = {0.0, 0.0, k.z1}, p2 = {L, 0.0, k.z2};
        Vec3 f1 = {9, 9, 9}, f2 = {9, 9, 9};
        bottom.BeamForceAlong(t, a, L, k.pmax, p1, p2, k.v1, k.v2, f1, f2);
        ExpectVec(k.f1, f1, 1e-6);
        ExpectVec(k.f2, f2, 1e-6);
        // With both ends at one depth the axis and length from the end points are t and L.
        if (k.z1 == k.z2) {
            Vec3 g1 = {9, 9, 9}, g2 = {9, 9, 9};
            bottom.BeamForce(a, k.pmax, p1, p2, k.v1, k.v2, g1, g2);
            ExpectVec(f1, g1);
            ExpectVec(f2, g2);
        }
    }
    // Coinciding ends take the x axis and no length: only the width drag remains.
    Vec3 f1, f2;
    const Vec3 p = {0.0, 0.0, 100.0 + s};
    bottom.BeamForce(a, 1.0, p, p, {-0.5, 0.3, 0}, {0, 0, 0}, f1, f2);
    ExpectVec({c * a * s * 0.25, 0, 0}, f1);
    ExpectVec({0, 0, 0}, f2);
}

TEST_F(BedContact, SphereEdgeCases) {
    const double D = 0.5;
    const double volume = kPi / 6 * D * D * D;
    Vec3 f = {9, 9, 9};
    bottom.SphereForce(D, {0, 0, 100.0 - D / 2}, {1, 1, 1}, f);
    ExpectVec({0, 0, 0}, f);

    // Sunk by 2000 diameters: the sunk depth counts 1000 diameters.
    bottom.SphereForce(D, {0, 0, 100.0 - D / 2 + 2000 * D}, {0, 0, 0}, f);
    ExpectVec({0, 0, -volume * 1000 * kG * kHardness}, f, 1e-6);

    // Half a diameter in, moving forward and up.
    const double r = 0.5, speed = std::sqrt(5.0);
    bottom.SphereForce(D, {0, 0, 100.0}, {1, 0, -2}, f);
    ExpectVec({-speed * 0.5 * kDampingHor * 1.2 * r, 0,
               2 * speed * 0.5 * kDampingVert * 1.2 * r - volume * r * kG * kHardness},
              f, 1e-6);
}

TEST_F(BedContact, CylinderEdgeCases) {
    const double D = 0.2;
    Vec3 f1 = {1, 2, 3}, f2 = {4, 5, 6};
    EXPECT_EQ(bottom.CylinderForce(D, {0, 0, 90}, {0, 0, 99.8}, {1, 0, 0}, {1, 0, 0}, f1, f2), 0.0);
    ExpectVec({1, 2, 3}, f1, 0.0);
    ExpectVec({4, 5, 6}, f2, 0.0);

    // Vertical, lower end 0.3 m into the bed (counted from its rim), moving sideways and
    // down; the upper end is clear and untouched. Forces add to what the caller holds.
    const double L = 1.2, e = 0.3, w = 0.1;
    const double k0 = L * kDensity * D;
    const double bearing = kDensity * kPi * 0.25 * D * D * L * e * kHardness;
    f2 = {1, 1, 1};
    EXPECT_NEAR(
        bottom.CylinderForce(D, {0, 0, 99.0}, {0, 0, 100.2}, {0, 0, 0}, {0.5, 0, w}, f1, f2),
        bearing, 1e-6);
    ExpectVec({1, 2, 3}, f1, 0.0);
    ExpectVec({1 - k0 * 1.0 * 0.5, 1, 1 - k0 * 0.1 * w - bearing}, f2, 1e-6);
}

void* Resource(basetest::TestCreator& creator, const std::string& name) {
    const auto it = creator.sharedResources.find(name);
    return it == creator.sharedResources.end() ? nullptr : it->second;
}

// The bed and current serve every run: they exist before any drawing is set up.
TEST(BasicEnvironment, BedAndCurrentExistFromConstruction) {
    basetest::TestCreator creator("Env", {{"MeanDepth", "60"}, {"BottomHardness", "100"}});
    CBasicEnvironment env("Env", &creator);
    creator.EndConstruction();
    auto** depth = static_cast<IBottomDepth**>(Resource(creator, "IBottomDepth"));
    auto** contact = static_cast<IBasicBottom**>(Resource(creator, "IBasicBottom"));
    auto** current = static_cast<ICurrentVel**>(Resource(creator, "ICurrentVel"));
    ASSERT_TRUE(depth != nullptr && contact != nullptr && current != nullptr);
    ASSERT_TRUE(*depth != nullptr && *contact != nullptr && *current != nullptr);
    EXPECT_EQ((*depth)->GetDepth(0, 0), 60.0);

    // The contact object carries the model's parameters.
    const double D = 1.0;
    Vec3 f;
    IBottomForceSphere& sphere = **contact;
    sphere.SphereForce(D, {0, 0, 60.0 + D / 2}, {0, 0, 0}, f);
    EXPECT_NEAR(f.z, -kPi / 6 * kG * 100, 1e-9);

    double v[3] = {9, 9, 9};
    (*current)->GetVelocity(v);
    EXPECT_EQ(std::vector<double>(v, v + 3), std::vector<double>(3, 0.0));
    basetest::TestPort port({0.3, -0.1, 0.05});
    creator.Connect("CurrentVel", &port);
    env.StateUpdate(0.0, nullptr, nullptr);
    (*current)->GetVelocity(v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0.3, -0.1, 0.05}));
    Ogre::Vector3 single;
    (*current)->GetVelocityVector3(single);
    EXPECT_EQ(single, Ogre::Vector3(0.3f, -0.1f, 0.05f));
}

TEST(BasicEnvironment, RefusesGridsItCannotBuild) {
    const struct {
        const char* parameter;
        const char* value;
        const char* message;
    } cases[] = {
        {"NumTerrainRings", "3", "must be at least 4, got 3"},
        {"BottomStructureScale", "0", "must be greater than 0, got 0"},
        {"TerrainRadius", "-5", "must be greater than 0, got -5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        basetest::TestCreator creator("Env", {{c.parameter, c.value}});
        std::string message = "(no error)";
        try {
            CBasicEnvironment env("Env", &creator);
        } catch (const CExceptions& e) {
            message = e.what();
        }
        EXPECT_EQ(message,
                  std::string("Simobject <Env>, Parameter <") + c.parameter + ">: " + c.message);
    }
}

// One thread evaluates the environment while another reads the current, as on the
// engine's thread pool: a reader sees whole vectors only.
TEST(BasicEnvironment, ReadersNeverSeeAHalfWrittenCurrent) {
    basetest::TestCreator creator("Env");
    CBasicEnvironment env("Env", &creator);
    creator.EndConstruction();
    basetest::TestPort port(3, [](double T, const double*, double* out) {
        out[0] = T;
        out[1] = T;
        out[2] = T;
    });
    creator.Connect("CurrentVel", &port);
    ICurrentVel* current = *static_cast<ICurrentVel**>(Resource(creator, "ICurrentVel"));
    const int writes = 20000;
    std::thread writer([&] {
        for (int i = 1; i <= writes; ++i)
            env.StateUpdate(i, nullptr, nullptr);
    });
    int torn = 0;
    double v[3] = {0, 0, 0};
    while (v[0] < writes) {
        current->GetVelocity(v);
        torn += (v[0] != v[1] || v[1] != v[2]) ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
