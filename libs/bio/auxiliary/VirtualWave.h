#pragma once

#include "SimObject.h"

#include <vector>

class ISignalPort;

// Adapts a significant wave height Hs [m] and a mean period Tm [s] to measured motion: each
// sensor keeps a sliding window of its simulated vertical position, sampled every
// "InputInterval" seconds; every "UpdateInterval" U the window's standard deviation is
// compared with the measured one, Hs is scaled by the mean relative difference within a
// tolerance band around the input Hs, and Tm with the square root of the Hs change. Until
// U the input sea state passes through. Samples and updates are taken at the start of
// accepted steps, so every evaluation within a step sees the same sea state.
class VirtualWave : public SimObject {
public:
    VirtualWave(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void InitialConditionSetup(double, const double*, double*, ISimObjectCreator*) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Output(double T, const double* X, int which);

private:
    // A window of the samples of one sensor: it grows during the start-up phase and then
    // keeps its length, the newest sample replacing the oldest.
    struct Window {
        std::vector<double> samples;
        size_t oldest = 0;
        void Slide(double z);
    };
    void Update(double T, const double* X);

    int N = 1; // sensors
    std::vector<ISignalPort*> simulated, measuredStd;
    ISignalPort* inHs = nullptr;
    ISignalPort* inTm = nullptr;
    ISignalPort* inDir = nullptr;
    double updateInterval; // U [s]
    double tolerance;      // a fraction, or metres with the absolute tolerance
    bool relative = true;
    double out[4] = {0, 3.0, 0, 0}; // Hs [m], Tm [s], direction [rad], relative change
    int updateCount = 1;
    bool inputTime = false;
    ISignalPort* timePort = nullptr;
    std::vector<Window> windows;
    double inputInterval = 1.0; // sampling interval [s]
    long sampleCount = 0;
};
