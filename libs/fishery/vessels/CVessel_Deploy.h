#pragma once

#include "cables/CAttractor.h"
#include "vessels/CTrawlVessel.h"

#include <string>

class ISignalPort;

// The purse-seine vessel: the kinematic vessel steered through "Heading" [rad] and "Vel"
// [m/s], carrying a net-bin and a warp attractor that sit 2 m above the surface at the
// vessel and move with it, placed at the start of each accepted step so that every
// evaluation of the step sees them at one place. They are published under the names of
// "AttractorNameNet" and "AttractorNameWarp" for the seine cable and the seine operation.
class CVessel_Deploy : public CTrawlVessel {
public:
    CVessel_Deploy(std::string name_, ISimObjectCreator* creator);

    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    // The attractors at the start too, before any step.
    void FinalSetup(double T, const double* X0, ISimObjectCreator*) override {
        StateUpdate(T, X0, nullptr);
    }

protected:
    double Speed(double T, const double* X) override;
    double WantedHeading(double T, const double* X) override;

private:
    ISignalPort* headingIn = nullptr;
    ISignalPort* speedIn = nullptr;
    std::string AttractorNameNet;
    std::string AttractorNameWarp;
    CAttractorNetBin netAttractor;
    CAttractorNetBin warpAttractor;
    double attractorOffset[3] = {0.0, 0.0, 0.0}; // body frame [m]
};
