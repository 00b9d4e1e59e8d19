/*
 * Reads one body's pose and velocities from the state vector and derives its world-frame mass
 * matrix and inertial force. The base Update has to run first, because the mass matrix is built
 * from the R it has just formed; the results then stand until the next Update. The free functions
 * at the end hold no state and supply the skew and outer products from which joint blocks are
 * built.
 */
#include "rigid_elements/RigidElement.h"

#include "CExceptions.h"
#include "rigid_elements/QuaternionArray.h"

#include <limits>
#include <string>

namespace ZoZiRaVizivevo {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

RigidElement::RigidElement(int position, int orientation, int velocity, int angularVelocity)
    : p(position), o(orientation), u(velocity), w(angularVelocity) {
    // The pose stays NaN until the first Update, so a premature read spreads NaN instead of
    // passing for a valid state.
    x.setConstant(kNaN);
    q.coeffs() = FillQuaternion(kNaN);
    v.setConstant(kNaN);
    omega.setConstant(kNaN);
    R.setConstant(kNaN);
}

void RigidElement::Update(double /*t*/, const double* states) {
    QuaternionFromArray(q, states + o);
    x = Eigen::Map<const Eigen::Vector3d>(states + p);
    v = Eigen::Map<const Eigen::Vector3d>(states + u);
    omega = Eigen::Map<const Eigen::Vector3d>(states + w);
    const double qx = q.x(), qy = q.y(), qz = q.z(), qw = q.w();
    // These formulas give a rotation only for a unit q: z = w = 1 with x = y = 0 would yield R(1,
    // 0) = 2.
    R(0, 0) = 1 - 2 * (qy * qy + qz * qz);
    R(0, 1) = 2 * (qx * qy - qw * qz);
    R(0, 2) = 2 * (qx * qz + qw * qy);
    R(1, 0) = 2 * (qx * qy + qw * qz);
    R(1, 1) = 1 - 2 * (qx * qx + qz * qz);
    R(1, 2) = 2 * (qy * qz - qw * qx);
    R(2, 0) = 2 * (qx * qz - qw * qy);
    R(2, 1) = 2 * (qy * qz + qw * qx);
    R(2, 2) = 1 - 2 * (qx * qx + qy * qy);
}

StandardRigidElement::StandardRigidElement(const double body[6], int position, int orientation,
                                           int velocity, int angularVelocity)
    : RigidElement(position, orientation, velocity, angularVelocity) {
    static const char* const kNames[6] = {"m1", "m2", "m3", "J1", "J2", "J3"};
    for (int k = 0; k < 6; ++k) {
        // The negated test rejects NaN as well as zero and negative values.
        if (!(body[k] > 0.0))
            throw CExceptions(std::string("StandardRigidElement: body value ") + kNames[k] +
                              " must be > 0, got " + std::to_string(body[k]));
        bodyParameters[k] = body[k];
    }
    M.setZero();
    F.setConstant(kNaN);
}

void StandardRigidElement::Update(double t, const double* states) {
    RigidElement::Update(t, states);
    M = WorldMassMatrix(R, bodyParameters);
    // With equal masses on all three axes the two terms of the force cancel. With masses diag(1,
    // 3, 1), omega = (0, 0, 1) and v = (1, 0, 0), they leave (0, 3, 0) - (0, 1, 0) = (0, 2, 0).
    const Eigen::Matrix3d mt = M.topLeftCorner<3, 3>();
    const Eigen::Matrix3d mr = M.bottomRightCorner<3, 3>();
    // d/dt (M_t v) = M_t a + (w x M_t - M_t w x) v, and likewise for M_r: the rate of the
    // rotating mass matrices, moved to the right-hand side.
    F.head<3>() = mt * omega.cross(v) - omega.cross(mt * v);
    // The counterpart of the first linear term drops out here, since omega x omega is zero.
    F.tail<3>() = -omega.cross(mr * omega);
}

// Sums over the body axes c, weighting each axis direction (column c of R) by its own mass or
// moment. After a quarter turn about z, masses (1, 3, 1) appear as diag(3, 1, 1) in the world
// frame.
Matrix6 WorldMassMatrix(const Eigen::Matrix3d& R, const double body[6]) {
    Matrix6 m = Matrix6::Zero();
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
            double t = 0.0, r = 0.0;
            for (int c = 0; c < 3; ++c) {
                t += R(k, c) * R(l, c) * body[c];
                r += R(k, c) * R(l, c) * body[3 + c];
            }
            m(k, l) = t;
            m(3 + k, 3 + l) = r;
        }
    return m;
}

Eigen::Vector4d FillQuaternion(double value) {
    return Eigen::Vector4d::Constant(value);
}

Eigen::Matrix3d SkewSquared(const Eigen::Vector3d& s) {
    return s * s.transpose() - s.squaredNorm() * Eigen::Matrix3d::Identity();
}

// Swapping a and b transposes the result, so the argument order matters unless the vectors are
// parallel.
Eigen::Matrix3d SkewProduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return b * a.transpose() - a.dot(b) * Eigen::Matrix3d::Identity();
}

Eigen::Matrix3d OuterProduct(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return a * b.transpose();
}

Eigen::Matrix3d SelfOuterProduct(const Eigen::Vector3d& a) {
    return a * a.transpose();
}

Eigen::Matrix3d Skew(const Eigen::Vector3d& s) {
    Eigen::Matrix3d m;
    m << 0, -s.z(), s.y(), s.z(), 0, -s.x(), -s.y(), s.x(), 0;
    return m;
}

} // namespace ZoZiRaVizivevo
