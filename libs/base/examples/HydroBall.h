#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>

class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

// A new child of the scene's root node at the origin carrying an entity of the mesh in the
// material, scaled by scale in all three axes: the ball of the examples.
Ogre::SceneNode* SphereNode(Ogre::SceneManager* scene, const std::string& mesh,
                            const std::string& material, double scale);

// The mass of a solid ball of radius R [m] and density rho [kg/m^3].
double BallMass(double R, double rho);

// The acceleration a [m/s^2] of a solid ball of mass m [kg], radius R [m] and density rho
// [kg/m^3] under the force F [N], gravity less the buoyancy of water of density rhoW and the
// quadratic drag 1/2 rhoW Cd pi R^2 |r| r of the water's velocity relative to the ball,
// r = water - v [m/s]; global frame, z down, no added mass.
void BallAcceleration(const double* water, const double* v, const double* F, double m, double R,
                      double rho, double rhoW, double Cd, double* a);

// A solid sphere in water: gravity, buoyancy, quadratic drag against the current of the
// port "Current" and the force of the port "ExternForce" (global frame, z down). Water of
// 1000 kg/m^3 and a drag coefficient of 0.5, fixed. States "Position" [m], then "Velocity"
// [m/s]; the Kalman example keeps this order.
class HydroBall : public SimObject {
public:
    HydroBall(std::string name_, ISimObjectCreator* creator);
    ~HydroBall() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // Places a ball whose position is unset at the origin; only unset entries are written,
    // so a given velocity stays.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetPosition(double T, const double* X);
    const double* GetVelocity(double T, const double* X);

protected:
    void CopyStates(double T, const double* X);

    ICommonComputation* computation = nullptr;
    ISignalPort* ExternForce = nullptr;
    ISignalPort* Current = nullptr;
    int positionIndex, velocityIndex;
    double position[3] = {0.0, 0.0, 0.0}; // [m]
    double velocity[3] = {0.0, 0.0, 0.0}; // [m/s]
    double mass;                          // [kg]
    double radius;                        // [m]
    double dragCoefficient = 0.5;
    double waterDensity = 1000.0;    // [kg/m^3]
    double ballDensity;              // [kg/m^3]
    Ogre::SceneNode* node = nullptr; // owned by the scene
    std::string material = "Simple/White";
    std::string mesh = "kvSphere.mesh";
    double displayScale = 1.0;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
