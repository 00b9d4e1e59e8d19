/*
 * Moves quaternions through Eigen's named accessors, not its raw coefficient order, so the scalar
 * part lands in array slot 0: the identity becomes 1, 0, 0, 0.
 */
#include "rigid_elements/QuaternionArray.h"

namespace ZoZiRaVizivevo {

void QuaternionToArray(const Eigen::Quaterniond& q, double* out) {
    out[0] = q.w();
    out[1] = q.x();
    out[2] = q.y();
    out[3] = q.z();
}

void CopyVector3(const double* source, double* destination) {
    destination[0] = source[0];
    destination[1] = source[1];
    destination[2] = source[2];
}

Eigen::Quaterniond& QuaternionFromArray(Eigen::Quaterniond& q, const double* in) {
    q.x() = in[1];
    q.y() = in[2];
    q.z() = in[3];
    q.w() = in[0];
    return q;
}

} // namespace ZoZiRaVizivevo
