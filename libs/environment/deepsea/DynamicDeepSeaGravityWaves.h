#pragma once

#include "DeepSeaGravityWaves.h"

#include <string>
#include <vector>

class ISignalPort;

// The deep-sea wave environment whose current and sea state follow input ports during the
// run. Before each step from "StartTimeForUpdate" on it compares the layered current inputs
// and either the spectrum inputs (Hs, mean period, main direction) or the wave components
// with what it holds; a changed current replaces whatever current field is in force by a
// layered one, changed waves rebuild the components and the wave kinematics. Values are held
// unscaled: no Froude scaling here. Two values differ when they compare unequal or either is
// NaN, so a NaN input rebuilds at every step.
class DynamicDeepSeaGravityWaves : public DeepSeaGravityWaves {
public:
    DynamicDeepSeaGravityWaves(std::string name_, ISimObjectCreator* creator);

    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    // The base's drawing, then the components again, so that the surface follows rebuilds.
    void RenderUpdate(double T, const double* X) override;

private:
    // Builds the kinematics of the given components (from the held spectrum in spectrum
    // mode) and installs lists and kinematics together; on a too-steep Gerstner set the old
    // ones stay and the error names the object.
    void RebuildWaves(std::vector<double> newFrequencies, std::vector<double> newAmplitudes,
                      std::vector<double> newDirections, std::vector<double> newPhases);
    // Ends the run when a wave input cannot make a sea.
    void CheckWaveInput(const char* port, double value, bool positive, bool nonNegative) const;
    void PrintCurrent(double T) const;
    void PrintWaves(double T) const;

    std::vector<double> currentSpeeds;     // [m/s] per level
    std::vector<double> currentDirections; // [rad] per level, towards which the water flows
    std::vector<double> levelDepths;       // [m], level 0 at 0
    std::string waveSpecter;
    double longCrestedPower = 2.0;
    bool isLongCrested = false;
    double meanWavePeriod = 4.0;        // [s]
    double significantWaveHeight = 4.0; // [m]
    double lowerLimit = 0.5, upperLimit = 3.0;
    double mainWaveDirection = 0.0; // [rad]
    int randomSeed = 0;
    double cutoff = 1e-6;
    int numberOfWaves = 1;
    double startTimeForUpdate = 0.0001; // [s]
    bool printUpdatedParameters = false;
    bool wavesChanged = false;
    ISignalPort* currentVelocityPort = nullptr;
    ISignalPort* currentDirectionPort = nullptr;
    ISignalPort* waveHeightPort = nullptr;
    ISignalPort* waveDirectionPort = nullptr;
    ISignalPort* wavePeriodPort = nullptr;
    ISignalPort* frequencyPort = nullptr;
    ISignalPort* amplitudePort = nullptr;
    ISignalPort* directionPort = nullptr;
    ISignalPort* phasePort = nullptr;
};
