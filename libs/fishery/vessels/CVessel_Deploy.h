#pragma once

#include "cables/CAttractor.h"
#include "vessels/CTrawlVessel.h"

#include <string>

class ISignalPort;

// The purse-seine vessel: the kinematic vessel steered through "Heading" [rad] and "Vel"
// [m/s], carrying a net-bin and a warp attractor that sit 2 m above the surface at the
// vessel and move with it. They are published under the names of "AttractorNameNet" and
// "AttractorNameWarp" for the seine cable and the seine operation.
class CVessel_Deploy : public CTrawlVessel {
public:
    CVessel_Deploy(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void OnKinematicsUpdated(double T, const double* X) override;

private:
    ISignalPort* headingIn = nullptr;
    ISignalPort* speedIn = nullptr;
    std::string AttractorNameNet;
    std::string AttractorNameWarp;
    CAttractorNetBin netAttractor;
    CAttractorNetBin warpAttractor;
    double attractorOffset[3] = {0.0, 0.0, 0.0}; // body frame [m]
};
