#pragma once

#include "CEnvironment.h"

// Sea-bed contact forces of the basic environment [N, global z-down frame]. "IBasicBottom"
// is published as the address of a pointer to IBasicBottom; a consumer calls the operation
// of the base it needs. No virtual destructors, as for IBottomDepth.
class IBottomForceBeam {
public:
    // a: width of the beam [m]; pmax: largest penetration counted [m]. Writes f1 and f2.
    virtual void BeamForce(double a, double pmax, const Vec3& p1, const Vec3& p2, const Vec3& vel1,
                           const Vec3& vel2, Vec3& f1, Vec3& f2) = 0;
    // As BeamForce with the unit axis t (from p1 to p2) and the length L given.
    virtual void BeamForceAlong(const Vec3& t, double a, double L, double pmax, const Vec3& p1,
                                const Vec3& p2, const Vec3& vel1, const Vec3& vel2, Vec3& f1,
                                Vec3& f2) = 0;

protected:
    ~IBottomForceBeam() = default;
};

class IBottomForceSphere {
public:
    // D: diameter [m]. Writes f.
    virtual void SphereForce(double D, const Vec3& pos, const Vec3& v, Vec3& f) = 0;

protected:
    ~IBottomForceSphere() = default;
};

class IBottomForceCylinder {
public:
    // D: diameter [m]. Adds into f1 and f2; returns the bearing force of end 2 (0 when that
    // end is clear of the bed).
    virtual double CylinderForce(double D, const Vec3& p1, const Vec3& p2, const Vec3& vel1,
                                 const Vec3& vel2, Vec3& f1, Vec3& f2) = 0;

protected:
    ~IBottomForceCylinder() = default;
};

class IBasicBottom : public IBottomForceBeam,
                     public IBottomForceSphere,
                     public IBottomForceCylinder {
protected:
    ~IBasicBottom() = default;
};
