/*
 * Rotates the weight from world into body axes with the transposed rotation matrix.
 */
#include "CRigidBody.h"

#include "PhysicalConstants.h"

namespace rigidbody {

Eigen::Vector3d WeightInBodyAxes(const Eigen::Quaterniond& q, double mass) {
    return q.toRotationMatrix().transpose() * Eigen::Vector3d(0.0, 0.0, kGravity * mass);
}

} // namespace rigidbody
