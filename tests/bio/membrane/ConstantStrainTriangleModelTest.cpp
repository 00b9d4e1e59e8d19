// The constant-strain-triangle membrane through whole models: the engine loads the fish-farm
// library, builds and connects the object, and the tests check the mechanics against
// closed-form answers (rigid motion, plane stress, hanging equilibrium, enclosed volume)
// and the drag and pressure coefficients of the load model.
#include "CExceptions.h"
#include "ModelStructure.h"
#include "ModelTest.h"
#include "TestCreator.h"
#include "membrane/LoadCoefficients.h"
#include "membrane/MembraneMesh.h"

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

const double kNetGravityFactor = 9.81; // [m/s^2]

std::string Numbers(const std::vector<double>& values) {
    std::string text;
    char buffer[32];
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.17g", i == 0 ? "" : ",", values[i]);
        text += buffer;
    }
    return text;
}

std::string Triple(const Eigen::Vector3d& v) {
    return Numbers({v.x(), v.y(), v.z()});
}

// A membrane "M" of the fish-farm library with the given attributes.
std::string Membrane(const std::string& attributes) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"Membrane/ConstantStrainTriangle\" Name=\"M\" " +
           attributes + "/>";
}

const char* const kSea = "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
                         "Seadepth=\"100\" CurrentVelocity=\"%s\"/>";

std::string Sea(const std::string& current) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kSea, current.c_str());
    return buffer;
}

// Every input of M: "Force", "BotInForceM" and the top ports, with "Force_B" for a closed
// cylinder. topPos(j) gives the constant of "TopInPos<j + 1>" (zero when not given).
struct Inputs {
    int topCount = 0;
    bool closed = false;
    Eigen::Vector3d force = Eigen::Vector3d::Zero();
    std::vector<Eigen::Vector3d> topPos;
};

std::string Connections(const Inputs& in) {
    std::string text = "<Connection M.Force=\"" + Triple(in.force) + "\" M.BotInForceM=\"0,0,0\"";
    if (in.closed)
        text += " M.Force_B=\"0,0,0\"";
    for (int j = 0; j < in.topCount; ++j) {
        const Eigen::Vector3d p =
            size_t(j) < in.topPos.size() ? in.topPos[size_t(j)] : Eigen::Vector3d::Zero();
        text += " M.TopInPos" + std::to_string(j + 1) + "=\"" + Triple(p) + "\" M.TopInVel" +
                std::to_string(j + 1) + "=\"0,0,0\"";
    }
    return text + "/>";
}

std::string Integration(double step, double end, const std::string& output = "object.M:ports") {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + e + ":" + e + "," + e + "\" STEPSIZE=\"" + std::to_string(step) +
           "\" FILEOUTPUT=\"" + output + "\"";
}

// The states as INITIALIZATION text.
std::string Initial(const std::vector<double>& pos) {
    return "<InitialCondition M.Pos=\"" + Numbers(pos) + "\"/>";
}

std::vector<double> Flatten(const std::vector<Eigen::Vector3d>& points) {
    std::vector<double> out;
    for (const auto& p : points)
        out.insert(out.end(), {p.x(), p.y(), p.z()});
    return out;
}

// One derivative evaluation of the whole model at time T and the states x (positions
// then zero velocities), with the output ports written to the results file after it.
struct Evaluation {
    std::vector<double> dx;
    ResultsTable table;
    double Out(const std::string& port, int i) const {
        return table.rows.back()[table.ColumnIndex("M", port + "_" + std::to_string(i))];
    }
};

Evaluation Evaluate(const std::string& name, const std::string& xml, double T,
                    const std::vector<double>& pos) {
    Evaluation result;
    ModelTest test(name);
    auto sim = test.Build(xml);
    ModelStructure* model = sim->GetModelStructure();
    std::vector<double> x = pos;
    x.resize(2 * pos.size(), 0.0);
    EXPECT_EQ(model->GetNumStates(), int(x.size()));
    result.dx.assign(x.size(), 0.0);
    model->OdeFcn(T, x.data(), result.dx.data(), true);
    model->WriteOutput(T, x.data());
    sim.reset();
    result.table = test.Results();
    return result;
}

