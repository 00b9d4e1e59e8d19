#pragma once

#include <OgreVector.h>

// The uniform current of the basic environment [m/s, global z-down frame], published as
// "ICurrentVel": the address of a pointer to this interface. Safe to read from several
// threads while the environment writes it. No virtual destructor, as for IBottomDepth.
class ICurrentVel {
public:
    virtual void GetVelocityVector3(Ogre::Vector3& out) = 0;
    virtual void GetVelocity(double* out) = 0;

protected:
    ~ICurrentVel() = default;
};
