#pragma once

#include "rigid_elements/ConstraintSet.h"
#include "rigid_elements/RigidElement.h"

#include <Eigen/Dense>
#include <vector>

namespace ZoZiRaVizivevo {

typedef Eigen::Matrix<double, 4, 3> Matrix43;

// The 4x3 matrix E(q) with E(q) w = 1/2 (0, w) (x) q: the rate of q (x, y, z, w) under the
// world-frame angular velocity w.
Matrix43 RateMatrix(const Eigen::Vector4d& q);
// The 4x4 matrix of p -> conj(p) (x) q, quaternions as (x, y, z, w).
Eigen::Matrix4d ConjugateFrameMatrix(const Eigen::Vector4d& q);

// Soft joints between rigid elements and towards moving external frames, enforced at
// acceleration level by a penalty: with J the joint's Jacobian, e its error acceleration
// and w its weight [kg], a joint adds w J^T J to the system and -w J^T e to the element
// forces, so the solve drives the constrained acceleration towards -e, where
// e = S (position error) + R (velocity error) + (velocity-dependent constrained
// acceleration). S [1/s^2] and R [1/s] are the stiffness and damping of the error's decay.
// For a body-fixed point r of element X: s = R_X r, G_X(s) = [I, -[s x]].
class JointConstraint : public ConstraintSet {
public:
    struct BallJoint {
        int A = 0, B = 0;
        Eigen::Vector3d rA = Eigen::Vector3d::Zero(); // body-fixed in A [m]
        Eigen::Vector3d rB = Eigen::Vector3d::Zero(); // body-fixed in B [m]
        double S = 0.0, R = 0.0, w = 0.0;
    };

    struct FixedJoint {
        int A = 0, B = 0;
        Eigen::Vector3d rA = Eigen::Vector3d::Zero();
        Eigen::Vector3d rB = Eigen::Vector3d::Zero();
        double S = 0.0, R = 0.0, w = 0.0;
        Eigen::Vector4d qRef =
            Eigen::Vector4d(0, 0, 0, 1);             // conj(q_A) (x) q_B at rest (x, y, z, w)
        Eigen::Vector4d K = Eigen::Vector4d::Zero(); // per quaternion component [1/s^2]
        Eigen::Vector4d D = Eigen::Vector4d::Zero(); // [1/s]
        Eigen::Vector4d W = Eigen::Vector4d::Zero(); // rotational weights
        Vector6 output = Vector6::Zero();            // w e and the torque tau
    };

    struct HingeJoint {
        int A = 0, B = 0;
        Eigen::Vector3d rA = Eigen::Vector3d::Zero();
        Eigen::Vector3d rB = Eigen::Vector3d::Zero();
        Eigen::Vector3d uA = Eigen::Vector3d::UnitZ(); // axis, body-fixed in A
        Eigen::Vector3d uB = Eigen::Vector3d::UnitZ(); // axis, body-fixed in B
        double S = 0.0, R = 0.0, w = 0.0;
        double b = 0.0;   // axial damping rate [1/s]
        double Wax = 0.0; // axial weight
    };

    // Pulls a point of element A towards a target point that its owner moves.
    struct PointTarget {
        int A = 0;
        Eigen::Vector3d rA = Eigen::Vector3d::Zero();
        double S = 0.0, R = 0.0, w = 0.0;
        const double* targetPosition = nullptr; // 3, owned by the joint's owner
        const double* targetVelocity = nullptr; // 3
        Eigen::Vector3d outputForce = Eigen::Vector3d::Zero();
        double outputRows[18] = {}; // the rows of w G_A(s_A), row by row
    };

    // Pulls element A towards a frame that its owner moves.
    struct FrameTarget {
        int A = 0;
        Eigen::Vector3d rT = Eigen::Vector3d::Zero(); // fixed in the target frame
        Eigen::Vector3d rA = Eigen::Vector3d::Zero();
        double S = 0.0, R = 0.0, w = 0.0;
        Eigen::Vector4d qRef = Eigen::Vector4d(0, 0, 0, 1);
        Eigen::Vector4d K = Eigen::Vector4d::Zero();
        Eigen::Vector4d D = Eigen::Vector4d::Zero();
        Eigen::Vector4d W = Eigen::Vector4d::Zero();
        Vector6 output = Vector6::Zero();
        Matrix6 outputBlock = Matrix6::Zero();
        const double* targetPosition = nullptr;        // 3
        const double* targetVelocity = nullptr;        // 3
        const double* targetOrientation = nullptr;     // 4, state order (w, x, y, z)
        const double* targetAngularVelocity = nullptr; // 3
    };

    explicit JointConstraint(ConstraintSolver* owner) : ConstraintSet(owner) {}

    // Point targets, frame targets, hinges, ball joints, fixed joints, each list in order.
    // The elements were updated by the solver's inertia phase; t and states are not read.
    void Evaluate(double t, const double* states) override;

    void EvaluatePointTarget(PointTarget& joint) const;
    void EvaluateFrameTarget(FrameTarget& joint) const;
    void EvaluateHingeJoint(const HingeJoint& joint) const;
    void EvaluateBallJoint(const BallJoint& joint) const;
    void EvaluateFixedJoint(FixedJoint& joint) const;

    std::vector<HingeJoint> hingeJoints;
    std::vector<BallJoint> ballJoints;
    std::vector<FixedJoint> fixedJoints;
    std::vector<PointTarget> pointTargets;
    std::vector<FrameTarget> frameTargets;
};

} // namespace ZoZiRaVizivevo
