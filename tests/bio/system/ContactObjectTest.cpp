#include "contact/ContactObject.h"

#include "system/HeaveSpline.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Contact::ContactObject;
using Eigen::Vector3d;

// Two faces of the plane x = 0 facing -x (normals out of an object at x > 0), the second
// shifted to x = 0.2.
ContactObject TwoFaces() {
    ContactObject object;
    object.SetMesh({0, -1, -1, 0, 1, -1, 0, 0, 2, 0.2, -1, -1, 0.2, 1, -1, 0.2, 0, 2},
                   {0, 2, 1, 3, 5, 4}, Vector3d::Zero());
    return object;
}

TEST(ContactObject, DetectTakesTheFirstFaceInFrontOfTheCentre) {
    const ContactObject object = TwoFaces();
    struct Case {
        const char* name;
        Vector3d centre;
        double radius;
        bool hit;
        double delta;
        Vector3d point;
    };
    const Case cases[] = {
        // L = r / 2 in front of the first face.
        {"half a radius into the first face", {-0.25, 0, 0}, 0.5, true, 0.25, {0, 0, 0}},
        // Both faces are pressed; the earlier one in the file decides.
        {"two faces, first in file order", {-0.1, 0.1, 0.2}, 0.5, true, 0.4, {0, 0.1, 0.2}},
        // Behind the first face (L <= 0) and in front of none: no contact.
        {"centre behind both faces", {0.3, 0, 0}, 0.5, false, 0, {0, 0, 0}},
        // Behind the first face, half a radius before the second.
        {"centre behind the first face", {0.05, 0, 0}, 0.5, true, 0.35, {0.2, 0, 0}},
        {"clear of the object", {-0.6, 0, 0}, 0.5, false, 0, {0, 0, 0}},
        {"beside the triangles", {-0.2, 0, 5}, 0.5, false, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double delta = -1;
        Vector3d at(9, 9, 9);
        EXPECT_EQ(c.hit, object.Detect(c.centre, c.radius, delta, at));
        if (c.hit) {
            EXPECT_NEAR(c.delta, delta, 1e-12);
            EXPECT_LT((at - c.point).norm(), 1e-12);
        }
    }
    double t = 0;
    const Vector3d p0(0, -1, -1), p1(0, 1, -1), p2(0, 0, 2);
    EXPECT_FALSE(Contact::RayHitsTriangle(p0, p1, p2, Vector3d(-1, 0, 0), Vector3d(0, 1, 0), t));
    EXPECT_TRUE(Contact::RayHitsTriangle(p0, p1, p2, Vector3d(-1, 0, 0), Vector3d(1, 0, 0), t));
    EXPECT_NEAR(1.0, t, 1e-15);
}

TEST(ContactObject, ForceLawAndClosestDistance) {
    ContactObject object = TwoFaces();
    object.normalStiffness = 1000;
    object.maxPenetration = 0.1;
    object.normalDamping = 50;
    object.friction = 0.3;
    object.detectionRadius = 2.0;
    const Vector3d C(0, 0, 0), P(-0.25, 0, 0);
    struct Case {
        const char* name;
        double delta;
        Vector3d velocity;
        Vector3d force;
    };
    const Case cases[] = {
        {"elastic, below the limit", 0.05, {0, 0, 0}, {50, 0, 0}},
        {"elastic, capped", 0.3, {0, 0, 0}, {100, 0, 0}},
        // Moving into the object at 0.2 m/s and along y at 1 m/s.
        {"damping and friction", 0.05, {0.2, 1, 0}, {60, 18, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3d F, M;
        object.ContactForce(P, c.velocity, c.delta, C, F, M);
        EXPECT_LT((F - c.force).norm(), 1e-12) << F.transpose();
        EXPECT_LT((M - C.cross(F)).norm(), 1e-12);
    }
    // A sphere 1 m in front of the face with the search on: 1 m - r.
    EXPECT_NEAR(0.75, object.ClosestDistance(Vector3d(-1, 0, 0), 0.25), 1e-12);
    EXPECT_EQ(2.0, object.ClosestDistance(Vector3d(-5, 0, 0), 0.25)); // beyond r_d
    // The pose moves the vertices: the face now stands at x = 1.
    object.SetPose(Vector3d(1, 0, 0), Eigen::Quaterniond::Identity(), Vector3d::Zero(),
                   Vector3d::Zero());
    EXPECT_NEAR(1.75, object.ClosestDistance(Vector3d(-1, 0, 0), 0.25), 1e-12);
}

// An independent periodic cubic spline: second derivatives from the cyclic system of the
// n knots, solved densely.
double Periodic(const std::vector<double>& a, const std::vector<double>& y, double phi) {
    const int n = static_cast<int>(a.size());
    std::vector<double> x = a, v = y;
    x.push_back(a[0] + 2 * M_PI);
    v.push_back(y[0]);
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd b(n);
    for (int j = 0; j < n; ++j) {
        const int prev = (j + n - 1) % n;
        const double hp =
            j == 0 ? x[size_t(n)] - x[size_t(n - 1)] : x[size_t(j)] - x[size_t(j - 1)];
        const double hj = x[size_t(j + 1)] - x[size_t(j)];
        A(j, prev) += hp;
        A(j, j) += 2 * (hp + hj);
        A(j, (j + 1) % n) += hj;
        const double yp = j == 0 ? v[size_t(n - 1)] : v[size_t(j - 1)];
        b[j] = 6 * ((v[size_t(j + 1)] - v[size_t(j)]) / hj - (v[size_t(j)] - yp) / hp);
    }
    const Eigen::VectorXd m = A.fullPivLu().solve(b);
    while (phi <= x[0])
        phi += 2 * M_PI;
    for (int j = 0; j < n; ++j)
        if (phi <= x[size_t(j + 1)]) {
            const double h = x[size_t(j + 1)] - x[size_t(j)], s = phi - x[size_t(j)];
            const double m0 = m[j], m1 = m[(j + 1) % n];
            return v[size_t(j)] +
                   ((v[size_t(j + 1)] - v[size_t(j)]) / h - h * (2 * m0 + m1) / 6) * s +
                   m0 / 2 * s * s + (m1 - m0) / (6 * h) * s * s * s;
        }
    return NAN;
}

TEST(HeaveSpline, PeriodicCubicThroughTheMeasurements) {
    struct Case {
        std::vector<double> angles, values;
    };
    const Case cases[] = {
        {{0.3, 2.0, 4.1}, {0.2, -0.1, 0.05}},
        {{0.0, 1.0, 2.5, 3.0, 5.5}, {0.1, 0.3, -0.2, 0.0, 0.15}},
        {{0.5, 1.5, 2.5, 3.5}, {0.4, 0.4, 0.4, 0.4}},
    };
    for (const Case& c : cases) {
        System::HeaveSpline spline(c.angles);
        for (size_t j = 0; j < c.values.size(); ++j)
            spline.y[j] = c.values[j];
        spline.Fit();
        for (size_t j = 0; j < c.angles.size(); ++j)
            EXPECT_NEAR(c.values[j], spline.Evaluate(c.angles[j]), 1e-12);
        for (double phi = 0.0; phi < 2 * M_PI; phi += 0.05)
            EXPECT_NEAR(Periodic(c.angles, c.values, phi), spline.Evaluate(phi), 1e-10) << phi;
        // Round the ring: value and slope run on through the first knot.
        const double a0 = c.angles[0], e = 1e-5;
        EXPECT_NEAR(spline.Evaluate(a0 - e), spline.Evaluate(a0 + e), 1e-4);
        EXPECT_NEAR(spline.Evaluate(a0 + 2 * e) - spline.Evaluate(a0 + e),
                    spline.Evaluate(a0 - e) - spline.Evaluate(a0 - 2 * e), 1e-8);
    }
}

} // namespace