membrane::MembraneMesh Mesh(bool cylinder, const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                            const Eigen::Vector3d& bs, double size, bool bottom = false,
                            double bottomDepth = 0.0) {
    basetest::TestCreator logger("M");
    if (cylinder)
        return membrane::BuildCylinderMesh(ts, te, bs, size, size, 0, 360, bottom, bottomDepth,
                                           logger);
    return membrane::BuildPanelMesh(ts, te, bs, size, size, logger);
}

std::string Geometry(const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                     const Eigen::Vector3d& bs, double size) {
    return "NED_TS=\"" + Triple(ts) + "\" NED_TE=\"" + Triple(te) + "\" NED_BS=\"" + Triple(bs) +
           "\" MeshSize_R=\"" + std::to_string(size) + "\" MeshSize_C=\"" + std::to_string(size) +
           "\"";
}

const char* const kMaterial =
    " Thickness=\"0.002\" Density=\"1140\" Youngs=\"2e9\" Poissons=\"0.3\" Damping=\"0,0,0\"";

Eigen::Matrix3d Rotation(const Eigen::Vector3d& axis, double angle) {
    return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

// A membrane moved as a rigid body has no strain: no stress and no elastic force, so at
// the first evaluation (no previous accelerations) every free node falls at gravity less
// buoyancy and the held top nodes stand still. The identity row is the panel at rest in
// still water.
TEST(ConstantStrainTriangleModel, RigidMotionCarriesNoStressOrElasticForce) {
    struct Case {
        const char* label;
        bool cylinder;
        double angle;
        bool sea;
    };
    const Case cases[] = {
        {"panel at rest in still water", false, 0.0, true},
        {"panel turned", false, 0.7, false},
        {"cylinder turned", true, 2.1, false},
    };
    const Eigen::Vector3d ts(1, 2, 0), te(11, 2, 0), bs(1, 2, 5);
    const double g = (1.0 - 1025.0 / 1140.0) * kNetGravityFactor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto mesh = Mesh(c.cylinder, ts, te, bs, 1.0);
        const Eigen::Matrix3d R = Rotation({1, -2, 3}, c.angle);
        const Eigen::Vector3d shift =
            c.angle == 0.0 ? Eigen::Vector3d::Zero() : Eigen::Vector3d(5, -3, 2);
        std::vector<Eigen::Vector3d> moved;
        for (const auto& p : mesh.nodes)
            moved.push_back(R * p + shift);
        const std::string shape = c.cylinder ? " Shape=\"Cylinder\"" : "";
        Inputs in;
        in.topCount = mesh.columns - 1;
        const auto result =
            Evaluate("rigid",
                     ModelXml(Integration(0.01, 1),
                              (c.sea ? Sea("0,0,0") : "") +
                                  Membrane(Geometry(ts, te, bs, 1.0) + shape + kMaterial),
                              Connections(in), Initial(Flatten(moved))),
                     0.0, Flatten(moved));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(result.Out("Stress", i), 0.0, 1e-3);
        const size_t n = mesh.nodes.size();
        for (size_t i = 0; i < n; ++i) {
            const bool top = int(i) < in.topCount + (c.cylinder ? 0 : 1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(result.dx[3 * i + size_t(k)], 0.0) << i; // dPos = Vel = 0
                const double expected = top || k < 2 ? 0.0 : g;
                ASSERT_NEAR(result.dx[3 * n + 3 * i + size_t(k)], expected, 1e-6) << i << " " << k;
            }
        }
    }
}

// An equibiaxial stretch is the same strain in every triangle's frame: eps = (e, e, 0) and
// the plane stress sigma = E e / (1 - nu) (1, 1, 0), whose equivalent stress is the same
// value. Beyond 6e7 Pa the deformation is scaled back to that stress.
TEST(ConstantStrainTriangleModel, EquibiaxialStretchGivesPlaneStress) {
    const Eigen::Vector3d ts(0, 0, 0), te(10, 0, 0), bs(0, 0, 5);
    const auto mesh = Mesh(false, ts, te, bs, 1.0);
    const double E = 2e9, nu = 0.3;
    for (double e : {1e-3, -1e-3, 0.05}) {
        SCOPED_TRACE(e);
        std::vector<double> pos = Flatten(mesh.nodes);
        for (double& v : pos)
            v *= 1.0 + e;
        Inputs in;
        in.topCount = mesh.columns - 1;
        const auto result =
            Evaluate("stretch",
                     ModelXml(Integration(0.01, 1), Membrane(Geometry(ts, te, bs, 1.0) + kMaterial),
                              Connections(in), Initial(pos)),
                     0.0, pos);
        double sigma = E * e / (1.0 - nu);
        if (std::abs(sigma) > 6e7)
            sigma = 6e7 * (sigma > 0 ? 1 : -1);
        EXPECT_NEAR(result.Out("Stress", 0), sigma, 1e-6 * std::abs(sigma));
        EXPECT_NEAR(result.Out("Stress", 1), sigma, 1e-6 * std::abs(sigma));
        EXPECT_NEAR(result.Out("Stress", 2), 0.0, 1e-6 * std::abs(sigma));
        EXPECT_NEAR(result.Out("Stress", 3), std::abs(sigma), 1e-6 * std::abs(sigma));
    }
}

