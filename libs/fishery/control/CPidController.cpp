/*
 * Turns the difference of two input signals into a control output that stays constant through an
 * integration step. StateUpdate steps the core and stores the result in out; GetOut hands out that
 * stored value without computing anything, so reading the port has no side effects.
 */
#include "control/CPidController.h"

#include "ISignalPort.h"

#include <limits>

CPidController::CPidController(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    const double big = std::numeric_limits<double>::max();
    double initOutput, kp, ki, kd, minOut, maxOut, maxDerivative, maxIntegral;
    creator->GetDoubleDefault("InitOutput", &initOutput, 0.0);
    creator->GetDoubleDefault("ProportionalGain", &kp, 1.0);
    creator->GetDoubleDefault("IntegratorGain", &ki, 0.0);
    creator->GetDoubleDefault("DerivativeGain", &kd, 0.0);
    creator->GetDoubleDefault("MinOut", &minOut, -big);
    creator->GetDoubleDefault("MaxOut", &maxOut, big);
    creator->GetDoubleDefault("MaxDerivativePart", &maxDerivative, big);
    creator->GetDoubleDefault("MaxIntegratorPart", &maxIntegral, big);
    core.Init(initOutput, kp, ki, kd, minOut, maxOut, maxDerivative, maxIntegral);
    // Reads that come before the first StateUpdate get the initial output.
    out = initOutput;
    creator->RegisterInputPort("Measurement", 1, &measurement);
    creator->RegisterInputPort("Reference", 1, &reference);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&CPidController::GetOut));
}

void CPidController::StateUpdate(double T, const double* X, IStateUpdater*) {
    const double e = measurement->GetValues(T, X)[0] - reference->GetValues(T, X)[0];
    // T is passed as a time, so the core derives the step length from its own record of the
    // previous step.
    out = core.Step(e, T, false);
}

const double* CPidController::GetOut(double, const double*) {
    return &out;
}
