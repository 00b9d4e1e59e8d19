#pragma once

#include <Eigen/Core>

// Kinematics of rigid bodies on Eigen's fixed-size (column-major) matrices. 6-vectors put
// the linear part first: a twist is (velocity of the frame's origin, angular velocity), a
// wrench (force, moment about the frame's origin), both in one stated frame. A pose is a
// translation t followed by a rotation vector theta: a point p of the child frame lies at
// t + R(theta) p in the parent frame. These functions write into the caller's storage,
// return it, and never allocate or fail.

typedef Eigen::Matrix<double, 6, 1> Vector6d;
typedef Eigen::Matrix<double, 6, 6> Matrix6d;
typedef Eigen::Matrix<double, 6, 1> Pose;

// [v]x, with [v]x a = v x a.
Eigen::Matrix3d& SkewMatrix(Eigen::Matrix3d& out, const Eigen::Vector3d& v);
// exp([theta]x), the rotation by |theta| about theta; exactly the identity for a zero
// vector. A NaN vector gives NaN entries.
Eigen::Matrix3d& RotationVectorToMatrix(Eigen::Matrix3d& out, const Eigen::Vector3d& theta);
// diag(R(theta), R(theta)): takes a twist or wrench from the child frame to the parent.
Matrix6d& BlockRotation6(Matrix6d& out, const Eigen::Vector3d& theta);
// A M A^T with A = [[R, 0], [[t]x R, R]]: the mass matrix M about the child frame's origin
// becomes the same body's mass matrix about the parent's origin, in the parent's axes.
Matrix6d& TransformMassMatrix(Matrix6d& out, const Matrix6d& M, const Pose& pose);
// V x* (M V) = (w x p, v x p + w x h) with (p, h) = M V: the term that the body-frame
// equations of motion M dV/dt = F - V x* (M V) subtract.
Vector6d& GyroscopicWrench(Vector6d& out, const Vector6d& V, const Matrix6d& M);
