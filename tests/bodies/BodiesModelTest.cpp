// Masses and bodies run as whole models through the headless engine, with the base library
// loaded as a plug-in, against closed-form answers and an independent integration.
#include "CExceptions.h"
#include "ModelTest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

typedef std::array<double, 3> Vec3;
typedef std::array<double, 4> Quat; // (w, x, y, z), body to global

const double kGravity = 9.81; // [m/s^2] along +z (down)

// A fixed step, short enough that the integrator's error stays below the results file's
// seven significant digits.
std::string Integration(double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:0.25:" + e + "," + e + "\" STEPSIZE=\"0.001\" FILEOUTPUT=\"objects:all\"";
}

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

std::vector<double> Row(const testsupport::ResultsTable& table, size_t row,
                        const std::string& object, const std::string& element, int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i)
        values.push_back(
            table.rows[row][table.ColumnIndex(object, element + "_" + std::to_string(i))]);
    return values;
}

// Body-to-global rotation of a unit quaternion, applied to v.
Vec3 Rotate(const Quat& q, const Vec3& v) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Vec3 out{};
    for (int r = 0; r < 3; ++r)
        out[r] = R[r][0] * v[0] + R[r][1] * v[1] + R[r][2] * v[2];
    return out;
}

Vec3 RotateBack(const Quat& q, const Vec3& v) {
    return Rotate({q[0], -q[1], -q[2], -q[3]}, v);
}

// Every body starts at p0 with the velocity v0 and feels the constant force F [N]; the
// ones with gravity fall besides. With the identity attitude and no spin, the body-frame
// velocity of the six-degree-of-freedom body is its global velocity.
TEST(BodiesModel, PointMassesFollowTheConstantForceParabola) {
    struct Case {
        const char* key;
        const char* velocityState;
        double gravity;
        const char* extra;
    };
    const Case cases[] = {
        {"Body/Mass", "Vel", 0.0, ""},
        {"Body/3DBody", "Vel", kGravity, ""},
        {"Body/6DBody", "LocalVel", kGravity, ""},
    };
    const double mass = 2.0;
    const Vec3 force{2.0, -4.0, 6.0}, p0{1.0, 2.0, 3.0}, v0{0.5, -1.0, 2.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const bool sixDof = std::string(c.key) == "Body/6DBody";
        std::string connections = "<Connection B.Force=\"2,-4,6\"/>";
        std::string initial =
            "<InitialCondition B.Pos=\"1,2,3\" B." + std::string(c.velocityState) + "=\"0.5,-1,2\"";
        if (sixDof) {
            connections += "<Connection B.Moment=\"0,0,0\"/>";
            initial += " B.Quater=\"1,0,0,0\" B.AngVel=\"0,0,0\"";
        }
        initial += "/>";
        ModelTest test("parabola");
        auto sim = test.Build(
            ModelXml(Integration(2.0), Lib(c.key, "B", "Mass=\"2\""), connections, initial));
        ASSERT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
        sim.reset();
        const auto table = test.Results();
        ASSERT_EQ(table.rows.size(), 9u);
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const double t = table.times[r];
            SCOPED_TRACE(t);
            const auto pos = Row(table, r, "B", "Pos", 3);
            const auto vel = Row(table, r, "B", "Vel", 3);
            for (int i = 0; i < 3; ++i) {
                const double a = force[i] / mass + (i == 2 ? c.gravity : 0.0);
                EXPECT_NEAR(pos[i], p0[i] + v0[i] * t + a * t * t / 2, 1e-5);
                EXPECT_NEAR(vel[i], v0[i] + a * t, 1e-5);
            }
        }
    }
}

// A free body spinning about its principal z axis, tilted away from the global axes, over
// about sixteen turns: the angular momentum in the global frame, R(q) I w, and the kinetic
// energy stay put and the quaternion keeps unit length. The attitude rate must take the
// body-frame angular velocity for this to hold.
TEST(BodiesModel, SpinAboutAPrincipalAxisKeepsMomentumEnergyAndUnitQuaternion) {
    const double mass = 2.0;
    const Vec3 inertia{mass * 1.0, mass * 2.0, mass * 3.0}; // the radii times the mass
    ModelTest test("spin");
    auto sim = test.Build(ModelXml(
        Integration(20.0), Lib("Body/6DBody", "B", "Mass=\"2\" InertiaRadi=\"1,2,3\""),
        "<Connection B.Force=\"0,0,0\" B.Moment=\"0,0,0\"/>",
        "<InitialCondition B.Pos=\"0,0,0\" B.LocalVel=\"0,0,0\" B.Quater=\"0.8,0.36,0.48,0\" "
        "B.AngVel=\"0,0,5\"/>"));
    ASSERT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
    sim.reset();
    const auto table = test.Results();
    ASSERT_EQ(table.rows.size(), 81u);

    const Quat q0{0.8, 0.36, 0.48, 0.0};
    const Vec3 w0{0.0, 0.0, 5.0};
    const Vec3 L0 = Rotate(q0, {inertia[0] * w0[0], inertia[1] * w0[1], inertia[2] * w0[2]});
    const double energy0 = 0.5 * inertia[2] * w0[2] * w0[2];
    double turned = 0.0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        const auto qv = Row(table, r, "B", "Quater", 4);
        const auto wv = Row(table, r, "B", "AngVel", 3);
        const Quat q{qv[0], qv[1], qv[2], qv[3]};
        EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]), 1.0, 2e-6);
        const Vec3 L = Rotate(q, {inertia[0] * wv[0], inertia[1] * wv[1], inertia[2] * wv[2]});
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(L[i], L0[i], 3e-5) << "axis " << i;
        double energy = 0.0;
        for (int i = 0; i < 3; ++i)
            energy += 0.5 * inertia[i] * wv[i] * wv[i];
        EXPECT_NEAR(energy, energy0, 1e-5);
        // The body's x axis turns about the fixed spin axis at 5 rad/s.
        const Vec3 x = Rotate(q, {1.0, 0.0, 0.0}), x0 = Rotate(q0, {1.0, 0.0, 0.0});
        const double c = x[0] * x0[0] + x[1] * x0[1] + x[2] * x0[2];
        EXPECT_NEAR(c, std::cos(5.0 * table.times[r]), 2e-5);
        turned = 5.0 * table.times[r] / (2 * M_PI);
    }
    EXPECT_GT(turned, 15.0);
}

