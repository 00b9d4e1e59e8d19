#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <memory>
#include <string>

class DynamicColouredMesh;
class ICommonComputation;
class ISignalPort;

namespace System {

// A massless elastic rope between two points A and B that other objects supply with their
// positions and velocities. Its axial force follows the elongation, its rate and the turning
// of the rope through a second-order law of rate tau; it fades out between 0 and -5 %
// strain, is slack below, and lies within "MaximumDeltaForce" of the force at the start of
// the step before: from one step start to the next it changes by at most that much. Every
// read computes the force for its own time and states. "ForceA" acts on end A and "ForceB"
// on end B (world frame, z down, N).
class SimpleRope : public SimObject {
public:
    SimpleRope(std::string name_, ISimObjectCreator* creator);
    ~SimpleRope() override;

    // No states, so no derivatives.
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    // The force at the start of the step: the limit of the step to come.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* ForceAOut(double T, const double* X);
    const double* ForceBOut(double T, const double* X);

    // The force law on end B for ends A and B moving with vA and vB.
    void Force(const double* A, const double* B, const double* vA, const double* vB,
               double* F) const;

private:
    // The limited force on B for (T, X).
    void LimitedForce(double T, const double* X, double* F);
    void UpdateForces(double T, const double* X);

    double diameter = 0.0; // [m]
    double L = 0.0;        // unstretched length [m]
    double E = 0.0;        // [Pa]
    double k = 0.0;        // axial stiffness [N/m]
    double damping = 0.0;  // read and not used
    double tau = 0.0;      // rate constant of the force law [1/s]
    double maxDelta = 0.0; // [N]
    double f = 0.0;        // k / tau^2

    ISignalPort* positionA = nullptr;
    ISignalPort* positionB = nullptr;
    ISignalPort* velocityA = nullptr;
    ISignalPort* velocityB = nullptr;
    double forceA[3] = {};
    double forceB[3] = {};
    ICommonComputation* forces = nullptr; // UpdateForces
    double reference[3] = {};             // force on B at the start of the step before [N]
    double stepStart[3] = {};             // force on B at the start of this step [N]
    std::unique_ptr<DynamicColouredMesh> line;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
