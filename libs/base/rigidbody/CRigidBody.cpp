#include "CRigidBody.h"

namespace rigidbody {

namespace {
constexpr double kGravity = 9.81; // [m/s^2] along world +z
} // namespace

Eigen::Vector3d WeightInBodyAxes(const Eigen::Quaterniond& q, double mass) {
    return q.toRotationMatrix().transpose() * Eigen::Vector3d(0.0, 0.0, kGravity * mass);
}

} // namespace rigidbody
