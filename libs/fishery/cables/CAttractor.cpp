/*
 * Evaluates the pull of a moving attractor on single cable nodes. The owner sets position,
 * velocity and factor first, and the force methods work from that stored state. The net bin's
 * force methods all go through AddSpringAndDamper, whose result tells whether the node was in
 * reach. The push towards the surface is added in AddScaledForce, so SetForce gives the attraction
 * without it.
 */
#include "cables/CAttractor.h"

#include "VectorHelpers.h"
#include "math/FisheryMath.h"

namespace {

constexpr double kSurfacePush = 1000.0; // [N/m] of depth

} // namespace

void CAttractorBase::SetForce(double*, const double*, const double*) {}

void CAttractorBase::SetPosition(const double* position) {
    fishery::CopyArray(position, a, 3);
}

void CAttractorBase::SetVelocity(const double* velocity) {
    fishery::CopyArray(velocity, va, 3);
}

void CAttractorNetBin::Init(double radius, double stiffness, double damping) {
    R = radius;
    k = stiffness;
    c = damping;
}

bool CAttractorNetBin::AddSpringAndDamper(double* force, double factor, const double* p,
                                          const double* v) const {
    double dv[3], u[3];
    SubtractArrays(va, v, dv, 3);
    const double d = fishery::UnitDirection(a, p, u);
    // A node exactly at R counts as outside, and the negated test also turns away a NaN distance.
    if (!(d < R))
        return false;
    // u points from the attractor to the node, hence the minus sign: with factor 1, k = 100 and d
    // = 2 the spring pulls back with 200 N.
    for (int j = 0; j < 3; ++j)
        force[j] += factor * (c * dv[j] - k * u[j] * d);
    return true;
}

void CAttractorNetBin::ComputeForce(double* force, const double* p, const double* v) {
    force[0] = force[1] = force[2] = 0.0;
    AddForce(force, p, v);
}

void CAttractorNetBin::AddForce(double* force, const double* p, const double* v) {
    AddScaledForce(force, 1.0, p, v);
}

void CAttractorNetBin::AddScaledForce(double* force, double scale, const double* p,
                                      const double* v) {
    // Only nodes inside the radius are held up at the surface; the rest of a submerged
    // net is left to sink.
    if (AddSpringAndDamper(force, scale * f, p, v) && p[2] > 0.0)
        force[2] -= kSurfacePush * p[2];
}

void CAttractorNetBin::SetForce(double* force, const double* p, const double* v) {
    double attraction[3] = {0.0, 0.0, 0.0};
    if (AddSpringAndDamper(attraction, f, p, v))
        fishery::CopyArray(attraction, force, 3);
}

bool CAttractorNetBin::IsInside(const double* p) {
    double u[3];
    return fishery::UnitDirection(a, p, u) < R;
}
