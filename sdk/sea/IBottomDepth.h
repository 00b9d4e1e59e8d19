#pragma once

#include "CEnvironment.h"

// Sea-bed depth of the basic environment, published as "IBottomDepth": the resource is the
// address of a pointer to this interface, so a consumer keeps the pointer-to-pointer and
// checks the inner pointer at each use. Depths are z coordinates of the bed [m], positive
// below the surface. No virtual destructor: the slot order is shared with other libraries,
// and only the owner deletes, through its concrete class.
class IBottomDepth {
public:
    virtual void GetDepths(const double* xs, const double* ys, double* out, int n) = 0;
    virtual double GetDepth(double x, double y) = 0;
    // Positive inside the bed, negative above it.
    virtual double GetDepthBelowBed(const Vec3& pos) = 0;
    virtual double GetDepthBelowBedXYZ(double x, double y, double z) = 0;

protected:
    ~IBottomDepth() = default;
};