// A whole cylinder hung from fixed top nodes, damped until it settles: the membrane's
// forces on the top nodes carry the weight less buoyancy of everything below them plus
// the force applied to the lowest ring.
TEST(ConstantStrainTriangleModel, HangingCylinderTopForcesCarryItsWetWeight) {
    const Eigen::Vector3d ts(-5, 0, 0), te(5, 0, 0), bs(-5, 0, 5);
    const auto mesh = Mesh(true, ts, te, bs, 1.0);
    const int J = mesh.columns - 1;
    Inputs in;
    in.topCount = J;
    in.force = Eigen::Vector3d(0, 0, 500);
    in.topPos.resize(size_t(J));
    for (int c = 0; c < J; ++c)
        in.topPos[size_t(mesh.TopConnection(c))] = mesh.nodes[size_t(mesh.Node(0, c))];
    const double rho = 1140, t = 0.002;
    const std::string attributes = Geometry(ts, te, bs, 1.0) +
                                   " Shape=\"Cylinder\" Thickness=\"0.002\" Density=\"1140\" "
                                   "Youngs=\"1e7\" Poissons=\"0.3\" Damping=\"150,150,150\" "
                                   "Initial_DT=\"1000\"";
    ModelTest test("hanging");
    // Explicit Euler steps well inside the membrane's stability limit.
    ASSERT_EQ(test.Run(ModelXml(Integration(0.0005, 3.0) + " INTEGRATORMETHOD=\"0\"",
                                Membrane(attributes), Connections(in))),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    double sum[3] = {0, 0, 0};
    for (int j = 1; j <= J; ++j)
        for (int k = 0; k < 3; ++k)
            sum[k] += table.rows.back()[table.ColumnIndex("M", "TopOutForce" + std::to_string(j) +
                                                                   "_" + std::to_string(k))];
    // The wall is a polygon of J chords; the top nodes carry half of the first row's mass.
    const double chord = 10.0 * std::sin(M_PI / J);
    const double rowHeight = 5.0 / (mesh.rows - 1);
    const double massBelow = rho * t * J * chord * (5.0 - 0.5 * rowHeight);
    const double expected = massBelow * (1.0 - 1025.0 / rho) * 9.81 + 500.0;
    EXPECT_NEAR(sum[2], expected, 0.01 * expected);
    EXPECT_NEAR(sum[0], 0.0, 1e-3 * expected);
    EXPECT_NEAR(sum[1], 0.0, 1e-3 * expected);
    // Settled: the lowest node has come to rest.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(table.rows.back()[table.ColumnIndex("M", "BotOutVelM_" + std::to_string(k))],
                    0.0, 1e-4);
}

