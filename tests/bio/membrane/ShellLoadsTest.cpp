// The shell's fluid loads and outputs, driven directly with a test creator and a sea whose
// fluid velocity, current and acceleration the test sets.
#include "CEnvironment.h"
#include "CIntegratorOptions.h"
#include "ShellFixture.h"
#include "TestCreator.h"
#include "membrane/CRFShell.h"
#include "membrane/LoadCoefficients.h"
#include "membrane/ShellTopology.h"
#include "membrane/TriangleElement.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using basetest::TestCreator;
using basetest::TestPort;
using shelltest::Mesh;

namespace {

// A uniform sea: the same fluid velocity, current and acceleration everywhere.
class StubSea : public CEnvironment {
public:
    explicit StubSea(ISimObjectCreator* creator) : CEnvironment("Sea", creator) {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    double GetWaveElevation(double, const double*, const Vec3&) override { return 0.0; }
    void GetSurfaceNormal(double, const double*, const Vec3&, Vec3& out) override {
        out = {0, 0, -1};
    }
    void GetFluidVelocity(double, const double*, const Vec3&, Vec3& out) override { out = fluid; }
    void GetCurrentVelocity(double, const double*, const Vec3&, Vec3& out) override {
        out = current;
    }
    void GetFluidAcceleration(double, const double*, const Vec3&, Vec3& out) override {
        out = acceleration;
    }
    double GetDynamicPressure(double, const double*, const Vec3&) override { return 0.0; }
    double GetTotalPressure(double, const double*, const Vec3&) override { return 0.0; }
    double GetWaterDensity(double, const double*, const Vec3&) override { return 1025.0; }
    double GetSeaDepth(const Vec3&) override { return 100.0; }
    double GetSoilBearingPressure(const Vec3&, double) override { return 0.0; }
    double GetSoilFrictionStress(const Vec3&) override { return 0.0; }
    double GetSoilDensity(const Vec3&) override { return 0.0; }
    void AddCurrentField(ICurrentField*) override {}
    FluidState GetFluidState(double T, const double* X, const Vec3& pos) override {
        FluidState s;
        FillFluidState(T, X, pos, s);
        return s;
    }
    void FillFluidState(double, const double*, const Vec3&, FluidState& s) override {
        s = {0.0, {0, 0, -1}, fluid, acceleration, current, 0.0, 1025.0};
    }

    Vec3 fluid{0, 0, 0}, current{0, 0, 0}, acceleration{0, 0, 0};
};

// A shell built from a mesh with the given parameters, every input zero except the top
// nodes, held where the mesh puts them; stepped at fixed steps dt.
class Rig {
public:
    Rig(const Mesh& mesh, std::map<std::string, std::string> params, double dt) {
        shelltest::WriteFiles(mesh);
        std::map<std::string, std::string> all = {
            {"NodeFile", "nodes.txt"}, {"MeshFile", "mesh.txt"}, {"OutputFolder", "out/"},
            {"Location", "0,0,0"},     {"Dimension", "1,1,1,1"}, {"Thickness", "0.01"},
            {"Density", "1025"},       {"Youngs", "1e3"},        {"Poissons", "0.3"}};
        for (auto& [k, v] : params)
            all[k] = v;
        creator = std::make_unique<TestCreator>("S", all);
        testing::internal::CaptureStdout();
        shell = std::make_unique<membrane::CRFShell>("S", creator.get());
        testing::internal::GetCapturedStdout();
        creator->ConnectAllConstant(0.0);
        for (size_t i = 0; i < mesh.top.size(); ++i) {
            const Eigen::Vector3d& p = mesh.nodes[size_t(mesh.top[i])];
            Set("TopInPos" + std::to_string(i + 1), {p.x(), p.y(), p.z()});
        }
        options.stepSize = dt;
        creator->publishedResources["CIntegratorOptions"] = &options;
        creator->publishedResources["CSeaEnvironment"] = static_cast<CEnvironment*>(&sea);
        creator->EndConstruction();
        shell->FinalSetup(0.0, nullptr, creator.get());
        x = creator->InitialStates();
        dx.assign(x.size(), 0.0);
    }
    void Set(const std::string& port, std::vector<double> values) {
        creator->ownedPorts.push_back(std::make_unique<TestPort>(std::move(values)));
        creator->Connect(port, creator->ownedPorts.back().get());
    }
    void Step(double T) {
        time = T;
        shell->StateUpdate(T, x.data(), nullptr);
        shell->OdeFcn(T, x.data(), dx.data(), true);
    }
    std::vector<double> Read(const std::string& port) {
        return creator->Read(*shell, port, time, x.data());
    }

