// The display bodies through the headless engine: their pose, force and velocity outputs
// against rotations and cross products built here, and the trajectory's switch value, which
// only rendering moves.
#include "ModelTest.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;

// Joins the values with commas for an XML attribute, so {1, 0.5} becomes "1.000000,0.500000".
// std::to_string keeps six decimals, so an input such as a quaternion component reaches the model
// with an error of up to 5e-7.
std::string Csv(const std::vector<double>& values) {
    std::string text;
    for (double v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Collects the final row of the columns port_0 to port_(width-1) of "Body". Each column must hold
// at least one row, since back() on an empty vector is undefined.
std::vector<double> Last(const testsupport::ResultsTable& table, const std::string& port,
                         int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i)
        values.push_back(table.Column("Body", port + "_" + std::to_string(i)).back());
    return values;
}

// The tolerance is 1e-6 absolute for expected values up to 1 in size and relative above that: -20
// may be off by 2e-5. It has to absorb the six-decimal rounding in Csv. A size mismatch leaves
// this helper before the loop can index past the shorter vector, but the calling test carries on.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i])))
            << "element " << i;
}

// Runs one display body with constant inputs and returns its results.
testsupport::ResultsTable RunBody(ModelTest& test, const std::string& key,
                                  const std::string& attributes, const std::string& inputs) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void and this one returns the table.
    EXPECT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" "
                                "FILEOUTPUT=\"object.Body:ports\"",
                                "<Lib LibName=\"dezEvu.dll\" SimObject=\"" + key +
                                    "\" Name=\"Body\" " + attributes + "/>",
                                "<Connection " + inputs + "/>")),
              3)
        << test.Log();
    return test.Results();
}

// The rightmost factor acts first: roll about x, then pitch about y, then yaw about z. Changing
// the order gives another rotation as soon as two of the angles are nonzero.
Quaterniond ZyxOrientation(double roll, double pitch, double yaw) {
    return AngleAxisd(yaw, Vector3d::UnitZ()) * AngleAxisd(pitch, Vector3d::UnitY()) *
           AngleAxisd(roll, Vector3d::UnitX());
}

// The pose from six motion values: the active DOFs times their directions, the displayed
// point "RelativePosition" turned by Rz·Ry·Rx, and the force at that point carried to the
// reference point as coefficients · (F, M + r × F).
TEST(VisualBodyModel, PoseAndForceFromTheActiveDofs) {
    struct Case {
        const char* label;
        std::string attributes;
        std::vector<double> position; // the "Position" input
        std::vector<double> pose;     // the DOFs it stands for, directions applied
        std::vector<double> coefficients;
    };
    const std::vector<double> ones = {1, 1, 1, 1, 1, 1};
    // "Position" carries one value per active DOF, in DOF order: with modes 1,1,0,0,0,1 the input
    // 4, 5, 0.7 means x, y and yaw, and the other DOFs are expected at 0. In the reversed case no
    // "ForceCoefficient" is given, yet the expected coefficients are the direction factors, so a
    // reversed DOF also flips its force or moment.
    const Case cases[] = {
        {"defaults", "", {1, 2, 3, 0.3, -0.2, 0.5}, {1, 2, 3, 0.3, -0.2, 0.5}, ones},
        {"x, y and yaw", "DOFModes=\"1,1,0,0,0,1\"", {4, 5, 0.7}, {4, 5, 0, 0, 0, 0.7}, ones},
        {"reversed y and pitch",
         "DOFDirections=\"1,-1,1,1,-1,1\"",
         {1, 2, 3, 0.3, -0.2, 0.5},
         {1, -2, 3, 0.3, 0.2, 0.5},
         {1, -1, 1, 1, -1, 1}},
        {"own coefficients",
         "ForceCoefficient=\"2,1,1,1,1,0.5\"",
         {0, 0, 0, 0, 0, 1.2},
         {0, 0, 0, 0, 0, 1.2},
         {2, 1, 1, 1, 1, 0.5}},
    };
    // No component is zero, so an error about any axis shows in the turned point.
    const Vector3d relative(1, 0.5, -0.2);
    const std::vector<double> forceIn = {10, -20, 5, 1, 2, -3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("visual_body_pose");
        const auto table = RunBody(test, "Visualization/VisualBody",
                                   c.attributes + " InputForce=\"1\" RelativePosition=\"" +
                                       Csv({relative.x(), relative.y(), relative.z()}) + "\"",
                                   "Body.Position=\"" + Csv(c.position) + "\" Body.ForceIn=\"" +
                                       Csv(forceIn) + "\"");
        const Quaterniond q = ZyxOrientation(c.pose[3], c.pose[4], c.pose[5]);
        const Vector3d r = q * relative;
        const Vector3d p = Vector3d(c.pose[0], c.pose[1], c.pose[2]) + r;
        ExpectNear(Last(table, "PositionNED", 3), {p.x(), p.y(), p.z()});
        // Compared component by component with w first, so the sign matters too, although -q would
        // describe the same rotation.
        ExpectNear(Last(table, "QuaternionNED", 4), {q.w(), q.x(), q.y(), q.z()});
        const Vector3d F(forceIn[0], forceIn[1], forceIn[2]);
        // The arm is the turned r, not "RelativePosition" itself. In the last case, yaw 1.2 gives
        // r = (-0.104, 1.113, -0.2), r × F = (1.566, -1.482, -9.059) and M = (2.566, 0.518,
        // -12.059); the yaw coefficient 0.5 then leaves -6.029 as the last output.
        const Vector3d M = Vector3d(forceIn[3], forceIn[4], forceIn[5]) + r.cross(F);
        std::vector<double> expected;
        for (int k = 0; k < 3; ++k)
            expected.push_back(c.coefficients[size_t(k)] * F[k]);
        for (int k = 0; k < 3; ++k)
            expected.push_back(c.coefficients[size_t(3 + k)] * M[k]);
        ExpectNear(Last(table, "ForceOut", 6), expected);
    }
}

