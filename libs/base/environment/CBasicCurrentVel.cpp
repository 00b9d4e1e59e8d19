/*
 * One mutex covers the whole copy of three components in both getters and the setter. Values leave
 * only as copies, in double or converted to Ogre::Real, so callers hold no reference into the
 * guarded array.
 */
#include "CBasicCurrentVel.h"

void CBasicCurrentVel::GetVelocityVector3(Ogre::Vector3& out) {
    std::lock_guard<std::mutex> lock(guard);
    out = Ogre::Vector3(static_cast<Ogre::Real>(velocity[0]), static_cast<Ogre::Real>(velocity[1]),
                        static_cast<Ogre::Real>(velocity[2]));
}

void CBasicCurrentVel::GetVelocity(double* out) {
    std::lock_guard<std::mutex> lock(guard);
    out[0] = velocity[0];
    out[1] = velocity[1];
    out[2] = velocity[2];
}

void CBasicCurrentVel::SetVelocity(const double* in) {
    std::lock_guard<std::mutex> lock(guard);
    velocity[0] = in[0];
    velocity[1] = in[1];
    velocity[2] = in[2];
}