    TestCreator seaCreator{"Sea"};
    StubSea sea{&seaCreator};
    CIntegratorOptions options;
    std::unique_ptr<TestCreator> creator;
    std::unique_ptr<membrane::CRFShell> shell;
    std::vector<double> x, dx;
    double time = 0.0;
};

TEST(ShellLoads, CylinderAndPlateCoefficients) {
    const struct {
        const char* label;
        double psi, filling, cc;
    } cases[] = {
        {"facing the flow", 0.0, 1.0, 1.0},
        {"30 degrees", M_PI / 6, 1.0, 0.0},
        {"45 degrees", M_PI / 4, 1.0, -1.0},
        {"lee, full", 2.0, 1.0, -1.0 / 3 - 0.64},
        {"lee, nine tenths", 2.5, 0.9, -1.0 / 3 - 0.85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // psi from the upstream side of a flow along +x: the wall at azimuth pi - psi.
        const double delta = M_PI - c.psi;
        const double W = membrane::CylinderWakeCoefficient(c.filling);
        EXPECT_NEAR(membrane::CylinderPressureCoefficient(std::cos(delta), std::sin(delta), W),
                    c.cc, 5e-3);
        // The other side of the stagnation line alike.
        EXPECT_NEAR(membrane::CylinderPressureCoefficient(std::cos(-delta), std::sin(-delta), W),
                    c.cc, 5e-3);
    }
    // Nine tenths full: 1.42 - 0.78 exp(-313.66 * 0.1^3) = 1.42 - 0.78 * 0.7307674.
    EXPECT_NEAR(membrane::CylinderWakeCoefficient(0.9), 0.8500013914509278, 1e-12);
    EXPECT_EQ(membrane::PlateDragCoefficient(0.0), 0.0);
    // Across the flow the series sums to pi / 2 (digamma identity) up to its truncation.
    EXPECT_NEAR(membrane::PlateDragCoefficient(M_PI / 2), (M_PI / 4) / (0.5 + M_PI / 8), 2e-3);
}

// A "TBD" net triangle standing in the x-z plane across a flow along +y. One step from
// rest gives its acceleration, and so the normal force D_n / 3 on each vertex:
// D_n = C 512.5 A |v_n| v_n times the wetted part, with the inertia of the water
// m_e a_n CM[0] added for dense nets.
TEST(ShellLoads, NetDragCoefficientsWettingInertiaAndFlowReduction) {
    struct Case {
        const char* label;
        double solidity, twine, speed, centreZ;
        double flowReduction;
        bool flipped;       // wound the other way: its normal points along the flow
        double accelY, cm0; // fluid acceleration across the net, normal inertia coefficient
        double coefficient; // the normal drag coefficient C used
        double wet;         // wetted part
        double reduced;     // the flow that reaches the net, as a part of the current
    };
    // The twine's cylinder drag coefficient at the two bounds of its Reynolds number, summed
    // by hand from its polynomial fit in x = log10 Re: 1.765161 at Re = 31.623, 1.09169 at
    // Re = 1e4 (a smooth cylinder: about 1.7 and 1.1 in the published curves). At solidity
    // 0.5 the net's normal coefficient is Sn (2 - Sn) / (2 (1 - Sn)^2) = 1.5 times that.
    const double lowRe = 1.5 * 1.7651609473709615, highRe = 1.5 * 1.0916899999999714;
    const Case cases[] = {
        {"Re below the fit", 0.5, 0.001, 0.01, 1.0, 1.0, false, 0, 0, lowRe, 1, 1},
        {"Re above the fit", 0.5, 0.01, 2.0, 1.0, 1.0, false, 0, 0, highRe, 1, 1},
        // Dense nets keep the coefficient of construction: halved for |FR| >= 1.
        {"dense net", 0.6, 0.01, 0.5, 1.0, 1.0, false, 0, 0, 0.5, 1, 1},
        {"dense net with inertia", 0.6, 0.01, 0.5, 1.0, 1.0, false, 3, 2, 0.5, 1, 1},
        {"5 mm above the surface", 0.6, 0.01, 0.5, -0.005, 1.0, false, 0, 0, 0.5, 0.5, 1},
        {"2 cm above the surface", 0.6, 0.01, 0.5, -0.02, 1.0, false, 0, 0, 0.5, 0, 1},
        // FR = -0.5 slows the flow only where the current meets the normal against it; the
        // coefficient is divided by 1 + FR^2.
        {"flow reduced", 0.6, 0.01, 0.5, 1.0, -0.5, false, 0, 0, 0.8, 1, 0.5},
        {"flow not reduced", 0.6, 0.01, 0.5, 1.0, -0.5, true, 0, 0, 0.8, 1, 1},
    };
    const double h = 1e-6, rho = 1025;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Mesh mesh;
        const double d = 0.1;
        mesh.nodes = {{0, 0, c.centreZ - d}, {1, 0, c.centreZ - d}, {0.5, 0, c.centreZ + 2 * d}};
        mesh.triangles = {{0, 1, 2}};
        if (c.flipped)
            mesh.triangles = {{0, 2, 1}};
        mesh.bottomNode = 2;
        const double area = 0.5 * 1.0 * 3 * d;
        Rig rig(mesh,
                {{"Shape", "TBD"},
                 {"NetSolidity", shelltest::Number(c.solidity)},
                 {"Thickness", shelltest::Number(c.twine)},
                 {"FlowReductionFactor", shelltest::Number(c.flowReduction)},
                 {"AddedMassCoeff", c.cm0 > 0 ? "1" : "0"},
                 {"MorisonCM", shelltest::Number(c.cm0) + ",1"},
                 {"HHT_SubTimeStep", "1e-5"}},
                h);
        rig.sea.fluid = rig.sea.current = {0, c.speed, 0};
        rig.sea.acceleration = {0, c.accelY, 0};
        rig.Step(0.0);
        // Masses: the net's share of its material, with the added water for C_a = 1.
        const double Ca = c.cm0 > 0 ? 1.0 : 0.0;
        const double M = rho * c.twine * area;
        const double mi = c.solidity * M / 3 * (Ca + 1);
        const double v = c.reduced * c.speed;
        double Dy = c.coefficient * 512.5 * area * v * v; // along +y
        if (c.cm0 > 0 && c.solidity > 0.5)
            Dy += c.solidity * M * Ca / 3 * c.accelY * c.cm0;
        const double expected = h * 0.5 * c.wet * Dy / 3 / mi;
        const double vy = rig.Read("BotOutVelM")[1];
        EXPECT_NEAR(vy, expected, 1e-3 * std::abs(expected) + 1e-15);
    }
}

// The eight "Volume" entries and "Drag" of a closed cube of side 2 raised 0.5 m above the
// water, for every shape, after one short step. The inner level of a bag is then the
// raise, 0.5 m, over the mean top-node level -0.5 and the reference depth 0.5 (the mean of
// all eight nodes); its Torricelli outflow speed is sqrt(2 g 0.5).
TEST(ShellLoads, VolumeEntriesOfEachShape) {
    const Mesh cube = shelltest::Cube(-0.5);
    const double outflow = std::sqrt(2 * 9.81 * 0.5);
    // "Plane": the diagonal from node 0 to the last node rises at theta = pi / 4, so
    // lambda = 3/8, mu = 7/8, the 101 terms of S sum to 0.9725188 and the plate coefficient
    // is (pi / 16) / (S / 16 + 1/8 + 1/4) = 0.4505678.
    const double cp = 0.4505678272780158;
    struct Case {
        const char* shape;
        double v0, v, level, speed, top, bottom, drag;
    };
    const Case cases[] = {
        {"Closed", 8, 8, 0.5, outflow, -0.5, 0.5, 0},
        {"Cylinder", 8, 8, 0.5, outflow, -0.5, 0.5, 0},
        {"Net", 8, 8, 0, 0, 0, 0, 1}, // the last element stands upright: sqrt(1 - n_z^2) = 1
        {"TBD", 8, 8, 0, 0, 0, 0, 0},
        {"Plane", 45, cp, 0, 0, 0, 0, cp},
        {"Plate", 8, 8, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Rig rig(cube,
                {{"Shape", c.shape},
                 {"Youngs", "1e9"},
                 {"Density", "10"},
                 {"DrainagePressure", "1025,1025,0,0.05,0.6,0,0,0,0,0"}},
                1e-5);
        rig.Step(0.0);
        const std::vector<double> volume = rig.Read("Volume");
        const std::vector<double> expected = {c.v0, c.v, 1, 1, c.level, c.speed, c.top, c.bottom};
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(volume[size_t(k)], expected[size_t(k)],
                        1e-4 * (1 + std::abs(expected[size_t(k)])))
                << k;
        EXPECT_NEAR(rig.Read("Drag")[0], c.drag, 1e-9);
    }
}

// Every node held; m separate right triangles a = (0, 0), b = (L, 0), c = (0, L) in the plane
// z = 1, each deformed to b = (L (1 + ex), 0), c = (g L, L (1 + ey)) in its own frame and
// then turned rigidly about a. The element's strain is then (ex, ey, g) exactly, and with
// E = 937500 Pa and nu = 1/4 plane-stress Hooke gives sx = 1e6 (ex + ey / 4),
// sy = 1e6 (ex / 4 + ey), txy = 375000 g; the von Mises stress is
// sqrt(sx^2 - sx sy + sy^2 + 3 txy^2). The statistics: means, extremes with their signs, the
// largest equivalent stress and the mean of the largest twentieth (the largest alone below
// 20 elements).
TEST(ShellLoads, StressStatisticsOverTheElements) {
    struct State {
        const char* label;
        double ex, ey, g;        // imposed strain
        double sx, sy, txy, seq; // [Pa], worked out by hand from the lines above
    };
    const State states[] = {
        {"compressed along ab, free across", -4e-3, 1e-3, 0, -3750, 0, 0, 3750},
        {"sheared", 0, 0, -8e-3, 0, 0, -3000, 3000 * std::sqrt(3.0)},
        {"stretched across", 0, 2e-3, 0, 500, 2000, 0, std::sqrt(3.25e6)},
        {"stretched equally (the rest)", 1e-3, 1e-3, 0, 1250, 1250, 0, 1250},
    };
    const double L = 0.5;
    for (int m : {12, 40}) {
        SCOPED_TRACE(m);
        Mesh mesh;
        std::vector<Eigen::Vector3d> moved;
        for (int e = 0; e < m; ++e) {
            const State& s = states[std::min(e, 3)];
            const Eigen::Vector3d a(1.0 * e, 0, 1);
            mesh.nodes.insert(mesh.nodes.end(),
                              {a, a + Eigen::Vector3d(L, 0, 0), a + Eigen::Vector3d(0, L, 0)});
            mesh.triangles.push_back({3 * e, 3 * e + 1, 3 * e + 2});
            const double turn = 0.3 * e; // [rad]
            const Eigen::Matrix3d R = Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitZ()).matrix();
            const Eigen::Vector3d a1 = a + Eigen::Vector3d(0.01 * e, -0.02, 0);
            moved.insert(moved.end(), {a1, a1 + R * Eigen::Vector3d(L * (1 + s.ex), 0, 0),
                                       a1 + R * Eigen::Vector3d(s.g * L, L * (1 + s.ey), 0)});
        }
        for (int i = 0; i < 3 * m; ++i)
            mesh.top.push_back(i);
        mesh.bottomNode = 3 * m - 1;
        Rig rig(mesh, {{"Shape", "Plate"}, {"Youngs", "937500"}, {"Poissons", "0.25"}}, 1e-3);
        for (size_t i = 0; i < moved.size(); ++i)
            rig.Set("TopInPos" + std::to_string(i + 1), {moved[i].x(), moved[i].y(), moved[i].z()});
        rig.Step(0.0);

        const double rest = m - 3.0; // elements stretched equally
        const double eq[3] = {states[0].seq, states[1].seq, states[2].seq};
        const double top = m < 40 ? eq[1] : (eq[1] + eq[0]) / 2; // the largest 40 / 20 = 2
        const double expected[9] = {
            (-3750 + 500 + 1250 * rest) / m,
            (2000 + 1250 * rest) / m,
            -3000.0 / m,
            (eq[0] + eq[1] + eq[2] + 1250 * rest) / m,
            -3750,
            2000,
            -3000,
            eq[1],
            top,
        };
        const std::vector<double> stress = rig.Read("Stress");
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(stress[size_t(k)], expected[k], 1e-9 * eq[1]) << k;
    }
}

// Layers of a ring net: three rings of six nodes, the middle one tilted to z = 2 + x / 2,
// moving at 0.1 m/s along x in a current of (0.5, 0.2, 0).
TEST(ShellLoads, LayerFiguresOfARingNet) {
    Mesh mesh;
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 6; ++j) {
            const double a = j * M_PI / 3, x = std::cos(a), y = std::sin(a);
            mesh.nodes.push_back({x, y, 1.0 + r + (r == 1 ? 0.5 * x : 0.0)});
        }
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 6; ++j) {
            const int a = r * 6 + j, b = r * 6 + (j + 1) % 6;
            mesh.triangles.push_back({a, b, b + 6});
            mesh.triangles.push_back({a, b + 6, a + 6});
        }
    for (int i = 0; i < 18; ++i)
        mesh.top.push_back(i);
    mesh.bottomNode = 17;
    Rig rig(mesh, {{"Shape", "Plate"}, {"RenderMeshNumber", "6"}, {"OutputLayerData", "true"}},
            1e-3);
    for (int i = 0; i < 18; ++i)
        rig.Set("TopInVel" + std::to_string(i + 1), {0.1, 0, 0});
    rig.sea.current = {0.5, 0.2, 0};
    rig.Step(0.0);
    const Eigen::Vector3d flat(0, 0, 1), tilted = Eigen::Vector3d(-0.5, 0, 1).normalized();
    const Eigen::Vector3d normals[3] = {flat, tilted, flat};
    const Eigen::Vector3d mean = (flat + tilted + flat) / 3.0;
    const Eigen::Vector3d U(0.5, 0.2, 0), V(0.1, 0, 0);
    auto direction = [](const Eigen::Vector3d& n) {
        return std::vector<double>{n.z(), std::atan2(n.z(), std::hypot(n.x(), n.y())),
                                   std::atan2(n.y(), n.x())};
    };
    for (int l = 0; l <= 3; ++l) {
        SCOPED_TRACE(l);
        const std::string k = std::to_string(l);
        const std::vector<double> dir = rig.Read("LayerOutDirection" + k);
        const std::vector<double> want = direction(l == 0 ? mean : normals[l - 1]);
        // Angles compared on the circle: an azimuth of pi may read -pi.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::remainder(dir[size_t(i)] - want[size_t(i)], 2 * M_PI), 0.0, 1e-9) << i;
        const std::vector<double> flow = rig.Read("LayerOutFlowVel" + k);
        const std::vector<double> moving = rig.Read("LayerOutElementVel" + k);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(flow[size_t(i)], U[i], 1e-12);
            EXPECT_NEAR(moving[size_t(i)], V[i], 1e-12);
        }
        const double through = l == 0 ? ((U - V).dot(flat) * 2 + (U - V).dot(tilted)) / 3
                                      : (U - V).dot(normals[l - 1]);
        const std::vector<double> relative = rig.Read("LayerOutRelativeVel" + k);
        EXPECT_NEAR(relative[0], through, 1e-9);
        EXPECT_NEAR(relative[1], std::hypot(0.5, 0.2), 1e-12);
    }
}

// A point before the plane of three nodes is pushed out along its normal by the contact
// stiffness times its depth inside the contact distance.
TEST(ShellLoads, ContactForceOnInsideAndBeyondTheContactDistance) {
    Mesh tri;
    tri.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.triangles = {{0, 1, 2}};
    tri.bottomNode = 2;
    Rig rig(tri, {{"ContactStiffness", "100"}, {"ContactDistance", "1"}}, 1e-3);
    rig.Set("ContactEdgeNode1", {2, 2, 3});
    rig.Set("ContactEdgeNode2", {3, 2, 3});
    rig.Set("ContactEdgeNode3", {2, 3, 3}); // normal +z
    const struct {
        double z, force;
    } cases[] = {{3.0, 100}, {3.4, 60}, {4.0, 0}, {4.5, 0}, {2.5, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        rig.Set("ContactPoint", {2.3, 2.1, c.z});
        const std::vector<double> f = rig.Read("ContactForce");
        EXPECT_NEAR(f[0], 0, 1e-12);
        EXPECT_NEAR(f[1], 0, 1e-12);
        EXPECT_NEAR(f[2], c.force, 1e-9);
    }
}

} // namespace
