#pragma once

#include "CableSegment.h"
#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>
#include <vector>

class ICommonComputation;
class ISignalPort;
namespace Ogre {
class ManualObject;
}

// A lumped-mass cable in water between the end points A and B that other objects move:
// N internal points (point 0 is A, N + 1 is B) joined by springs that carry tension only,
// critically damped along each segment, each point carrying its share of the weight less
// buoyancy and the drag of its motion through the current of the port "Current" (global
// frame, z down). The whole cable mass lies on the internal points. Water of 1000 kg/m^3,
// Cn 1.1 and Ct 0.1, fixed. It starts on the catenary through A and B. "ForceA" and "ForceB"
// are the forces it exerts on its ends [N]: the end segment's tension and the end's drag,
// without a damper term. States per point p = 1 ... N: "Position<p>" [m], "Velocity<p>"
// [m/s]; the Kalman example keeps this order.
class HydroCable : public SimObject {
public:
    HydroCable(std::string name_, ISimObjectCreator* creator);
    ~HydroCable() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetForceA(double T, const double* X);
    const double* GetForceB(double T, const double* X);
    const double* GetPosA(double T, const double* X);
    const double* GetPosB(double T, const double* X);

protected:
    // The end forces and end positions of (T, X).
    void EndForces(double T, const double* X);
    // The segment forces on point i from j (spring, damper unless withDamper is false, drag).
    void AddSegment(int i, int j, double T, const double* X, const double* current, bool withDamper,
                    double* f);
    const double* PointPosition(int i, double T, const double* X);
    const double* PointVelocity(int i, double T, const double* X);

    ICommonComputation* computation = nullptr;
    ISignalPort* PositionA = nullptr;
    ISignalPort* PositionB = nullptr;
    ISignalPort* VelocityA = nullptr;
    ISignalPort* VelocityB = nullptr;
    ISignalPort* Current = nullptr;
    std::vector<int> positionIndex, velocityIndex; // entry p - 1 for point p
    int N;
    double forceA[3] = {0, 0, 0}, forceB[3] = {0, 0, 0}; // [N]
    double posA[3] = {0, 0, 0}, posB[3] = {0, 0, 0};     // [m]
    cablesegment::LineConstants cable; // point mass, rest length, stiffness, damping, weight
    double Cn = 1.1, Ct = 0.1;
    double waterDensity = 1000.0;       // [kg/m^3]
    Ogre::ManualObject* line = nullptr; // owned by the scene
    FiniteDrawGuard drawGuard;          // skips the frames that Ogre could not take
};