// The closed cylinder's volume is measured from the centre of its open top, so it is the
// volume inside the mesh wherever the axis stands: a prism on the J-gon, with the pyramid
// of a conical bottom below it.
TEST(ConstantStrainTriangleModel, ClosedCylinderVolumeIsTheEnclosedVolume) {
    const Eigen::Vector3d ts(25, -20, 0), te(35, -20, 0), bs(25, -20, 5);
    for (double depth : {0.0, 2.0}) {
        SCOPED_TRACE(depth);
        const auto mesh = Mesh(true, ts, te, bs, 1.0, true, depth);
        const int J = mesh.columns - 1;
        const double polygon = 0.5 * J * 25.0 * std::sin(2 * M_PI / J);
        const double expected = polygon * (5.0 + depth / 3.0);
        Inputs in;
        in.topCount = J;
        in.closed = true;
        const auto result = Evaluate("volume",
                                     ModelXml(Integration(0.01, 1),
                                              Membrane(Geometry(ts, te, bs, 1.0) +
                                                       " Shape=\"Cylinder\" Bottom=\"1\" "
                                                       "Bottom_D=\"" +
                                                       std::to_string(depth) + "\"" + kMaterial),
                                              Connections(in)),
                                     0.0, Flatten(mesh.nodes));
        // The triangles of a conical bottom cut the pyramid's faces slightly inside.
        const double tolerance = depth == 0.0 ? 1e-6 : 3e-3;
        EXPECT_NEAR(result.Out("Volume", 0), expected, tolerance * expected);
        EXPECT_NEAR(result.Out("Volume", 1), result.Out("Volume", 0), 1e-6 * expected);
    }
}

// The panel's drag coefficient of a vertical panel (alpha = pi/2, e = 1/2): the series then
// sums to (psi(3/4) - psi(1/4)) / 2 = pi / 2 up to its truncation after 101 terms, so
// b = (pi / 4) / (1/2 + pi / 8). "Volume" shows the inclination in degrees and b; "Drag"
// shows b before "Initial_DT" and 0 after it.
TEST(ConstantStrainTriangleModel, PanelInclinationDragCoefficientAndDragOutput) {
    const Eigen::Vector3d ts(0, 0, 0), te(10, 0, 0), bs(0, 0, 5);
    const auto mesh = Mesh(false, ts, te, bs, 1.0);
    Inputs in;
    in.topCount = mesh.columns - 1;
    const std::string xml = ModelXml(
        Integration(0.01, 1),
        Sea("0.5,0,0") + Membrane(Geometry(ts, te, bs, 1.0) + kMaterial + " Initial_DT=\"2\""),
        Connections(in));
    const double b = (M_PI / 4) / (0.5 + M_PI / 8);
    for (double T : {1.0, 3.0}) {
        SCOPED_TRACE(T);
        const auto result = Evaluate("panel", xml, T, Flatten(mesh.nodes));
        EXPECT_NEAR(result.Out("Volume", 0), 90.0, 1e-5);
        EXPECT_NEAR(result.Out("Volume", 1), b, 2e-3);
        EXPECT_NEAR(result.Out("Drag", 0), T < 2 ? result.Out("Volume", 1) : 0.0, 1e-7);
    }
    EXPECT_NEAR(membrane::PlateDragCoefficient(M_PI / 2), b, 2e-3);
}

// The cylinder's wake coefficient b = 1.42 - 0.78 exp(-313.66 (1 - Filling)^3), shown on
// "Drag" before "Initial_DT".
TEST(ConstantStrainTriangleModel, CylinderWakeCoefficientFollowsTheFilling) {
    const Eigen::Vector3d ts(-5, 0, 0), te(5, 0, 0), bs(-5, 0, 5);
    const auto mesh = Mesh(true, ts, te, bs, 1.0, true);
    Inputs in;
    in.topCount = mesh.columns - 1;
    in.closed = true;
    const struct { double filling, b; } cases[] = {{1.0, 0.64}, {0.9, 0.85}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filling);
        const auto result = Evaluate(
            "wake",
            ModelXml(Integration(0.01, 1),
                     Membrane(Geometry(ts, te, bs, 1.0) +
                              " Shape=\"Cylinder\" Bottom=\"1\" Initial_DT=\"5\" Filling=\"" +
                              std::to_string(c.filling) + "\"" + kMaterial),
                     Connections(in)),
            1.0, Flatten(mesh.nodes));
        EXPECT_NEAR(result.Out("Drag", 0), c.b, 1e-4);
    }
}

