// The rigid-body kinematics helpers against their defining identities.
#include "RigidBodyKinematics.h"

#include <Eigen/Geometry>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Kinematics, SkewMatrixStoresColumnByColumnAndGivesTheCrossProduct) {
    Eigen::Matrix3d S;
    SkewMatrix(S, Eigen::Vector3d(1, 2, 3));
    const double expected[9] = {0, 3, -2, -3, 0, 1, 2, -1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(S.data()[i], expected[i]) << i;
    const Eigen::Vector3d a(-0.5, 4, 2.5);
    EXPECT_TRUE((S * a).isApprox(Eigen::Vector3d(1, 2, 3).cross(a)));
}

TEST(Kinematics, RotationVectorMatrix) {
    Eigen::Matrix3d R;
    RotationVectorToMatrix(R, Eigen::Vector3d::Zero());
    EXPECT_TRUE(R == Eigen::Matrix3d::Identity()); // exactly
    RotationVectorToMatrix(R, Eigen::Vector3d(0, 0, kPi / 2));
    const double expected[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(R.data()[i], expected[i], 1e-15) << i;
    // A general vector: Eigen's angle-axis rotation.
    const Eigen::Vector3d theta(0.3, -1.2, 0.7);
    RotationVectorToMatrix(R, theta);
    const Eigen::Matrix3d reference =
        Eigen::AngleAxisd(theta.norm(), theta.normalized()).toRotationMatrix();
    EXPECT_TRUE(R.isApprox(reference, 1e-14));
    RotationVectorToMatrix(R, Eigen::Vector3d(std::numeric_limits<double>::quiet_NaN(), 0, 0));
    EXPECT_TRUE(std::isnan(R(0, 0)));
}

TEST(Kinematics, BlockRotationAndMassMatrixTransform) {
    const Eigen::Vector3d theta(0.2, 0.5, -0.4);
    Matrix6d B;
    BlockRotation6(B, theta);
    Eigen::Matrix3d R;
    RotationVectorToMatrix(R, theta);
    EXPECT_TRUE((B.topLeftCorner<3, 3>() == R && B.bottomRightCorner<3, 3>() == R));
    EXPECT_TRUE((B.topRightCorner<3, 3>().isZero(0) && B.bottomLeftCorner<3, 3>().isZero(0)));

    Matrix6d M = Matrix6d::Random();
    M = (M * M.transpose()).eval();
    Matrix6d out;
    TransformMassMatrix(out, M, Pose::Zero());
    EXPECT_TRUE(out.isApprox(M, 1e-15));

    // A point mass m at t: m I, -m [t]x, m [t]x, -m [t]x [t]x.
    const double m = 2.5;
    const Eigen::Vector3d t(1, -2, 0.5);
    Matrix6d point = Matrix6d::Zero();
    point.topLeftCorner<3, 3>() = m * Eigen::Matrix3d::Identity();
    Pose pose;
    pose << t, 0, 0, 0;
    TransformMassMatrix(out, point, pose);
    Eigen::Matrix3d T;
    SkewMatrix(T, t);
    EXPECT_TRUE((out.topLeftCorner<3, 3>().isApprox(m * Eigen::Matrix3d::Identity())));
    EXPECT_TRUE((out.bottomLeftCorner<3, 3>().isApprox(m * T)));
    EXPECT_TRUE((out.topRightCorner<3, 3>().isApprox(-m * T)));
    EXPECT_TRUE((out.bottomRightCorner<3, 3>().isApprox(-m * T * T)));

    // The kinetic energy of a body does not depend on the frame it is written in: a twist
    // of the child frame, seen in the parent, is A^-T V.
    pose << t, theta;
    TransformMassMatrix(out, M, pose);
    Matrix6d A = Matrix6d::Zero();
    A.topLeftCorner<3, 3>() = R;
    A.bottomLeftCorner<3, 3>() = T * R;
    A.bottomRightCorner<3, 3>() = R;
    const Vector6d Vchild = Vector6d::Random();
    const Vector6d Vparent = A.transpose().inverse() * Vchild;
    EXPECT_NEAR(Vchild.dot(M * Vchild), Vparent.dot(out * Vparent), 1e-12);
}

TEST(Kinematics, GyroscopicWrench) {
    struct Case {
        Vector6d V;
        Vector6d expected;
    };
    Matrix6d M = Matrix6d::Zero();
    M.diagonal() << 4, 4, 4, 1, 2, 3;
    auto six = [](double a, double b, double c, double d, double e, double f) {
        Vector6d v;
        v << a, b, c, d, e, f;
        return v;
    };
    const Case cases[] = {
        {six(1, 2, 3, 0, 0, 0), six(0, 0, 0, 0, 0, 0)}, // no spin
        {six(0, 0, 0, 0, 5, 0), six(0, 0, 0, 0, 0, 0)}, // about a principal axis
        {six(0, 0, 0, 1, 1, 0), six(0, 0, 0, 0, 0, 1)}, // w x (I w) = (1,1,0) x (1,2,0)
        {six(1, 0, 0, 0, 0, 2), six(0, 8, 0, 0, 0, 0)}, // w x (m v)
    };
    for (const Case& c : cases) {
        Vector6d out;
        GyroscopicWrench(out, c.V, M);
        EXPECT_TRUE(out.isApprox(c.expected) || (out - c.expected).norm() < 1e-15)
            << out.transpose();
    }
}

} // namespace
