/*
 * Computes the sea bed's forces on beams, spheres and cylinders from how far each point lies below
 * the bed. For beams and cylinders, each end is handled alone with its own position and velocity,
 * which is split into parts along and across the shared axis. The beam and sphere methods
 * overwrite their output forces, while the cylinder methods add to theirs, so a caller of
 * CylinderForce must set f1 and f2 beforehand.
 */
#include "CBasicBottom.h"

#include "CBottomDepth.h"
#include "NumericHelpers.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"

#include <cmath>

namespace {

// Unit axis and length from p1 to p2; coinciding ends get the x axis.
void Axis(const Vec3& p1, const Vec3& p2, Vec3& t, double& L) {
    const Vec3 d = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    L = Length(d);
    if (L > 0.0)
        t = {d.x / L, d.y / L, d.z / L};
    else
        t = {1.0, 0.0, 0.0};
}

} // namespace

void CBasicBottom::BeamEndForce(const Vec3& t, double a, double L, double pmax, const Vec3& p,
                                const Vec3& vel, Vec3& f) {
    const double c = 0.5 * 1.2 * dampingHor;
    // z points down, so the sunk depth is z minus bed depth: 101 over a bed at 100 gives 1, cut to
    // pmax if that is smaller. Above the bed s is 0 and every force term vanishes.
    const double s = ClampValue(p.z - bottom->GetDepth(p.x, p.y), 0.0, pmax);
    const double w = Dot(vel, t);
    const Vec3 n = {vel.x - w * t.x, vel.y - w * t.y, vel.z - w * t.z};
    // Drag across the beam acts over its length, drag along it over its width.
    const double across = -c * L * s * Length(n);
    // fabs(w) * w squares the speed but keeps its sign, so the drag opposes the motion both ways:
    // w = -2 gives -4 and a positive force along t.
    const double along = -c * a * s * std::fabs(w) * w;
    f = {across * n.x + along * t.x, across * n.y + along * t.y, across * n.z + along * t.z};
    if (s > 0.0)
        f.z -= L * s * a * kGravity * hardness;
}

void CBasicBottom::BeamForce(double a, double pmax, const Vec3& p1, const Vec3& p2,
                             const Vec3& vel1, const Vec3& vel2, Vec3& f1, Vec3& f2) {
    Vec3 t;
    double L;
    Axis(p1, p2, t, L);
    BeamForceAlong(t, a, L, pmax, p1, p2, vel1, vel2, f1, f2);
}

// Each end takes the whole length: the callers halve nothing.
void CBasicBottom::BeamForceAlong(const Vec3& t, double a, double L, double pmax, const Vec3& p1,
                                  const Vec3& p2, const Vec3& vel1, const Vec3& vel2, Vec3& f1,
                                  Vec3& f2) {
    BeamEndForce(t, a, L, pmax, p1, vel1, f1);
    BeamEndForce(t, a, L, pmax, p2, vel2, f2);
}

void CBasicBottom::SphereForce(double D, const Vec3& pos, const Vec3& v, Vec3& f) {
    // Measured at the sphere's lowest point: with D = 2 and the centre 0.5 above the bed, e is 0.5
    // and r becomes 0.25.
    const double e = pos.z - bottom->GetDepth(pos.x, pos.y) + 0.5 * D;
    // Written as a negation so that a NaN penetration also ends in zero force.
    if (!(e > 0.0)) {
        f = {0.0, 0.0, 0.0};
        return;
    }
    // Sunk depth in diameters, capped so that a body far inside the bed stays bounded.
    const double r = ClampValue(e / D, 0.0, 1000.0);
    const double speed = Length(v);
    const double horizontal = -speed * 0.5 * dampingHor * 1.2 * r;
    f.x = v.x * horizontal;
    f.y = v.y * horizontal;
    f.z = -v.z * speed * 0.5 * dampingVert * 1.2 * r -
          (kPi / 6.0) * D * D * D * r * kGravity * hardness;
}

double CBasicBottom::CylinderEndForce(const Vec3& t, double D, double L, const Vec3& p,
                                      const Vec3& vel, Vec3& f) {
    const double e = p.z - bottom->GetDepth(p.x, p.y) + 0.5 * D;
    if (!(e > 0.0))
        return 0.0;
    const double w = Dot(vel, t);
    const Vec3 n = {vel.x - w * t.x, vel.y - w * t.y, vel.z - w * t.z};
    const double k0 = L * density * D;
    // This drag is linear in velocity and does not depend on e, so it acts at full strength from
    // first touch. kt already contains w.
    const double kn = k0 * cableDampingNormal, kt = k0 * cableDampingTangential * w;
    f.x -= kn * n.x + kt * t.x;
    f.y -= kn * n.y + kt * t.y;
    f.z -= kn * n.z + kt * t.z;
    // Buoyancy-like bearing of the sunk part of the cross-section.
    const double bearing = density * kPi * 0.25 * D * D * L * e * hardness;
    f.z -= bearing;
    return bearing;
}

double CBasicBottom::CylinderForce(double D, const Vec3& p1, const Vec3& p2, const Vec3& vel1,
                                   const Vec3& vel2, Vec3& f1, Vec3& f2) {
    Vec3 t;
    double L;
    Axis(p1, p2, t, L);
    CylinderEndForce(t, D, L, p1, vel1, f1);
    // Returns the bearing at the p2 end, or 0 if that end is clear of the bed; the p1 end's
    // bearing goes into f1 only.
    return CylinderEndForce(t, D, L, p2, vel2, f2);
}
