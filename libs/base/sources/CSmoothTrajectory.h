#pragma once

#include "SimObject.h"

#include <vector>

// Smooth bounded moves, one per element of "Out": with a = t held within [Start, Stop],
// Out = Amplitude sin^3(2 pi (a - Start) / Period + Phase) + Bias. The cube makes the
// value leave and (for a quarter period) reach its end with zero slope when Phase is 0;
// before Start and after Stop it stands still.
class CSmoothTrajectory : public SimObject {
public:
    CSmoothTrajectory(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    std::vector<double> out;
    std::vector<double> Start; // [s]
    std::vector<double> Stop;  // [s]
    std::vector<double> Amplitude;
    std::vector<double> Bias;
    std::vector<double> Phase;  // [rad]
    std::vector<double> Period; // [s]
};
