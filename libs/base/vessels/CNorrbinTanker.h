#pragma once

#include "FiniteDrawGuard.h"
#include "NorrbinData.h"
#include "PhysicalConstants.h"
#include "SimObject.h"

#include <string>

class CEnvironment;
class ISignalPort;
namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

// A large tanker manoeuvring in the horizontal plane under its rudder and propeller in
// Norrbin's non-linear model with shallow-water terms, for one of nine built-in ships.
// States, earth frame (z down): "Position" [m], "Velocity" [m/s], "Rotation" (roll, pitch,
// heading [rad]; only the heading enters), "Omega" [rad/s] (only the yaw rate enters),
// "EngineRPM" (shaft speed) and "RudderAngle" [rad]; all must come from the model's initial
// conditions. The rudder follows its command, clamped to +-60 degrees, with a 60 s lag.
// The velocity states' rates carry the turn of the ship's frame, so that the velocity turns
// with the ship.
//
// "Force" (only x and y act) and "Torque" (only z acts) enter divided by rho g V and by
// rho g V L (V the displaced volume): a value F on "Force" accelerates the ship by
// F / (rho g V) m/s^2, so the port takes forces in units of g newtons (9.81 per newton).
//
// With a sea environment the depth, the water density and the current come from it at the
// ship's position; a density not above 0 (the deep-sea environment answers 0 at z <= 0) keeps
// the last one, 1025 kg/m^3 at first, and a ship at z <= 0 there gets no current either.
// Without an environment the ship sails in 100 km of still water of 1025 kg/m^3.
class CNorrbinTanker : public SimObject {
public:
    CNorrbinTanker(std::string name_, ISimObjectCreator* creator);
    ~CNorrbinTanker() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    // Shows the ship from the scene file "Scene" under the node "<name>FollowNode".
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* GetPosition(double T, const double* X);
    virtual const double* GetVelocity(double T, const double* X);
    virtual const double* GetRotation(double T, const double* X);
    virtual const double* GetOmega(double T, const double* X);

    const NorrbinCoefficients& Coefficients() const { return ship; }
    int DataSet() const { return dataSet; }
    int RudderSize() const { return rudderSize; }

private:
    ISignalPort* Force = nullptr;
    ISignalPort* Torque = nullptr;
    ISignalPort* Engine = nullptr;
    ISignalPort* Rudder = nullptr;
    int dataSet = 8;    // "bernica"
    int rudderSize = 1; // medium
    int positionIndex, velocityIndex, rotationIndex, omegaIndex, rpmIndex, rudderIndex;
    CEnvironment* environment = nullptr; // borrowed; null without one
    double rho = kSeaWaterDensity;       // water density [kg/m^3]
    NorrbinCoefficients ship;
    Ogre::SceneManager* sceneMgr = nullptr; // borrowed
    Ogre::SceneNode* followNode = nullptr;  // owned by the scene
    FiniteDrawGuard drawGuard;              // skips the frames that Ogre could not take
};
