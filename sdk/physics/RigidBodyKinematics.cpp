/*
 * Turns rotation vectors into 3x3 and 6x6 rotations, carries mass matrices from a child frame to
 * its parent and forms the gyroscopic term. SkewMatrix supplies the cross products for all but the
 * plain block rotation, which needs them only through RotationVectorToMatrix.
 */
#include "RigidBodyKinematics.h"

#include <cmath>

Eigen::Matrix3d& SkewMatrix(Eigen::Matrix3d& out, const Eigen::Vector3d& v) {
    out << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return out;
}

Eigen::Matrix3d& RotationVectorToMatrix(Eigen::Matrix3d& out, const Eigen::Vector3d& theta) {
    const double phi = theta.norm();
    // Only an exact zero is caught, where the division below would be 0 / 0; a NaN norm fails this
    // test and spreads into the entries.
    if (phi == 0.0) {
        out.setIdentity();
        return out;
    }
    // Rodrigues: cos(phi) (I - k k^T) + k k^T + sin(phi) [k]x, element by element.
    const Eigen::Vector3d k = theta / phi;
    Eigen::Matrix3d K;
    SkewMatrix(K, k);
    const double c = std::cos(phi), s = std::sin(phi);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const double kk = k(i) * k(j);
            // A quarter turn about z has c = 0, s = 1: element (1, 0) is 1, so x turns to y.
            out(i, j) = ((i == j ? 1.0 : 0.0) - kk) * c + kk + s * K(i, j);
        }
    return out;
}

Matrix6d& BlockRotation6(Matrix6d& out, const Eigen::Vector3d& theta) {
    Eigen::Matrix3d R;
    RotationVectorToMatrix(R, theta);
    out.setZero();
    out.topLeftCorner<3, 3>() = R;
    out.bottomRightCorner<3, 3>() = R;
    return out;
}

Matrix6d& TransformMassMatrix(Matrix6d& out, const Matrix6d& M, const Pose& pose) {
    Eigen::Matrix3d R, S;
    RotationVectorToMatrix(R, pose.tail<3>());
    SkewMatrix(S, pose.head<3>());
    Matrix6d A = Matrix6d::Zero();
    A.topLeftCorner<3, 3>() = R;
    A.bottomLeftCorner<3, 3>() = S * R;
    A.bottomRightCorner<3, 3>() = R;
    // M is last read here, before out is written, so out may be M itself.
    const Matrix6d AM = A * M;
    out.noalias() = AM * A.transpose();
    return out;
}

Vector6d& GyroscopicWrench(Vector6d& out, const Vector6d& V, const Matrix6d& M) {
    Eigen::Matrix3d W, Vx;
    SkewMatrix(W, V.tail<3>());
    SkewMatrix(Vx, V.head<3>());
    Matrix6d X = Matrix6d::Zero();
    X.topLeftCorner<3, 3>() = W;
    X.bottomLeftCorner<3, 3>() = Vx;
    X.bottomRightCorner<3, 3>() = W;
    const Vector6d MV = M * V;
    out.noalias() = X * MV;
    return out;
}
