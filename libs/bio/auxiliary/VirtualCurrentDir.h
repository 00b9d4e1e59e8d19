#pragma once

#include "SimObject.h"

#include <vector>

class ISignalPort;

// The direction of the current [rad] from force measurements F_i, each belonging to a fixed
// direction: the force-weighted mean of the directions whose force has at least the
// minimum share of the total, kept within "MaximumRelDirection" of the reference. Forces
// that sum to less than the minimum total give the reference. Computed when read.
class VirtualCurrentDir : public SimObject {
public:
    VirtualCurrentDir(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* CurrentDirection(double T, const double* X);

private:
    int n = 1;                      // number of forces
    double minForce = 1e-6;         // minimum total force
    double minShare = 0;            // minimum share of the total for a force to count [-]
    double maxDeviation;            // [rad]
    std::vector<double> directions; // [rad]
    ISignalPort* reference = nullptr;
    ISignalPort* forces = nullptr;
    double out = 0; // [rad]
};
