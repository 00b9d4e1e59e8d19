#pragma once

#include "SimObject.h"

#include <cstdint>
#include <vector>

class ISignalPort;

// Integrates an input vector after removing its running mean, the average of its values at
// the starts of all accepted steps so far (never reset); every evaluation within a step
// subtracts the same mean from its own input. Up to
// "InitialTime" the integral is pulled towards its targets at "InitialRate" instead; after
// that, a de-meaned input within ±"NoiseValue" is blended with that pull, the more the
// smaller it is. The targets are the initial states.
class IntegratorRemoveMean : public SimObject {
public:
    IntegratorRemoveMean(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    // The base library's integrator set-up: unset states take the values of "IC".
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    // With "ICFromPort" the targets are the initial states, known from here on.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Out(double T, const double* X);
    const double* OutMean(double T, const double* X);

private:
    ISignalPort* ic = nullptr; // only with "ICFromPort"
    ISignalPort* in = nullptr;
    int firstState = 0;
    int n = 1;
    int64_t k = 0; // step starts so far
    std::vector<double> mean;
    double noise = 0;       // half-width of the dead band
    double initialTime = 0; // end of the start-up phase [s]
    std::vector<double> target;
    double initialRate = 0; // rate of the pull towards the targets [1/s]
};
