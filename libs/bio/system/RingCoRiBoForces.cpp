/*
 * Sums the loads on each collar segment into one force and moment and hands them to the solver.
 * Evaluate takes position and velocity from the state vector and the axis from the segment's
 * rotation, asks the environment for waves and flow, and scales the loads of a single tube by the
 * number of tubes. Connection and contact forces follow unscaled, since they act on the collar as
 * a whole.
 */
#include "system/RingCoRiBoForces.h"

#include "CEnvironment.h"
#include "Vec3Conversion.h"
#include "rigid_elements/ConstraintSolver.h"

#include <Eigen/Dense>
#include <cmath>

namespace System {

namespace {

typedef Eigen::Vector3d Vec;

} // namespace

RingCoRiBoForces::RingCoRiBoForces(ZoZiRaVizivevo::ConstraintSolver* owner, CEnvironment* sea,
                                   std::vector<ZoZiRaVizivevo::RigidElement*> ringSegments,
                                   const Parameters& parameters)
    : ConstraintSet(owner), segments(std::move(ringSegments)), environment(sea), p(parameters) {}

// Scans the list of one kind for entries on this segment. Several connections on one segment add
// up, and each also contributes the moment of its force about x.
void RingCoRiBoForces::AddConnections(const CollarConnections* kind, int segment, const double* x,
                                      double* force) const {
    if (kind == nullptr)
        return;
    for (int j = 0; j < kind->count; ++j) {
        if (kind->segments[static_cast<size_t>(j)] != segment)
            continue;
        const Eigen::Map<const Vec> f(&kind->forces[size_t(3 * j)]);
        const Eigen::Map<const Vec> at(&kind->positions[size_t(3 * j)]);
        const Vec arm = at - Eigen::Map<const Vec>(x);
        const Vec moment = arm.cross(f);
        for (int k = 0; k < 3; ++k) {
            force[k] += f[k];
            force[3 + k] += moment[k];
        }
    }
}

void RingCoRiBoForces::Evaluate(double t, const double* X) {
    const double rho = p.rho, g = p.g;
    const bool prescribedHeave = p.heaveRAO > 0;
    const int components = prescribedHeave ? 2 : 3;
    for (const ZoZiRaVizivevo::RigidElement* segment : segments) {
        const Eigen::Map<const Vec> x(X + segment->p), v(X + segment->u);
        const Vec axis = segment->R.col(2); // the tube's axis, body axis 3
        const Vec3 at = ToVec3(x);
        double eta = environment->GetWaveElevation(t, X, at);
        Vec3 fluid, acceleration;
        environment->GetFluidVelocity(t, X, at, fluid);
        environment->GetFluidAcceleration(t, X, at, acceleration);
        // The waves still set the flow; only the surface level used for the immersion goes back to
        // zero.
        if (prescribedHeave)
            eta = 0.0;
        const Vec relative = FromVec3(fluid) - v;
        const Vec ut = relative.dot(axis) * axis;
        const Vec un = relative - ut;
        const Vec a = FromVec3(acceleration);
        const Vec an = a - a.dot(axis) * axis;

        double force[6] = {0, 0, p.segmentMass * g, 0, 0, 0};
        const double z = x.z(), r = p.outerRadius;
        if (z > eta - r) {
            // Buoyancy linear in the immersion across the tube's height, half of it with the
            // centre at the surface.
            if (z >= eta + r)
                force[2] -= rho * g * p.volume;
            else
                force[2] -= ((z - eta) / r + 1.0) * rho * g * p.volume / 2.0;
            // Each world component on its own, with the absolute value of that component.
            for (int k = 0; k < components; ++k)
                force[k] += 0.5 * rho * p.CdNormal * p.projectedArea * un[k] * std::abs(un[k]) +
                            0.5 * rho * p.CdTangential * p.wettedArea * ut[k] * std::abs(ut[k]) +
                            0.5 * rho * p.volume * (p.Ca[k] * an[k] - p.Cb[k] * v[k]);
        }
        for (double& value : force)
            value *= p.tubes;

        // Connections and contact name their segment by this same number, so the two numberings
        // must agree.
        const int index = segment->solverIndex;
        AddConnections(p.fastening, index, x.data(), force);
        AddConnections(p.chain, index, x.data(), force);
        AddConnections(p.net, index, x.data(), force);
        if (p.contactCount > 0 && *p.contactSegment == index) {
            const Eigen::Map<const Vec> f(p.contactReaction), c(p.contactPosition);
            const Vec moment = (c - x).cross(f);
            for (int k = 0; k < 3; ++k) {
                force[k] += f[k];
                force[3 + k] += moment[k];
            }
        }
        // Cleared after the other loads, so the vertical part of connection and contact forces
        // goes too, while the moments it caused remain.
        if (prescribedHeave)
            force[2] = 0.0;
        AddForce(index, force);
    }
}

} // namespace System
