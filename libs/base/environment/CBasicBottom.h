#pragma once

#include "IBasicBottom.h"

class CBottomDepth;

// Contact of beams, spheres and cylinders with the basic environment's sea bed: quadratic
// drag and a bearing force that grow with the penetration. Forces in newtons, global
// z-down frame (a bearing force has negative z).
class CBasicBottom final : public IBasicBottom {
public:
    explicit CBasicBottom(CBottomDepth* depth) : bottom(depth) {}
    ~CBasicBottom() = default;
    CBasicBottom(const CBasicBottom&) = delete;
    CBasicBottom& operator=(const CBasicBottom&) = delete;

    void BeamForce(double a, double pmax, const Vec3& p1, const Vec3& p2, const Vec3& vel1,
                   const Vec3& vel2, Vec3& f1, Vec3& f2) override;
    void BeamForceAlong(const Vec3& t, double a, double L, double pmax, const Vec3& p1,
                        const Vec3& p2, const Vec3& vel1, const Vec3& vel2, Vec3& f1,
                        Vec3& f2) override;
    void SphereForce(double D, const Vec3& pos, const Vec3& v, Vec3& f) override;
    double CylinderForce(double D, const Vec3& p1, const Vec3& p2, const Vec3& vel1,
                         const Vec3& vel2, Vec3& f1, Vec3& f2) override;

    void SetDampingHor(double value) { dampingHor = value; }
    void SetDampingVert(double value) { dampingVert = value; }
    void SetHardness(double value) { hardness = value; }
    void SetDensity(double value) { density = value; }
    void SetCableDampingTangential(double value) { cableDampingTangential = value; }
    void SetCableDampingNormal(double value) { cableDampingNormal = value; }

private:
    void BeamEndForce(const Vec3& t, double a, double L, double pmax, const Vec3& p,
                      const Vec3& vel, Vec3& f);
    double CylinderEndForce(const Vec3& t, double D, double L, const Vec3& p, const Vec3& vel,
                            Vec3& f);

    CBottomDepth* bottom;                // borrowed
    double dampingHor = 2000.0;          // quadratic drag in the bed, horizontal
    double dampingVert = 10000.0;        // quadratic drag in the bed, vertical
    double hardness = 2000.0;            // bearing per unit sunk volume and g
    double density = 5000.0;             // [kg/m^3] of the bed seen by cylinders
    double cableDampingTangential = 0.1; // linear drag on cylinders along their axis
    double cableDampingNormal = 1.0;     // linear drag on cylinders across their axis
};
