#pragma once

#include "CEnvironment.h"
#include "PidLaw.h"
#include "SimObject.h"

#include <atomic>
#include <vector>

class ICommonComputation;
class ISignalPort;

// Infers an unmodelled horizontal current from one error signal per depth layer: each
// layer's speed C [m/s] is the time integral of a PID law on its error, and its direction θ
// [rad, from x towards y] comes from an input. The speeds and directions form a current
// field of the sea environment, interpolated linearly in depth between the layers' depths
// (z down), so that every object asking the environment for the fluid velocity feels it.
// The layers get no error unless "MaximumCurrentRelative" is set to 1e-8 or more. The
// directions and the adaptive limit factors are taken at the start of each accepted step,
// so that every query of the field within the step sees the same directions.
class VirtualCurrentInDir : public SimObject, public ICurrentField {
public:
    VirtualCurrentInDir(std::string name_, ISimObjectCreator* creator);
    ~VirtualCurrentInDir() override;
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    // The base library's virtual-current set-up: adds the field to "CSeaEnvironment" when
    // the model has one.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    // The directions and the adaptive factors of the step, then the absolute and relative
    // limits of the speeds, before each step.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // Reads the speed states in X and the directions of the latest evaluation, which
    // OdeFcn publishes whole: safe beside OdeFcn on the engine's thread pool.
    void GetCurrent(double T, const double* X, const Vec3& pos, Vec3& out) override;
    const double* GetPlanarCurrent(double T, const double* X, int layer);

private:
    void FillOutputs(double T, const double* X);

    ICommonComputation* computation = nullptr;
    PidLaw pid;                          // rate = 1/τ
    int L;                               // layer count
    std::vector<double> output;          // per layer (x, y, speed) [m/s]
    CEnvironment* environment = nullptr; // borrowed
    std::vector<int> currentIndex, integralIndex, filterIndex;
    std::vector<double> depths; // [m], strictly increasing
    double maxCurrent;          // M [m/s]; negative: no absolute limit
    // Directions [rad], double-buffered: OdeFcn fills the spare set and publishes it.
    std::vector<double> theta[2];
    std::atomic<int> published{0};
    double maxRelative;            // R [-]; negative: no relative limit
    double minResultant;           // [m/s]; negative: no minimum
    bool adaptive = false;         // limits shrink with the error
    std::vector<double> factor;    // adaptive limit factors [-]
    std::vector<double> tolerance; // adaptive tolerances
    std::vector<ISignalPort*> errorPorts, directionPorts, velocityPorts, resultantPorts;
};
