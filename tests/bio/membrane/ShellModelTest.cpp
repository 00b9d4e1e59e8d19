// The shell through whole models: the engine loads the fish-farm library, builds the
// shell from its node and mesh files and runs its HHT-alpha steps inside the flagged
// evaluations. Single steps from rest check the integration constants, the sub-steps, the
// ramps and the weight in air against their closed forms; runs check a hanging plate's
// support forces, a pinned plate's lowest in-plane mode and a cantilever's bending.
#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"
#include "ShellFixture.h"
#include "TestSupport.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using shelltest::Mesh;
using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ReadFile;
using testsupport::ResultsTable;

namespace {

const char* const kPlate = "Shape=\"Plate\" Thickness=\"0.01\" Density=\"1000\" Poissons=\"0.3\" ";

std::string Integration(double step, double end, const std::string& output,
                        double outputStep = -1) {
    const std::string e = shelltest::Number(end);
    const std::string o = shelltest::Number(outputStep > 0 ? outputStep : end);
    return "TOUTPUT=\"0,0:" + o + ":" + e + "," + e + "\" STEPSIZE=\"" + shelltest::Number(step) +
           "\" FILEOUTPUT=\"" + output + "\"";
}

double Column(const ResultsTable& table, const std::string& element, size_t row) {
    return table.rows[row][table.ColumnIndex("S", element)];
}

// One flagged evaluation at time T: the shell steps from T - dt to T. The bottom node's
// position and velocity after it.
struct Step {
    Eigen::Vector3d pos, vel;
};

Step OneStep(const Mesh& mesh, const std::string& attributes, double dt, double T,
             const std::map<std::string, Eigen::Vector3d>& forces,
             const std::map<int, Eigen::Vector3d>& topAt = {}) {
    ModelTest test("shell_step");
    shelltest::WriteFiles(mesh);
    Step result;
    {
        auto sim = test.Build(ModelXml(Integration(dt, 1.0, "object.S:ports"),
                                       shelltest::Shell(attributes),
                                       shelltest::Connections(mesh, forces, topAt)));
        ModelStructure* model = sim->GetModelStructure();
        std::vector<double> x(size_t(model->GetNumStates()), 0.0), dx(x.size(), 0.0);
        IKvIntegrator::DirectStateUpdater updater(x.data(), static_cast<int>(x.size()));
        model->StateUpdate(T, x.data(), &updater);
        model->OdeFcn(T, x.data(), dx.data(), true);
        model->WriteOutput(T, x.data());
    }
    const ResultsTable table = test.Results();
    const size_t last = table.rows.size() - 1;
    for (int k = 0; k < 3; ++k) {
        result.pos[k] = Column(table, "BotOutPosM_" + std::to_string(k), last);
        result.vel[k] = Column(table, "BotOutVelM_" + std::to_string(k), last);
    }
    return result;
}

// A triangle in the x-z plane held at nodes 0 and 1, its bottom node 2 at the origin.
Mesh HeldTriangle(double z = 1.0) {
    Mesh mesh;
    mesh.nodes = {{0, 0, z - 1}, {1, 0, z - 1}, {0, 0, z}};
    mesh.triangles = {{0, 1, 2}};
    mesh.top = {0, 1};
    mesh.bottomNode = 2;
    return mesh;
}

// From rest under a constant force F on a node of mass m, the first step gives the start
// acceleration (1 - alpha) F / m (the start force is zero), so that x = h^2 beta a and
// v = h gamma a with beta = (1 + alpha)^2 / 4 and gamma = alpha + 1/2. The membrane is
// too soft (1 Pa) to matter over the step.
TEST(ShellModel, FirstStepShowsTheHHTConstants) {
    Mesh mesh = HeldTriangle();
    mesh.nodes[2] = {0, 0, 1};
    const double h = 0.001, F = 2.0, m = 1000 * 0.01 * 0.5 / 3;
    for (double alpha : {0.0, 0.1, 0.3}) {
        SCOPED_TRACE(alpha);
        const double beta = (1 + alpha) * (1 + alpha) / 4, gamma = alpha + 0.5;
        const double a = (1 - alpha) * F / m;
        const Step s =
            OneStep(mesh,
                    std::string(kPlate) + "Youngs=\"1\" HHT_Iteration=\"5\" HHT_Alpha=\"" +
                        shelltest::Number(alpha) + "\"",
                    h, 0.0, {{"Force_B", {F, 0, 0}}});
        EXPECT_NEAR(s.pos.x(), h * h * beta * a, 1e-5 * h * h * a);
        EXPECT_NEAR(s.vel.x(), h * gamma * a, 1e-5 * h * a);
    }
}

// A step that does not settle is redone in n equal sub-steps ending at the engine's time.
// Under a constant acceleration a from rest the trapezoidal rule, which starts from a zero
// acceleration, reaches x = a dt^2 (1/2 - 1/(2n) + 1/(4n^2)) and v = a dt (1 - 1/(2n));
// a step shorter than two sub-steps is kept whole (n = 1).
TEST(ShellModel, UnsettledStepsAreRedoneInEqualSubSteps) {
    Mesh mesh = HeldTriangle();
    mesh.nodes[2] = {0, 0, 1};
    const double F = 2.0, m = 1000 * 0.01 * 0.5 / 3, a = F / m;
    const struct {
        double dt;
        int n;
    } cases[] = {{0.0025, 3}, {0.01, 10}, {0.0015, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        const Step s = OneStep(mesh, std::string(kPlate) + "Youngs=\"1\" HHT_SubTimeStep=\"0.001\"",
                               c.dt, 0.0, {{"Force_B", {F, 0, 0}}});
        const double n = c.n;
        EXPECT_NEAR(s.pos.x(), a * c.dt * c.dt * (0.5 - 0.5 / n + 0.25 / (n * n)),
                    1e-5 * a * c.dt * c.dt);
        EXPECT_NEAR(s.vel.x(), a * c.dt * (1 - 0.5 / n), 1e-5 * a * c.dt);
    }
}

// Half-way through "Initial_DT" the elastic forces and the bottom forces "BotInForceM" and
// "BotInForce<j>" act at half strength; "Force_B" acts in full. The triangle is in the air
// with no solidity, so it has no weight.
TEST(ShellModel, LoadsRampInOverTheStartUp) {
    Mesh mesh = HeldTriangle(-1.0);
    mesh.bottom = {2};
    const std::string attributes = std::string(kPlate) + "NetSolidity=\"0\" Initial_DT=\"10\" ";
    struct Case {
        const char* label;
        std::string youngs;
        std::map<std::string, Eigen::Vector3d> forces;
        std::map<int, Eigen::Vector3d> topAt;
        double ratio;
    };
    const Case cases[] = {
        {"elastic", "1e5", {}, {{1, Eigen::Vector3d(1.01, 0, -2)}}, 0.5},
        {"BotInForceM", "1", {{"BotInForceM", {1, 0, 0}}}, {}, 0.5},
        {"BotInForce1", "1", {{"BotInForce1", {0, 0, 1}}}, {}, 0.5},
        {"Force_B", "1", {{"Force_B", {0, 1, 0}}}, {}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string a = attributes + "Youngs=\"" + c.youngs + "\"";
        const Step half = OneStep(mesh, a, 0.001, 5.0, c.forces, c.topAt);
        const Step full = OneStep(mesh, a, 0.001, 20.0, c.forces, c.topAt);
        ASSERT_GT(full.vel.norm(), 1e-9);
        EXPECT_NEAR((half.vel - c.ratio * full.vel).norm(), 0.0, 1e-4 * full.vel.norm());
    }
}

// In the water a plate node falls at 9.81 m/s^2 (a plate has no buoyancy of its own); more
// than 1 cm above the surface it carries its weight in air, the solidity times its weight;
// in the first centimetre the two blend linearly, half-way at 5 mm.
TEST(ShellModel, WeightInAirBlendsOverTheFirstCentimetre) {
    const double h = 1e-4;
    const struct {
        double z, g;
    } cases[] = {{0.1, 9.81}, {-0.005, 0.75 * 9.81}, {-0.02, 0.5 * 9.81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        Mesh mesh;
        mesh.nodes = {{0, 0, c.z}, {1, 0, c.z}, {0, 1, c.z}};
        mesh.triangles = {{0, 1, 2}};
        mesh.bottomNode = 2;
        const Step s = OneStep(mesh,
                               std::string(kPlate) + "Youngs=\"1e3\" NetSolidity=\"0.5\" "
                                                     "HHT_SubTimeStep=\"1e-4\"",
                               h, 0.0, {});
        EXPECT_NEAR(s.vel.z(), h * 0.5 * c.g, 1e-5 * h * c.g);
    }
}

// A slightly curved plate hung from its two upper corners settles under nodal damping;
// then the membrane's pull on the two corners carries the weight of everything else.
TEST(ShellModel, HangingPlateSettlesAndItsCornersCarryItsWeight) {
    Mesh mesh = shelltest::Grid(5, 5, 0.25, 0.25, {0, 0, 1}, {1, 0, 0}, {0, 0, 1});
    for (auto& p : mesh.nodes)
        p.y() = 0.1 * std::sin(M_PI * p.x());
    mesh.top = {0, 4};
    mesh.bottomNode = 24;
    const double rho = 1000, t = 0.005;
    ModelTest test("shell_hanging");
    shelltest::WriteFiles(mesh);
    ASSERT_EQ(
        test.Run(ModelXml(
            Integration(0.01, 10.0, "object.S:ports"),
            shelltest::Shell("Shape=\"Plate\" Thickness=\"0.005\" Density=\"1000\" "
                             "Youngs=\"1e6\" Poissons=\"0.3\" AddedMassCoeff=\"0.05\" "
                             "DrainagePressure=\"1025,0,0,0,0,0,0,0,0,0\" "
                             "DampingCoeff=\"20,0\" HHT_Iteration=\"20\" HHT_RelTol=\"1e-6\""),
            shelltest::Connections(mesh))),
        StepResult::kEnded);
    const ResultsTable table = test.Results();
    const size_t last = table.rows.size() - 1;
    // Lumped masses: a node's share is a third of each of its triangles.
    std::vector<double> mass(mesh.nodes.size(), 0.0);
    double total = 0.0;
    for (const auto& tri : mesh.triangles) {
        const double area =
            0.5 * (mesh.nodes[size_t(tri[1])] - mesh.nodes[size_t(tri[0])])
                      .cross(mesh.nodes[size_t(tri[2])] - mesh.nodes[size_t(tri[0])])
                      .norm();
        for (int k : tri)
            mass[size_t(k)] += rho * t * area / 3;
        total += rho * t * area;
    }
    const double weight = 9.81 * (total - mass[0] - mass[4]);
    double sum[3] = {0, 0, 0};
    for (int i = 1; i <= 2; ++i)
        for (int k = 0; k < 3; ++k)
            sum[k] +=
                Column(table, "TopOutForce" + std::to_string(i) + "_" + std::to_string(k), last);
    EXPECT_NEAR(sum[2], weight, 0.01 * weight);
    EXPECT_NEAR(sum[0], 0.0, 0.01 * weight);
    EXPECT_NEAR(sum[1], 0.0, 0.01 * weight);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Column(table, "BotOutVelM_" + std::to_string(k), last), 0.0, 1e-4);
}

// The lowest in-plane mode of a square plate of two triangles pinned along one edge, from
// the stiffness of its constant-strain triangles and its lumped masses, assembled here from
// the textbook element. A constant load K phi on the free nodes from rest excites that mode
// alone: the plate swings about the static shape as phi (1 - cos omega t). With alpha = 0
// it keeps its amplitude; with alpha > 0 the scheme damps it, noticeably only when a step
// is a fair part of the period (omega h = 0.38 here).
TEST(ShellModel, PinnedPlateVibratesInItsLowestModeWithItsPeriod) {
    const int N = 2;
    const double side = 0.1, t = 0.01, rho = 1000, E = 1e5, nu = 0.3;
    Mesh mesh = shelltest::Grid(N, N, side, side, {0, 0, -1}, {1, 0, 0}, {0, 1, 0});
    for (int i = 0; i < N; ++i)
        mesh.top.push_back(i);
    for (int i = N; i < N * N; ++i)
        mesh.bottom.push_back(i);
    mesh.bottomNode = N * N - 1;
    // In-plane stiffness and lumped masses over (u, v) of every node.
    const int dofs = 2 * N * N;
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(dofs, dofs), M = Eigen::MatrixXd::Zero(dofs, dofs);
    const Eigen::Matrix3d D =
        E / (1 - nu * nu) *
        (Eigen::Matrix3d() << 1, nu, 0, nu, 1, 0, 0, 0, (1 - nu) / 2).finished();
    for (const auto& tri : mesh.triangles) {
        const Eigen::Vector3d &p1 = mesh.nodes[size_t(tri[0])], &p2 = mesh.nodes[size_t(tri[1])],
                              &p3 = mesh.nodes[size_t(tri[2])];
        const double twoA =
            (p2.x() - p1.x()) * (p3.y() - p1.y()) - (p3.x() - p1.x()) * (p2.y() - p1.y());
        Eigen::Matrix<double, 3, 6> B;
        B << p2.y() - p3.y(), 0, p3.y() - p1.y(), 0, p1.y() - p2.y(), 0, //
            0, p3.x() - p2.x(), 0, p1.x() - p3.x(), 0, p2.x() - p1.x(),  //
            p3.x() - p2.x(), p2.y() - p3.y(), p1.x() - p3.x(), p3.y() - p1.y(), p2.x() - p1.x(),
            p1.y() - p2.y();
        B /= twoA;
        const Eigen::Matrix<double, 6, 6> k = t * twoA / 2 * B.transpose() * D * B;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                K.block<2, 2>(2 * tri[size_t(r)], 2 * tri[size_t(c)]) +=
                    k.block<2, 2>(2 * r, 2 * c);
            M.block<2, 2>(2 * tri[size_t(r)], 2 * tri[size_t(r)]) +=
                rho * t * twoA / 6 * Eigen::Matrix2d::Identity();
        }
    }
    const int free = dofs - 2 * N;
    const Eigen::MatrixXd Kf = K.bottomRightCorner(free, free);
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> modes(
        Kf, M.bottomRightCorner(free, free));
    const double omega = std::sqrt(modes.eigenvalues()[0]);
    const Eigen::VectorXd phi = modes.eigenvectors().col(0);
    int tracked = 0;
    phi.cwiseAbs().maxCoeff(&tracked);
    const double amplitude = 1e-4 / std::abs(phi[tracked]); // largest static displacement
    const Eigen::VectorXd load = amplitude * Kf * phi;
    std::map<std::string, Eigen::Vector3d> forces;
    for (int j = 0; j < free / 2; ++j)
        forces["BotInForce" + std::to_string(j + 1)] = {load[2 * j], load[2 * j + 1], 0};
    const int connection = tracked / 2 + 1, axis = tracked % 2;
    const std::string suffix = std::to_string(connection) + "_" + std::to_string(axis);
    const double x0 = mesh.nodes[size_t(N + tracked / 2)][axis];
    const double mean = amplitude * phi[tracked], period = 2 * M_PI / omega;

    struct Case {
        double alpha, h;
        int periods;
    };
    for (const Case& c : {Case{0.0, 0.03 / omega, 10}, Case{0.3, 0.38 / omega, 20}}) {
        SCOPED_TRACE(c.alpha);
        const double end = c.periods * period;
        ModelTest test("shell_mode");
        shelltest::WriteFiles(mesh);
        ASSERT_EQ(
            test.Run(ModelXml(
                Integration(c.h, end,
                            "union(object.S:port.BotOutPos" + std::to_string(connection) +
                                ",object.S:port.BotOutVel" + std::to_string(connection) + ")",
                            c.h),
                shelltest::Shell(std::string(kPlate) +
                                 "Youngs=\"1e5\" NetSolidity=\"0\" HHT_Iteration=\"200\" "
                                 "HHT_RelTol=\"1e-10\" HHT_SubTimeStep=\"1e-6\" HHT_Alpha=\"" +
                                 shelltest::Number(c.alpha) + "\""),
                shelltest::Connections(mesh, forces))),
            StepResult::kEnded);
        const ResultsTable table = test.Results();
        // Upward crossings of the static shape give the period; u^2 + (v/omega)^2 the
        // swing, averaged over the first and the last period.
        std::vector<double> crossings;
        double first = 0, last = 0;
        int firstCount = 0, lastCount = 0;
        for (size_t r = 1; r < table.rows.size(); ++r) {
            const double u0 = Column(table, "BotOutPos" + suffix, r - 1) - x0 - mean;
            const double u1 = Column(table, "BotOutPos" + suffix, r) - x0 - mean;
            const double v1 = Column(table, "BotOutVel" + suffix, r);
            if ((u0 < 0) != (u1 < 0) && (u1 - u0) * mean > 0)
                crossings.push_back(table.times[r - 1] +
                                    (table.times[r] - table.times[r - 1]) * u0 / (u0 - u1));
            const double swing = std::hypot(u1, v1 / omega);
            if (table.times[r] < period) {
                first += swing;
                ++firstCount;
            } else if (table.times[r] > end - period) {
                last += swing;
                ++lastCount;
            }
        }
        first /= firstCount;
        last /= lastCount;
        ASSERT_GE(crossings.size(), size_t(c.periods - 1));
        const double measured =
            (crossings.back() - crossings.front()) / double(crossings.size() - 1);
        if (c.alpha == 0.0) {
            EXPECT_NEAR(measured, period, 0.01 * period);
            EXPECT_NEAR(first, std::abs(mean), 0.01 * std::abs(mean));
            EXPECT_NEAR(last, first, 0.01 * first);
        } else {
            EXPECT_NEAR(measured, period, 0.05 * period);
            EXPECT_LT(last, 0.95 * first);
        }
    }
}

// A horizontal strip clamped at one end (two rows of held nodes) under its own weight:
// without bending stiffness it folds down like a chain; with it, it swings about a static
// deflection of about q L^4 / (8 D_b w) = 1.4 cm (L = 0.45 m from the clamp).
TEST(ShellModel, BendingStiffnessHoldsUpACantilever) {
    Mesh mesh = shelltest::Grid(11, 3, 0.05, 0.05, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i)
            mesh.top.push_back(j * 11 + i);
    mesh.bottomNode = 21; // the tip, on the middle line
    double largest[2] = {0, 0};
    for (int bending = 0; bending < 2; ++bending) {
        SCOPED_TRACE(bending);
        ModelTest test("shell_cantilever");
        shelltest::WriteFiles(mesh);
        ASSERT_EQ(test.Run(ModelXml(
                      Integration(5e-5, 0.2, "object.S:port.BotOutPosM", 0.005),
                      shelltest::Shell("Shape=\"Plate\" Thickness=\"0.02\" Density=\"1000\" "
                                       "Youngs=\"1e8\" Poissons=\"0.3\" HHT_Iteration=\"10\" "
                                       "HHT_SubTimeStep=\"5e-5\" BoolBendingStiffness=\"" +
                                       std::string(bending ? "true" : "false") + "\""),
                      shelltest::Connections(mesh))),
                  StepResult::kEnded);
        const ResultsTable table = test.Results();
        for (size_t r = 0; r < table.rows.size(); ++r)
            largest[bending] = std::max(largest[bending], Column(table, "BotOutPosM_2", r) - 1.0);
    }
    EXPECT_GT(largest[0], 0.1);
    EXPECT_GT(largest[1], 0.01);
    EXPECT_LT(largest[1], 0.05);
}

std::vector<Eigen::Vector3d> ReadNodeFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<Eigen::Vector3d> nodes;
    std::string line;
    while (std::getline(in, line)) {
        Eigen::Vector3d p;
        char tab1 = 0, tab2 = 0;
        std::istringstream fields(line);
        fields >> p.x();
        fields.get(tab1);
        fields >> p.y();
        fields.get(tab2);
        fields >> p.z();
        EXPECT_EQ(tab1, '\t');
        EXPECT_EQ(tab2, '\t');
        nodes.push_back(p);
    }
    return nodes;
}

// Water of one density inside and out, at one level (the bag's top at the surface): the
// inner and outer pressures cancel on every element below the surface, nothing runs out,
// and the bag stays where it is.
TEST(ShellModel, ClosedBagAtTheOuterLevelStaysAtRest) {
    const Mesh cube = shelltest::Cube(0.0);
    ModelTest test("shell_bag_rest");
    shelltest::WriteFiles(cube);
    mkdir(test.File("out").c_str(), 0755);
    ASSERT_EQ(test.Run(ModelXml(
                  Integration(1e-4, 1.0, "union(object.S:ports,object.S:states)", 0.5),
                  shelltest::Shell("Thickness=\"0.002\" Density=\"10\" Youngs=\"1e8\" "
                                   "Poissons=\"0.3\" Initial_DT=\"0.01\" FEPlot_TimeStep=\"1\" "
                                   "HHT_SubTimeStep=\"1e-4\" "
                                   "DrainagePressure=\"1025,1025,0,0.05,0.6,0,0,0,0,0\""),
                  shelltest::Connections(cube))),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    const size_t last = table.rows.size() - 1;
    // The fabric's own weight stretches it by some micrometres and leaves the inner level
    // a hair off the outer one; a pressure mismatch of one percent would move the bottom
    // by millimetres.
    EXPECT_NEAR(Column(table, "Vol_0", last), 8.0, 1e-5);
    EXPECT_LT(Column(table, "Volume_5", last), 0.01);        // no outflow to speak of
    EXPECT_NEAR(Column(table, "Volume_4", last), 0.0, 1e-5); // the inner level
    const std::vector<Eigen::Vector3d> nodes = ReadNodeFile(test.File("out/FENode1.xml"));
    ASSERT_EQ(nodes.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR((nodes[i] - cube.nodes[i]).norm(), 0.0, 1e-4) << i;
}

// A bag raised 0.5 m above the water drains through its opening by Torricelli's law once
// the outflow is switched on after 60 "Initial_DT": the "Vol" state falls at
// C_q pi R_o^2 sqrt(2 g h_in) with the inner level h_in that "Volume" shows. With the
// opening closed the volume stays.
TEST(ShellModel, RaisedBagDrainsByTorricellisLaw) {
    const Mesh cube = shelltest::Cube(-0.5);
    const double Ro = 0.05, Cq = 0.6;
    for (double radius : {Ro, 0.0}) {
        SCOPED_TRACE(radius);
        ModelTest test("shell_bag_drain");
        shelltest::WriteFiles(cube);
        ASSERT_EQ(test.Run(ModelXml(
                      Integration(5e-4, 5.0, "union(object.S:ports,object.S:states)", 0.1),
                      shelltest::Shell(
                          "Thickness=\"0.002\" Density=\"1000\" Youngs=\"1e9\" "
                          "Poissons=\"0.3\" Initial_DT=\"0.05\" "
                          "StructuralDamping=\"1e-3,0\" DrainagePressure=\"1025,1025,0," +
                          shelltest::Number(radius) + "," + shelltest::Number(Cq) + ",0,0,0,0,0\""),
                      shelltest::Connections(cube))),
                  StepResult::kEnded);
        const ResultsTable table = test.Results();
        for (size_t r = 1; r < table.rows.size(); ++r) {
            const double t0 = table.times[r - 1], t1 = table.times[r];
            const double rate =
                (Column(table, "Vol_0", r) - Column(table, "Vol_0", r - 1)) / (t1 - t0);
            const double level =
                0.5 * (Column(table, "Volume_4", r) + Column(table, "Volume_4", r - 1));
            SCOPED_TRACE(t1);
            if (t1 <= 3.0 || radius == 0.0) {
                EXPECT_NEAR(rate, 0.0, 1e-12);
            } else if (t0 > 3.0) {
                const double torricelli =
                    -Cq * M_PI * radius * radius * std::sqrt(2 * 9.81 * level);
                EXPECT_NEAR(rate, torricelli, 0.01 * std::abs(torricelli));
            }
        }
        EXPECT_GT(Column(table, "Volume_4", table.rows.size() - 1), 0.3); // still above the water
    }
}

// Parameters that the shell's equations cannot use end the build, naming the parameter and
// the value. The drainage of a bag divides by rho_i - rho_o c^2: equal densities with c = 1
// would make its outflow infinite. A material without thickness, a Poisson ratio of -1 (the
// plane-stress matrix divides by 1 - nu^2), a bag without base area and sub-steps by the
// billion are refused as well.
TEST(ShellModel, RefusedParameters) {
    const Mesh cube = shelltest::Cube(0.0);
    const std::string material =
        "Thickness=\"0.002\" Density=\"10\" Youngs=\"1e8\" Poissons=\"0.3\" ";
    struct Case {
        std::string attributes;
        const char* says;
    };
    const Case cases[] = {
        {material + "DrainagePressure=\"1025,1025,1,0.05,0.6,0,0,0,0,0\"",
         "Simobject <S>, Parameter <DrainagePressure>: the outflow divides by the inside density "
         "less the outside density times the square of the area-ratio factor ([1] - [0]*[2]^2), "
         "which must be above 0, got 1025 - 1025*1^2 = 0"},
        {material + "Shape=\"Cylinder\" DrainagePressure=\"1025,1000,1,0.05,0.6,0,0,0,0,0\"",
         "Parameter <DrainagePressure>: the outflow divides by"},
        {"Thickness=\"0\" Density=\"10\" Youngs=\"1e8\" Poissons=\"0.3\"",
         "Simobject <S>, Parameter <Thickness>: must be greater than 0, got 0"},
        {"Thickness=\"0.002\" Density=\"10\" Youngs=\"1e8\" Poissons=\"-1\"",
         "Simobject <S>, Parameter <Poissons>: must lie above -1 and at most 0.5, got -1"},
        {material + "Dimension=\"0,0,1,1\"",
         "Simobject <S>, Parameter <Dimension>: the mean of the first two diameters must be "
         "above 0, got 0"},
        {material + "HHT_SubTimeStep=\"1e-12\"",
         "Simobject <S>, Parameter <HHT_SubTimeStep>: gives 1E+09 sub-steps in one engine step, "
         "more than the 1E+06 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ModelTest test("shell_refused");
        shelltest::WriteFiles(cube);
        std::string error = "no error";
        try {
            std::string shell = shelltest::Shell(c.attributes);
            const std::string fixture = "Dimension=\"1,1,1,1\" ";
            if (c.attributes.find("Dimension=") != std::string::npos) // in place of the fixture's
                shell.erase(shell.find(fixture), fixture.size());
            test.Build(ModelXml(Integration(1e-3, 1.0, "object.S:ports"), shell,
                                shelltest::Connections(cube)));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// Result files every plot step: FEPlot_TimeStep 1 with dt = 0.3 gives a plot step every 3
// steps (0.9 s), so the files of second 0 are written twice and the later write stands.
// The output folder is a prefix used as given. A triangle falling freely in the water from
// rest shows the trapezoidal rule's path: after n steps of h, z - z0 = g h^2 (1/4 + n(n-1)/2).
TEST(ShellModel, ResultFilesNamedByTheWholeSeconds) {
    Mesh tri;
    tri.nodes = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    tri.triangles = {{0, 1, 2}};
    tri.bottomNode = 2;
    ModelTest test("shell_files");
    shelltest::WriteFiles(tri);
    ASSERT_EQ(test.Run(ModelXml(Integration(0.3, 2.8, "object.S:port.Drag"),
                                "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/RFShell\" "
                                "Name=\"S\" NodeFile=\"nodes.txt\" MeshFile=\"mesh.txt\" "
                                "OutputFolder=\"res\" Location=\"0,0,0\" Dimension=\"1,1,1,1\" "
                                "Shape=\"Plate\" Thickness=\"0.01\" Density=\"1000\" "
                                "Youngs=\"1e3\" Poissons=\"0.3\" FEPlot_TimeStep=\"1\" "
                                "HHT_SubTimeStep=\"1\"/>",
                                shelltest::Connections(tri))),
              StepResult::kEnded);
    for (int second = 0; second < 3; ++second) {
        SCOPED_TRACE(second);
        const std::string k = std::to_string(second);
        const std::vector<Eigen::Vector3d> nodes =
            ReadNodeFile(test.File("resFENode" + k + ".xml"));
        ASSERT_EQ(nodes.size(), 3u);
        // Written at T = 0.9, 1.8, 2.7: after 4, 7 and 10 steps (the first one ends at 0).
        const double n = 3 * second + 4, h = 0.3;
        const double z = 1 + 9.81 * h * h * (0.25 + n * (n - 1) / 2);
        for (const auto& p : nodes)
            EXPECT_NEAR(p.z(), z, 1e-5 * z);
        EXPECT_EQ(ReadFile(test.File("resFEStress" + k + ".xml")), "0\n");
        // The volume of a flat plate is 0, and its ratio reads 1.
        EXPECT_EQ(ReadFile(test.File("resFEVolume" + k + ".xml")), "0\t1\n");
    }
    EXPECT_FALSE(std::ifstream(test.File("resFENode3.xml")).good());
}

} // namespace