// The quaternion input is used as given: (0, 0, 0, 2), a half turn about z scaled by 2,
// turns (1, 0, 0) into (-7, 0, 0). The displayed point moves at v + ω × r.
TEST(VisualBodyModel, QuaternionBodyAndItsPointVelocity) {
    struct Case {
        const char* label;
        std::vector<double> quaternion;
        Vector3d r; // the turned "RelativePosition" (1, 0, 0)
    };
    const Quaterniond unit = ZyxOrientation(0.2, -0.4, 1.1);
    // The -7 follows from v + 2w(q × v) + 2q × (q × v) with w = 0 and q = (0, 0, 2): q × v = (0,
    // 2, 0), crossed again (-4, 0, 0), so x = 1 - 8. A normalised quaternion would give -1.
    const Case cases[] = {
        {"unnormalised", {0, 0, 0, 2}, Vector3d(-7, 0, 0)},
        {"unit", {unit.w(), unit.x(), unit.y(), unit.z()}, unit * Vector3d(1, 0, 0)},
    };
    const Vector3d v(0.5, -1, 0.25), w(0.1, 0.2, -0.3), t(3, 4, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("visual_body_quaternion");
        // The fourth "Position" value, 9, belongs to the active yaw DOF. The expected results
        // contain no trace of it: the orientation comes from "Quaternion" alone.
        const auto table =
            RunBody(test, "Visualization/VisualBodyQuat",
                    "DOFModes=\"1,1,1,0,0,1\" RelativePosition=\"1,0,0\"",
                    "Body.Position=\"3,4,5,9\" Body.Quaternion=\"" + Csv(c.quaternion) +
                        "\" Body.Velocity=\"" + Csv({v.x(), v.y(), v.z()}) + "\" Body.Omega=\"" +
                        Csv({w.x(), w.y(), w.z()}) + "\"");
        const Vector3d p = t + c.r;
        ExpectNear(Last(table, "PositionNED", 3), {p.x(), p.y(), p.z()});
        ExpectNear(Last(table, "QuaternionNED", 4), c.quaternion);
        // For r = (-7, 0, 0), ω × r = (0, 2.1, 1.4), so the point moves at (0.5, 1.1, 1.65).
        const Vector3d u = v + w.cross(c.r);
        ExpectNear(Last(table, "VelocityNED", 3), {u.x(), u.y(), u.z()});
    }
}

// Without a view nothing samples the path, so "OutputPar" keeps "InputPar"[0] however far
// the point goes.
TEST(VisualTrajectoryModel, OutputParKeepsItsFirstValueWithoutAView) {
    ModelTest test("visual_trajectory_headless");
    // The clock feeds x through the Mux while y and z stay 0, so the point ends 30 m from its
    // start, three times the 10 given last in "InputPar".
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:1:30,30\" STEPSIZE=\"0.5\" "
                                "FILEOUTPUT=\"object.Path:ports\"",
                                "<Lib LibName=\"base\" SimObject=\"Src/Clock\" Name=\"C\"/>"
                                "<Lib LibName=\"base\" SimObject=\"Signal/Mux\" Name=\"P\" "
                                "NumInput=\"2\" InPortWidth1=\"1\" InPortWidth2=\"2\"/>"
                                "<Lib LibName=\"dezEvu.dll\" "
                                "SimObject=\"Visualization/VisualTrajectory\" Name=\"Path\" "
                                "Output=\"1\" InputPar=\"3,4,10\"/>",
                                "<Connection P.In1=\"C.SimTime\" P.In2=\"0,0\" "
                                "Path.Position=\"P.Out\"/>")),
              3)
        << test.Log();
    for (double value : test.Results().Column("Path", "OutputPar_0"))
        EXPECT_EQ(value, 3);
}

} // namespace
