#pragma once

#include "SimObject.h"

class ISignalPort;

// A direction [rad] blended from a reference r and an adaptive direction a by a rate w:
// the direction of w·(cos a, sin a) + (1 − |w|)·(cos r, sin r), kept within
// "MaximumRelDirection" of r. A negative rate points the adaptive part backwards. With
// "SetMagnitude" it also gives the sum of two magnitudes, at least "MinMagnitude".
class AdaptiveDirection : public SimObject {
public:
    AdaptiveDirection(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* OutDirection(double T, const double* X);
    const double* OutMagnitude(double T, const double* X);

private:
    double maxDeviation; // [rad]
    ISignalPort* reference = nullptr;
    ISignalPort* adaptive = nullptr;
    ISignalPort* rate = nullptr;
    double direction = 0; // [rad]
    bool setMagnitude = false;
    double magnitude = 0;
    double minMagnitude = 0;
    ISignalPort* refMagnitude = nullptr;
    ISignalPort* adaMagnitude = nullptr;
};
