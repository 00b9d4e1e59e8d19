/*
 * Integrates a length that follows a speed reference, and the energy spent on it, as two states of
 * the simulation. Speed reads the load and the reference for the given time and states and decides
 * whether the motion is allowed; OdeFcn and GetPower both go through it, so derivative and
 * reported power agree. Length and energy are read straight from the state vector.
 */
#include "control/CActuator.h"

#include "ISignalPort.h"
#include "NumericHelpers.h"

#include <algorithm>
#include <limits>

CActuator::CActuator(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    const double big = std::numeric_limits<double>::max();
    creator->GetDoubleDefault("MinForce", &MinForce, -big);
    creator->GetDoubleDefault("MaxForce", &MaxForce, big);
    creator->GetDoubleDefault("MinSpeed", &MinSpeed, -big);
    creator->GetDoubleDefault("MaxSpeed", &MaxSpeed, big);
    creator->GetDoubleDefault("MinLength", &MinLength, 0.0);
    creator->GetDoubleDefault("MaxLength", &MaxLength, big);
    creator->GetDoubleDefault("InitialLength", &InitialLength, 1.0);
    creator->RegisterInputPort("SpeedRef", 1, &speedRef);
    creator->RegisterInputPort("Force", 1, &force);
    creator->RegisterOutputPort("Length", 1, AsOutputFn(&CActuator::GetLength));
    creator->RegisterOutputPort("Power", 1, AsOutputFn(&CActuator::GetPower));
    creator->RegisterOutputPort("Energy", 1, AsOutputFn(&CActuator::GetEnergy));
    lengthIndex = creator->RegisterState("State", 1, &InitialLength);
    const double noEnergy = 0.0;
    energyIndex = creator->RegisterState("Energy", 1, &noEnergy);
}

double CActuator::Speed(double T, const double* X, double& powerOut) const {
    const double F = force->GetValues(T, X)[0];
    double s = speedRef->GetValues(T, X)[0];
    const double L = X[lengthIndex];
    // Extending needs a load above the lower force limit and room to grow; shortening a
    // load below the upper limit and room to shrink.
    if (s > 0.0) {
        // Written as a negated condition so that a NaN load also stalls the motion. With MaxLength
        // 10 and L = 10 the test fails and extension stops.
        if (!(F > MinForce && MaxLength > L))
            s = 0.0;
    } else if (!(F < MaxForce && L > MinLength)) {
        s = 0.0;
    }
    const double speed = ClampValue(s, MinSpeed, MaxSpeed);
    powerOut = speed * F;
    return speed;
}

void CActuator::OdeFcn(double T, const double* X, double* dXdT, bool) {
    // Speed fills this with the signed power. Braking does not give energy back: -0.5 m/s against
    // 200 N is -100 W, which adds nothing to the energy state.
    double delivered;
    dXdT[lengthIndex] = Speed(T, X, delivered);
    dXdT[energyIndex] = std::max(delivered, 0.0);
}

const double* CActuator::GetLength(double, const double* X) {
    return X + lengthIndex;
}

const double* CActuator::GetPower(double T, const double* X) {
    Speed(T, X, power);
    return &power;
}

const double* CActuator::GetEnergy(double, const double* X) {
    return X + energyIndex;
}
