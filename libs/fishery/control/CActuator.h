#pragma once

#include "SimObject.h"

class ISignalPort;

// A length actuator (winch, hydraulic cylinder): the length "State" [m] follows the speed
// reference "SpeedRef" [m/s] within the speed and length limits and stalls when the load
// "Force" [N] lies outside the force range for the direction of motion. "Power" is
// speed * force [W], computed for the time and states of each read; "Energy" [J]
// integrates only the power the actuator delivers.
class CActuator : public SimObject {
public:
    CActuator(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    const double* GetLength(double T, const double* X);
    const double* GetPower(double T, const double* X);
    const double* GetEnergy(double T, const double* X);

private:
    // The speed of the length [m/s] and the power [W] for (T, X).
    double Speed(double T, const double* X, double& powerOut) const;

    double MinForce;  // [N]
    double MaxForce;  // [N]
    double MinSpeed;  // [m/s]
    double MaxSpeed;  // [m/s]
    double MinLength; // [m]
    double MaxLength; // [m]
    double InitialLength;
    double power = 0.0; // of the latest read of "Power" [W]
    int lengthIndex;
    int energyIndex;
    ISignalPort* speedRef = nullptr;
    ISignalPort* force = nullptr;
};
