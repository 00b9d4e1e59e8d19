#pragma once

#include "CEnvironment.h"
#include "PidLaw.h"
#include "SimObject.h"

#include <vector>

class ICommonComputation;
class ISignalPort;

// Infers an unmodelled horizontal current, one value per depth layer, from a planar error
// per layer (for instance measured minus simulated position, [m]): each layer's current
// [m/s] is the time integral of a PID law on its error, so it grows until the error
// vanishes. The currents are published on the ports "PlanarCurrent_L<i>" and, as a current
// field of the sea environment, interpolated linearly in depth between the layers' reference
// depths, so that every object asking the environment for the fluid velocity feels them.
// The fish-farm library creates this class under a key of its own.
class VirtualCurrent : public SimObject, public ICurrentField {
public:
    VirtualCurrent(std::string name_, ISimObjectCreator* creator);
    ~VirtualCurrent() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    // Adds the field to the environment "CSeaEnvironment"; without one, the lookup is logged
    // as information and the ports work on their own.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    // Clamps each current component to +-"MaximumCurrent" when that is above 0.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    // The set-up that the fish-farm library's current in given directions reuses: adds field
    // to the environment "CSeaEnvironment" and returns it, or null, logged as information, when
    // the model has none.
    static CEnvironment* AddToSeaEnvironment(ICurrentField* field, ISimObjectCreator* creator);
    // Reads only the current states in X and the layer depths: safe from any thread.
    void GetCurrent(double T, const double* X, const Vec3& pos, Vec3& out) override;

    const double* GetPlanarCurrent(double T, const double* X, int layer);

private:
    void CopyCurrentStates(double T, const double* X);

    ICommonComputation* computation = nullptr;
    // Kp [1/s], Ki [1/s^2], Kd [-], S [m s]; rate = 1/τ [1/s].
    PidLaw pid;
    int N;                               // layer count
    std::vector<double> output;          // per layer (x, y) [m/s]
    CEnvironment* environment = nullptr; // borrowed
    std::vector<int> currentIndex, integralIndex, filterIndex;
    std::vector<double> depths; // reference depth of each layer, ascending [m]
    double maxCurrent;          // [m/s]; no clamping when not above 0
    std::vector<ISignalPort*> errorPorts;
};