// The pressure coefficient of a closed cylinder's triangle in a current towards +x: 1 on
// the side facing the flow (azimuth pi), -1 at 45 degrees from it, -1/3 - b in the wake.
TEST(ConstantStrainTriangleModel, PressureCoefficientAroundTheCylinder) {
    const struct {
        const char* label;
        double azimuth, psi, cp;
    } cases[] = {
        {"facing", M_PI, 0.0, 1.0},
        {"facing, azimuth below zero", -M_PI / 2, M_PI / 2, 1.0},
        {"pi/4 from the front", M_PI - M_PI / 4, 0.0, -1.0},
        {"pi/4 the other side", M_PI + M_PI / 4, 0.0, -1.0},
        {"wake", 0.0, 0.0, -1.0 / 3 - 0.64},
        {"wake, current the other way", M_PI, M_PI, -1.0 / 3 - 0.64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(membrane::CylinderPressureCoefficient(std::cos(c.azimuth - c.psi),
                                                          std::sin(c.azimuth - c.psi), 0.64),
                    c.cp, 1e-12);
    }
}

// The pressure-coefficient load of a closed cylinder in a current is off before
// "Initial_DT" and ramps in over the next "Initial_DT": at 1.5 "Initial_DT" the nodes feel
// half the load they feel once it is in full. The cylinder is at rest and at its fill, so
// no other load acts besides weight and buoyancy.
TEST(ConstantStrainTriangleModel, PressureCoefficientLoadRampsIn) {
    const Eigen::Vector3d ts(-5, 0, 0), te(5, 0, 0), bs(-5, 0, 5);
    const auto mesh = Mesh(true, ts, te, bs, 1.0, true);
    Inputs in;
    in.topCount = mesh.columns - 1;
    in.closed = true;
    const std::string xml = ModelXml(
        Integration(0.01, 1),
        Sea("1,0,0") + Membrane(Geometry(ts, te, bs, 1.0) +
                                " Shape=\"Cylinder\" Bottom=\"1\" Initial_DT=\"2\"" + kMaterial),
        Connections(in));
    const double g = (1.0 - 1025.0 / 1140.0) * 9.81;
    std::vector<std::vector<double>> load;
    for (double T : {1.0, 3.0, 5.0}) {
        const auto result = Evaluate("ramp", xml, T, Flatten(mesh.nodes));
        const size_t n = mesh.nodes.size();
        std::vector<double> a(result.dx.begin() + long(3 * n), result.dx.end());
        for (size_t i = 0; i < n; ++i)
            a[3 * i + 2] -= g;
        load.push_back(a);
    }
    double largest = 0.0;
    for (size_t i = 3 * size_t(in.topCount); i < load[0].size(); ++i) {
        EXPECT_EQ(load[0][i], 0.0) << i;
        EXPECT_NEAR(load[1][i], 0.5 * load[2][i], 1e-9 * (1 + std::abs(load[2][i]))) << i;
        largest = std::max(largest, std::abs(load[2][i]));
    }
    EXPECT_GT(largest, 1e-3);
}

TEST(ConstantStrainTriangleModel, RefusesBadParametersWithTheirTexts) {
    const Eigen::Vector3d ts(0, 0, 0), te(10, 0, 0), bs(0, 0, 5);
    struct Case {
        const char* label;
        std::string attributes;
        const char* message;
    };
    const Case cases[] = {
        {"radians", Geometry(ts, te, bs, 1.0) + " Shape=\"Cylinder\" Radians=\"90,90\"",
         "Simobject <M>, Parameter <Radians>: Radians[1] should have a bigger value than "
         "Radians[0]"},
        {"mesh size", Geometry(ts, te, bs, 3.0),
         "Simobject <M>, Parameter <MeshSize_R>: Please try a smaller meshsize"},
        {"shape", Geometry(ts, te, bs, 1.0) + " Shape=\"Sphere\"",
         "Simobject <M>, Parameter <Shape>: Must be \"Cuboid\" or \"Cylinder\", got \"Sphere\""},
        {"bottom of a sector",
         Geometry(ts, te, bs, 1.0) + " Shape=\"Cylinder\" Bottom=\"1\" Radians=\"0,180\"",
         "Simobject <M>, Parameter <Bottom>: A closed bottom needs the whole circle"},
        // Refused before a node is made: the wall and bottom would hold 280 million.
        {"millimetre mesh of a closed cylinder",
         Geometry(ts, te, bs, 0.001) + " Shape=\"Cylinder\" Bottom=\"1\"",
         "Simobject <M>, Parameter <MeshSize_R>: gives 2.80451E+08 mesh nodes (with MeshSize_C), "
         "more than the 100000 allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("errors");
        std::string message = "(no error)";
        try {
            test.Build(ModelXml(Integration(0.01, 1), Membrane(c.attributes + kMaterial)));
        } catch (const CExceptions& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
