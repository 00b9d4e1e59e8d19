#pragma once

#include <Eigen/Geometry>

namespace ZoZiRaVizivevo {

// The state vector keeps a unit quaternion as (w, x, y, z); Eigen stores its coefficients
// as (x, y, z, w). These move quaternions and 3-vectors between the two without
// normalising. Source and destination must not overlap.

// out = (q.w, q.x, q.y, q.z)
void QuaternionToArray(const Eigen::Quaterniond& q, double* out);

// destination[k] = source[k], k = 0, 1, 2
void CopyVector3(const double* source, double* destination);

// q = in read as (w, x, y, z); returns q
Eigen::Quaterniond& QuaternionFromArray(Eigen::Quaterniond& q, const double* in);

} // namespace ZoZiRaVizivevo