// The rotational equations of the body as it is modelled: I dw/dt = R(q)^T M per body
// axis (no gyroscopic term) and dq/dt = q (x) (0, w) / 2 with w in the body frame,
// integrated here with classic Runge-Kutta and a renormalised quaternion.
struct Rotation {
    Quat q;
    Vec3 w;
};

Rotation Rates(const Rotation& s, const Vec3& inertia, const Vec3& moment) {
    const Vec3 n = RotateBack(s.q, moment);
    const Quat& q = s.q;
    const Vec3& w = s.w;
    Rotation d;
    d.q = {0.5 * (-q[1] * w[0] - q[2] * w[1] - q[3] * w[2]),
           0.5 * (q[0] * w[0] + q[2] * w[2] - q[3] * w[1]),
           0.5 * (q[0] * w[1] + q[3] * w[0] - q[1] * w[2]),
           0.5 * (q[0] * w[2] + q[1] * w[1] - q[2] * w[0])};
    for (int i = 0; i < 3; ++i)
        d.w[i] = n[i] / inertia[i];
    return d;
}

Rotation Advance(Rotation s, double h, const Vec3& inertia, const Vec3& moment) {
    auto add = [](const Rotation& a, const Rotation& d, double k) {
        Rotation out;
        for (int i = 0; i < 4; ++i)
            out.q[i] = a.q[i] + k * d.q[i];
        for (int i = 0; i < 3; ++i)
            out.w[i] = a.w[i] + k * d.w[i];
        return out;
    };
    const Rotation k1 = Rates(s, inertia, moment);
    const Rotation k2 = Rates(add(s, k1, h / 2), inertia, moment);
    const Rotation k3 = Rates(add(s, k2, h / 2), inertia, moment);
    const Rotation k4 = Rates(add(s, k3, h), inertia, moment);
    for (int i = 0; i < 4; ++i)
        s.q[i] += h / 6 * (k1.q[i] + 2 * k2.q[i] + 2 * k3.q[i] + k4.q[i]);
    for (int i = 0; i < 3; ++i)
        s.w[i] += h / 6 * (k1.w[i] + 2 * k2.w[i] + 2 * k3.w[i] + k4.w[i]);
    const double norm =
        std::sqrt(s.q[0] * s.q[0] + s.q[1] * s.q[1] + s.q[2] * s.q[2] + s.q[3] * s.q[3]);
    for (double& v : s.q)
        v /= norm;
    return s;
}

TEST(BodiesModel, ConstantMomentOffThePrincipalAxesMatchesTheRotationalEquations) {
    const Vec3 inertia{1.5 * 1.0, 1.5 * 2.0, 1.5 * 3.0};
    const Vec3 moment{0.3, -0.2, 0.5}; // global frame [N m]
    ModelTest test("moment");
    auto sim = test.Build(ModelXml(
        Integration(5.0), Lib("Body/6DBody", "B", "Mass=\"1.5\" InertiaRadi=\"1,2,3\""),
        "<Connection B.Force=\"0,0,0\" B.Moment=\"0.3,-0.2,0.5\"/>",
        "<InitialCondition B.Pos=\"0,0,0\" B.LocalVel=\"1,0,0\" B.Quater=\"0.8,0.36,0.48,0\" "
        "B.AngVel=\"0.1,0.2,-0.3\"/>"));
    ASSERT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
    sim.reset();
    const auto table = test.Results();
    ASSERT_EQ(table.rows.size(), 21u);

    Rotation s{{0.8, 0.36, 0.48, 0.0}, {0.1, 0.2, -0.3}};
    const int stepsPerRow = 2500; // h = 1e-4 s
    for (size_t r = 0; r < table.rows.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        if (r > 0)
            for (int k = 0; k < stepsPerRow; ++k)
                s = Advance(s, 0.25 / stepsPerRow, inertia, moment);
        const auto qv = Row(table, r, "B", "Quater", 4);
        const auto wv = Row(table, r, "B", "AngVel", 3);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(qv[i], s.q[i], 2e-6) << "q" << i;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(wv[i], s.w[i], 2e-6) << "w" << i;
        // The global velocity is the body-frame one turned by the attitude, to the file's
        // digits of the attitude.
        const auto local = Row(table, r, "B", "LocalVel", 3);
        const Vec3 expected = Rotate({qv[0], qv[1], qv[2], qv[3]}, {local[0], local[1], local[2]});
        const double speed =
            std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
        const auto vel = Row(table, r, "B", "Vel", 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(vel[i], expected[i], 4e-6 * std::max(1.0, speed));
    }
}

} // namespace
