#pragma once

#include "ConsoleProgressBar.h"
#include "SimObject.h"

#include <memory>

// A console progress bar towards the run's end time, redrawn before every integrator step;
// what the process writes to std::cout meanwhile appears as message lines above it. The
// bar exists from the final set-up until the object is destroyed, which gives std::cout
// its buffer back.
class CProgressBar : public SimObject {
public:
    CProgressBar(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    double endTime = 0.0; // [s]
    std::unique_ptr<ConsoleProgressBar> bar;
};
