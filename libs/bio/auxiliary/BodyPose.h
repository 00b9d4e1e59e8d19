#pragma once

#include <vector>

// Pose arithmetic of the display bodies. Degrees of freedom 0, 1, 2 are the translations
// along x, y, z and 3, 4, 5 roll, pitch and yaw [rad] about x, y, z; quaternions are
// (w, x, y, z) arrays.
namespace Visualization {

// The DOF numbers whose "DOFModes" entry is above 0, in increasing order.
std::vector<int> ActiveDofs(const int modes[6]);

// q = Rz(yaw)·Ry(pitch)·Rx(roll): rotate about x first, then y, then z.
void EulerZyxQuaternion(double roll, double pitch, double yaw, double q[4]);

// v rotated by q = (w, u) as v + 2w(u × v) + 2u × (u × v). The quaternion is used as given:
// an unnormalised one scales as well as turns.
void Rotate(const double q[4], const double v[3], double out[3]);

} // namespace Visualization
