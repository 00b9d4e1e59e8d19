/*
 * Turns an error signal into a controller output by integrating a PID rate. OdeFcn sets the rates
 * of the three states from the error. Out and StateUpdate both read the output state through
 * Limited, which scales, ramps and limits it against the reference that StateUpdate moves on at
 * each step.
 */
#include "VirtualPID.h"

#include "ISignalPort.h"

#include <cmath>

VirtualPID::VirtualPID(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    pid.Read(creator, PidLaw::Tau::RateFactor);
    creator->GetDoubleDefault("InitialTime", &initialTime, 60.0);
    creator->GetDoubleDefault("OutSaturation", &outSaturation, 1e8);
    creator->GetDoubleDefault("OutRatio", &outRatio, 1.0);
    creator->GetDoubleDefault("OutDeltaSaturation", &deltaSaturation, 1e8);
    creator->RegisterInputPort("InError", 1, &error);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&VirtualPID::Out));
    const double zero = 0.0;
    outIndex = creator->RegisterState("adOut", 1, &zero);
    integralIndex = creator->RegisterState("adIntegral", 1, &zero);
    filterIndex = creator->RegisterState("adDerivate", 1, &zero);
}

void VirtualPID::OdeFcn(double T, const double* X, double* dXdT, bool) {
    double e = error->GetValues(T, X)[0];
    if (outSaturation < 1e-8)
        e = 0.0;
    double dI, dD;
    const double u = pid.Evaluate(e, X[integralIndex], X[filterIndex], dI, dD);
    const double O = X[outIndex];
    dXdT[filterIndex] = dD;
    dXdT[integralIndex] = dI;
    // The state is held while the rate points further out: with a limit of 5 and O = 5.01, u = 0.3
    // gives 0, but u = -0.3 still brings it back.
    dXdT[outIndex] = ((O > outSaturation && u > 0.0) || (O < -outSaturation && u < 0.0)) ? 0.0 : u;
}

double VirtualPID::Limited(double T, const double* X) const {
    const double y = outRatio * X[outIndex] * StartupRamp(T, initialTime);
    // The change is limited per step, not per second.
    const double delta = y - reference;
    if (std::fabs(delta) > deltaSaturation)
        return reference + (delta > 0 ? deltaSaturation : -deltaSaturation);
    return y;
}

void VirtualPID::StateUpdate(double T, const double* X, IStateUpdater*) {
    // The older value must be saved first, because Limited measures from it: from rest, with a
    // limit of 2 and y at 10, successive step starts give 2, 4 and 6.
    reference = stepStart;
    stepStart = Limited(T, X);
}

const double* VirtualPID::Out(double T, const double* X) {
    output = Limited(T, X);
    return &output;
}
