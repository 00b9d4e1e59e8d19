#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <memory>

class DynamicColouredMesh;
class ICommonComputation;
class ISignalPort;

// A massless linear spring between the points "PosA" and "PosB" that other objects move.
// "ForceA" and "ForceB" are the forces of the spring on each end [N], global frame: it
// pulls the ends together when longer than its relaxed length and pushes them apart when
// shorter. Drawn as one line.
class CLinearSpring : public SimObject {
public:
    CLinearSpring(std::string name_, ISimObjectCreator* creator);
    ~CLinearSpring() override;

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {
        NoteEmptyOdeFcn();
    }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetForceA(double T, const double* X);
    const double* GetForceB(double T, const double* X);

private:
    // The forces for the end points at (T, X), once per evaluation for both outputs. No
    // force is kept from another evaluation: the integrators ask for stages out of time
    // order and go back after a rejected step, so a force of another time or state would
    // spoil their order and error control.
    void ComputeForces(double T, const double* X);

    double k;  // stiffness [N/m]
    double L0; // relaxed length [m]
    ISignalPort* PosA = nullptr;
    ISignalPort* PosB = nullptr;
    double forceA[3] = {0.0, 0.0, 0.0};   // [N]
    double forceB[3] = {0.0, 0.0, 0.0};   // [N]
    ICommonComputation* forces = nullptr; // ComputeForces, once per evaluation
    std::unique_ptr<DynamicColouredMesh> mesh;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
