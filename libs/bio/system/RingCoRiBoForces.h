#pragma once

#include "PhysicalConstants.h"
#include "rigid_elements/ConstraintSet.h"

#include <vector>

class CEnvironment;
class ISignalPort;

namespace System {

// One kind of the collar's connection points (net, fastening or chain): the angles around
// the ring, the segment each loads, the force inputs and the points' outputs.
struct CollarConnections {
    int count = 0;
    double offset = 0.0;        // radial offset of the kind's points from the centre line [m]
    std::vector<double> angles; // [rad] in [0, 2 pi), from +x towards +y
    std::vector<int> segments;  // ring position of the segment loaded by each connection
    std::vector<ISignalPort*> ports;
    std::vector<double> forces;     // 3 per connection, on the collar [N]
    std::vector<double> positions;  // 3 per connection [m]
    std::vector<double> velocities; // 3 per connection [m/s]
};

// The loads of the floating collar on its segments: weight, buoyancy of the partly or
// fully submerged tube, drag, fluid inertia and potential damping per world component,
// and the connection and contact forces. z points down. Evaluated on a solver worker
// concurrently with the ring's joints; it reads the collar's arrays, which the collar does
// not touch during the solve.
class RingCoRiBoForces : public ZoZiRaVizivevo::ConstraintSet {
public:
    struct Parameters {
        double tubes = 1.0;         // n_t
        double segmentMass = 0.0;   // m_e of one tube [kg]
        const double* Ca = nullptr; // added-mass coefficients per world component (3)
        const double* Cb = nullptr; // potential-damping coefficients per world component (3)
        double volume = 0.0;        // displaced volume of one segment of one tube [m^3]
        double wettedArea = 0.0;    // pi d L [m^2]
        double projectedArea = 0.0; // d L [m^2]
        double outerRadius = 0.0;   // [m]
        double CdNormal = 0.0;
        double CdTangential = 0.0;
        double rho = kSeaWaterDensity; // [kg/m^3]
        double g = kGravity;           // [m/s^2]
        double heaveRAO = -1.0;        // above 0: prescribed heave, no vertical force at all
        const CollarConnections* fastening = nullptr;
        const CollarConnections* net = nullptr;
        const CollarConnections* chain = nullptr;
        int contactCount = 0;
        const int* contactSegment = nullptr;
        const double* contactReaction = nullptr; // 3, on the collar [N]
        const double* contactPosition = nullptr; // 3 [m]
    };

    // Registers with the solver, which owns the set from then on.
    RingCoRiBoForces(ZoZiRaVizivevo::ConstraintSolver* owner, CEnvironment* environment,
                     std::vector<ZoZiRaVizivevo::RigidElement*> segments,
                     const Parameters& parameters);

    void Evaluate(double t, const double* states) override;

private:
    void AddConnections(const CollarConnections* kind, int segment, const double* x,
                        double* force) const;

    std::vector<ZoZiRaVizivevo::RigidElement*> segments;
    CEnvironment* environment;
    Parameters p;
};

} // namespace System
