#pragma once

#include "VectorHelpers.h"

#include <Eigen/Core>

// The sea environment's point and vector record and Eigen's 3-vector, both world frame.
inline Vec3 ToVec3(const Eigen::Vector3d& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

inline Eigen::Vector3d FromVec3(const Vec3& v) {
    return Eigen::Vector3d(v.x, v.y, v.z);
}
