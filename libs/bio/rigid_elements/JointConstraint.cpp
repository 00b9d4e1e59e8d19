/*
 * Turns each joint into a penalty: body-fixed points and axes are rotated to the world frame, an
 * error acceleration is formed, and 6x6 blocks and 6-vectors go to AddBlock and AddForce. Evaluate
 * walks the five joint lists; TwoElements supplies the translational part of joints between two
 * elements, Rotational the orientation part of fixed joints and frame targets. Poses, velocities
 * and R are read straight from Elements(), so they must be current beforehand. Targets are not
 * unknowns of the system, so their joints load element A alone and store the opposite reaction.
 */
#include "rigid_elements/JointConstraint.h"

#include "rigid_elements/QuaternionArray.h"

namespace ZoZiRaVizivevo {

namespace {

typedef Eigen::Vector3d Vec3;
typedef Eigen::Matrix3d Mat3;

// The translational part between two points: the error acceleration e and the three
// blocks w G_A^T G_A, w G_B^T G_B and -w G_A^T G_B.
struct Translation {
    Vec3 sA, sB, e;
    Matrix6 AA, BB, AB;
};

// Transposing G = [I, -[s x]] flips the sign of its skew part, hence the opposite signs off the
// diagonal and a symmetric whole. For s = (1, 0, 0) and w = 2 the last block is diag(0, 2, 2):
// turning about the arm itself does not move the point.
Matrix6 SelfBlock(const Vec3& s, double w) {
    const Mat3 k = Skew(s);
    Matrix6 m;
    m.topLeftCorner<3, 3>() = w * Mat3::Identity();
    m.topRightCorner<3, 3>() = -w * k;
    m.bottomLeftCorner<3, 3>() = w * k;
    m.bottomRightCorner<3, 3>() = -w * SkewSquared(s);
    return m;
}

// Rows belong to A and columns to B, and the leading minus comes from the error being A minus B.
// The block is not symmetric in general, so swapping the arms changes it.
Matrix6 CrossBlock(const Vec3& sA, const Vec3& sB, double w) {
    Matrix6 m;
    m.topLeftCorner<3, 3>() = -w * Mat3::Identity();
    m.topRightCorner<3, 3>() = w * Skew(sB);
    m.bottomLeftCorner<3, 3>() = -w * Skew(sA);
    m.bottomRightCorner<3, 3>() = w * SkewProduct(sA, sB);
    return m;
}

Translation TwoElements(const RigidElement& a, const RigidElement& b, const Vec3& rA,
                        const Vec3& rB, double S, double R, double w) {
    Translation t;
    t.sA = a.R * rA;
    t.sB = b.R * rB;
    const Vec3 dp = (a.x + t.sA) - (b.x + t.sB);
    const Vec3 dv = (a.v + a.omega.cross(t.sA)) - (b.v + b.omega.cross(t.sB));
    // The last two terms are centripetal accelerations, present even at constant velocities: omega
    // = (0, 0, 2) and s_A = (1, 0, 0) contribute (-4, 0, 0).
    t.e = S * dp + R * dv + a.omega.cross(a.omega.cross(t.sA)) - b.omega.cross(b.omega.cross(t.sB));
    t.AA = SelfBlock(t.sA, w);
    t.BB = SelfBlock(t.sB, w);
    t.AB = CrossBlock(t.sA, t.sB, w);
    return t;
}

// The rotational part: the 3x3 block C = J^T diag(W) J and the torque tau = J^T (W . e_r)
// for q_rel = conj(q_A) (x) q_B held at qRef.
struct Rotation {
    Mat3 C;
    Vec3 tau;
};

Rotation Rotational(const Eigen::Quaterniond& qa, const Vec3& wa, const Eigen::Quaterniond& qb,
                    const Vec3& wb, const Eigen::Vector4d& qRef, const Eigen::Vector4d& K,
                    const Eigen::Vector4d& D, const Eigen::Vector4d& W) {
    const Eigen::Vector4d qA = qa.coeffs(), qB = qb.coeffs();
    const Eigen::Vector4d dq = (qa.conjugate() * qb).coeffs() - qRef;
    const Matrix43 eA = RateMatrix(qA);
    // The rate of conj(q_A) (x) q_B depends on the angular velocities only through wa - wb, so
    // this one matrix serves both elements, with opposite signs.
    const Eigen::Matrix<double, 4, 3> j = ConjugateFrameMatrix(qB) * eA;
    const Vec3 omega = wa - wb;
    const Eigen::Vector4d qdA = eA * wa;
    const Eigen::Vector4d qdB = RateMatrix(qB) * wb;
    // Product rule on j: both matrix functions are linear in their argument, so passing quaternion
    // rates gives their time derivatives. jd * omega is then the part of the second derivative of
    // q_rel that remains without angular acceleration.
    const Eigen::Matrix<double, 4, 3> jd =
        ConjugateFrameMatrix(qdB) * eA + ConjugateFrameMatrix(qB) * RateMatrix(qdA);
    const Eigen::Vector4d jo = j * omega;
    const Eigen::Vector4d er = K.cwiseProduct(dq) + D.cwiseProduct(jo) + jd * omega;
    Rotation r;
    r.C = j.transpose() * W.asDiagonal() * j;
    r.tau = j.transpose() * W.cwiseProduct(er);
    return r;
}

Vector6 Wrench(const Vec3& f, const Vec3& torque) {
    Vector6 w;
    w << f, torque;
    return w;
}

} // namespace

Matrix43 RateMatrix(const Eigen::Vector4d& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Matrix43 e;
    // For q = (0, 0, 0, 1) and an angular velocity (0, 0, 2) the result is the rate (0, 0, 1, 0).
    e << w, z, -y, -z, w, x, y, -x, w, -x, -y, -z;
    return 0.5 * e;
}

Eigen::Matrix4d ConjugateFrameMatrix(const Eigen::Vector4d& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    Eigen::Matrix4d c;
    c << -w, -z, y, x, z, -w, -x, y, -y, x, -w, z, x, y, z, w;
    return c;
}

void JointConstraint::Evaluate(double /*t*/, const double* /*states*/) {
    for (PointTarget& j : pointTargets)
        EvaluatePointTarget(j);
    for (FrameTarget& j : frameTargets)
        EvaluateFrameTarget(j);
    for (const HingeJoint& j : hingeJoints)
        EvaluateHingeJoint(j);
    for (const BallJoint& j : ballJoints)
        EvaluateBallJoint(j);
    for (FixedJoint& j : fixedJoints)
        EvaluateFixedJoint(j);
}

void JointConstraint::EvaluateBallJoint(const BallJoint& joint) const {
    const RigidElement& a = *Elements()[static_cast<size_t>(joint.A)];
    const RigidElement& b = *Elements()[static_cast<size_t>(joint.B)];
    const Translation t = TwoElements(a, b, joint.rA, joint.rB, joint.S, joint.R, joint.w);
    AddBlock(joint.A, joint.B, t.AB);
    AddBlock(joint.A, joint.A, t.AA);
    AddBlock(joint.B, joint.B, t.BB);
    // A receives -w G_A^T e and B receives +w G_B^T e, so the two forces cancel. For w = 2, e =
    // (1, 0, 0) and s_A = (0, 1, 0), A gets force (-2, 0, 0) and torque (0, 0, 2).
    const Vector6 fA = Wrench(-joint.w * t.e, -joint.w * t.sA.cross(t.e));
    const Vector6 fB = Wrench(joint.w * t.e, joint.w * t.sB.cross(t.e));
    AddForce(joint.A, fA.data());
    AddForce(joint.B, fB.data());
}

void JointConstraint::EvaluateFixedJoint(FixedJoint& joint) const {
    const RigidElement& a = *Elements()[static_cast<size_t>(joint.A)];
    const RigidElement& b = *Elements()[static_cast<size_t>(joint.B)];
    Translation t = TwoElements(a, b, joint.rA, joint.rB, joint.S, joint.R, joint.w);
    const Rotation r =
        Rotational(a.q, a.omega, b.q, b.omega, joint.qRef, joint.K, joint.D, joint.W);
    // The orientation error depends on the difference of the angular velocities, so C is added on
    // both diagonals and subtracted in the coupling; turning both elements together meets no
    // resistance from C.
    t.AA.bottomRightCorner<3, 3>() += r.C;
    t.BB.bottomRightCorner<3, 3>() += r.C;
    t.AB.bottomRightCorner<3, 3>() -= r.C;
    AddBlock(joint.A, joint.A, t.AA);
    AddBlock(joint.B, joint.B, t.BB);
    AddBlock(joint.A, joint.B, t.AB);
    const Vec3 we = joint.w * t.e;
    const Vector6 fA = Wrench(-we, -t.sA.cross(we) - r.tau);
    const Vector6 fB = Wrench(we, t.sB.cross(we) + r.tau);
    AddForce(joint.A, fA.data());
    AddForce(joint.B, fB.data());
    joint.output = Wrench(we, r.tau);
}

void JointConstraint::EvaluateHingeJoint(const HingeJoint& joint) const {
    const RigidElement& a = *Elements()[static_cast<size_t>(joint.A)];
    const RigidElement& b = *Elements()[static_cast<size_t>(joint.B)];
    Translation t = TwoElements(a, b, joint.rA, joint.rB, joint.S, joint.R, joint.w);
    const Vec3 c = a.R * joint.uA;
    const Vec3 d = b.R * joint.uB;
    // Axis alignment is posed as a point error between the tips of c and d, which move at omega x
    // c and omega x d, so it reuses S, R and w.
    const Vec3 e2 = joint.S * (c - d) + joint.R * (a.omega.cross(c) - b.omega.cross(d)) +
                    a.omega.cross(a.omega.cross(c)) - b.omega.cross(b.omega.cross(d));
    // Damps the relative spin about the axis. No velocity-dependent term is needed, because omega
    // . (omega x c) is zero.
    const double l = joint.b * (a.omega.dot(c) - b.omega.dot(d));
    const double w = joint.w, wax = joint.Wax;
    // The skew term resists tilting but leaves spin about c free: c = (0, 0, 1) gives w diag(1, 1,
    // 0). Wax fills that direction, so a non-zero Wax couples the axial accelerations even when b
    // is zero.
    t.AA.bottomRightCorner<3, 3>() += -w * SkewSquared(c) + wax * SelfOuterProduct(c);
    t.BB.bottomRightCorner<3, 3>() += -w * SkewSquared(d) + wax * SelfOuterProduct(d);
    t.AB.bottomRightCorner<3, 3>() += w * SkewProduct(c, d) - wax * OuterProduct(c, d);
    AddBlock(joint.A, joint.B, t.AB);
    AddBlock(joint.A, joint.A, t.AA);
    AddBlock(joint.B, joint.B, t.BB);
    const Vector6 fA = Wrench(-w * t.e, -w * t.sA.cross(t.e) - w * c.cross(e2) - wax * l * c);
    const Vector6 fB = Wrench(w * t.e, w * t.sB.cross(t.e) + w * d.cross(e2) + wax * l * d);
    AddForce(joint.A, fA.data());
    AddForce(joint.B, fB.data());
}

void JointConstraint::EvaluatePointTarget(PointTarget& joint) const {
    const RigidElement& a = *Elements()[static_cast<size_t>(joint.A)];
    const Vec3 sA = a.R * joint.rA;
    const Eigen::Map<const Vec3> pT(joint.targetPosition), vT(joint.targetVelocity);
    const Vec3 e = joint.S * (a.x + sA - pT) + joint.R * (a.v + a.omega.cross(sA) - vT) +
                   a.omega.cross(a.omega.cross(sA));
    const Matrix6 block = SelfBlock(sA, joint.w);
    AddBlock(joint.A, joint.A, block);
    const Vector6 fA = Wrench(-joint.w * e, -joint.w * sA.cross(e));
    AddForce(joint.A, fA.data());
    joint.outputForce = joint.w * e;
    // The top three rows of the block are w [I, -[s_A x]]. They are copied by index because Eigen
    // stores Matrix6 by columns, while outputRows runs by rows.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 6; ++col)
            joint.outputRows[6 * row + col] = block(row, col);
}

void JointConstraint::EvaluateFrameTarget(FrameTarget& joint) const {
    const RigidElement& a = *Elements()[static_cast<size_t>(joint.A)];
    Eigen::Quaterniond qT;
    QuaternionFromArray(qT, joint.targetOrientation);
    const Eigen::Map<const Vec3> pT(joint.targetPosition), vT(joint.targetVelocity),
        wT(joint.targetAngularVelocity);
    const Vec3 qv = qT.vec();
    // Rotates rT by the target's orientation, which holds for a unit qT. A quarter turn about z,
    // with z = w = sqrt(1/2), takes (1, 0, 0) to (0, 1, 0).
    const Vec3 rho =
        joint.rT + 2.0 * qT.w() * qv.cross(joint.rT) + 2.0 * qv.cross(qv.cross(joint.rT));
    const Vec3 sA = a.R * joint.rA;
    const Vec3 e = joint.S * (a.x + sA - (pT + rho)) +
                   joint.R * (a.v + a.omega.cross(sA) - (vT + wT.cross(rho))) +
                   a.omega.cross(a.omega.cross(sA)) - wT.cross(wT.cross(rho));
    const Rotation r = Rotational(a.q, a.omega, qT, wT, joint.qRef, joint.K, joint.D, joint.W);
    joint.outputBlock = SelfBlock(sA, joint.w);
    joint.outputBlock.bottomRightCorner<3, 3>() += r.C;
    AddBlock(joint.A, joint.A, joint.outputBlock);
    const Vec3 we = joint.w * e;
    const Vector6 fA = Wrench(-we, -sA.cross(we) - r.tau);
    AddForce(joint.A, fA.data());
    // The reaction torque is taken about the target frame's origin, hence the arm rho here and s_A
    // in the load on A.
    joint.output = Wrench(we, rho.cross(we) + r.tau);
}

} // namespace ZoZiRaVizivevo
