#pragma once

#include "CableSegment.h"
#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>
#include <vector>

class CEnvironment;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class ManualObject;
class SceneNode;
} // namespace Ogre

// A sphere hanging from a moving suspension point on an elastic lumped-mass cable in the
// sea environment "CSeaEnvironment": N internal points (point 0 the suspension, N + 1 the
// ball's centre) joined by tension-only, critically damped springs, each point carrying its
// share of the cable's weight less buoyancy and the drag of its motion through the water at
// its segments' midpoints; the ball feels gravity, buoyancy, the cable and its quadratic
// drag at its centre, but no added mass. Water of 1000 kg/m^3, Cd 0.5, Cn 1.1, Ct 0.1,
// fixed; global frame, z down. States: "Position<p>", "Velocity<p>" for p = 1 ... N, then
// "BallPosition" and "BallVelocity".
class CablePendulum : public SimObject {
public:
    CablePendulum(std::string name_, ISimObjectCreator* creator);
    ~CablePendulum() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // A ball left unset starts at rest at the origin; a cable left unset starts on the
    // catenary from the suspension to the ball, in a later pass when the ball was unset too.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetBallPosition(double T, const double* X);
    const double* GetBallVelocity(double T, const double* X);
    const double* GetMidpointPosition(double T, const double* X);

private:
    // Ball copies, the cable's force on the ball, the middle of the cable.
    void Common(double T, const double* X);
    void AddSegment(int i, int j, double T, const double* X, bool withDamper, double* f);
    const double* PointPosition(int i, double T, const double* X);
    const double* PointVelocity(int i, double T, const double* X);

    ICommonComputation* computation = nullptr;
    ISignalPort* SuspensionPos = nullptr;
    ISignalPort* SuspensionVel = nullptr;
    CEnvironment* environment = nullptr;           // borrowed
    std::vector<int> positionIndex, velocityIndex; // entry p - 1 for point p
    int ballPositionIndex, ballVelocityIndex;
    int N;
    double midpoint[3] = {0, 0, 0}, ballPosition[3] = {0, 0, 0}, ballVelocity[3] = {0, 0, 0};
    double cableForce[3] = {0, 0, 0}; // on the ball [N]
    double ballMass;                  // [kg]
    double R;                         // ball radius [m]
    double Cd = 0.5;
    double waterDensity = 1000.0;      // [kg/m^3]
    double ballDensity;                // [kg/m^3]
    cablesegment::LineConstants cable; // point mass, rest length, stiffness, damping, weight
    double Cn = 1.1, Ct = 0.1;
    double M;                            // cable mass [kg]
    Ogre::ManualObject* line = nullptr;  // owned by the scene
    Ogre::SceneNode* ballNode = nullptr; // owned by the scene
    std::string material = "Simple/White";
    std::string mesh = "kvSphere.mesh";
    double displayScale = 1.0;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
