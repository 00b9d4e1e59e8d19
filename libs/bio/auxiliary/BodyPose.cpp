/*
 * Picks out the enabled degrees of freedom, turns three Euler angles into a quaternion and rotates
 * vectors by it, in plain functions without state.
 */
#include "BodyPose.h"

#include "VectorHelpers.h"

#include <cmath>

namespace Visualization {

std::vector<int> ActiveDofs(const int modes[6]) {
    std::vector<int> active;
    for (int d = 0; d < 6; ++d)
        if (modes[d] > 0)
            active.push_back(d);
    return active;
}

void EulerZyxQuaternion(double roll, double pitch, double yaw, double q[4]) {
    // Half angles give a unit quaternion up to rounding: a yaw of pi/2 alone yields (0.707, 0, 0,
    // 0.707).
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    q[0] = cy * cp * cr + sy * sp * sr;
    q[1] = cy * cp * sr - sy * sp * cr;
    q[2] = cy * sp * cr + sy * cp * sr;
    q[3] = sy * cp * cr - cy * sp * sr;
}

void Rotate(const double q[4], const double v[3], double out[3]) {
    const double* u = q + 1;
    // Both products are finished before out is written, so out may be the same array as v.
    double uv[3], uuv[3];
    CrossProduct(u, v, uv);
    CrossProduct(u, uv, uuv);
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] + 2 * q[0] * uv[k] + 2 * uuv[k];
}

} // namespace Visualization
