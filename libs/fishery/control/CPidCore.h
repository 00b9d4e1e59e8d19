#pragma once

#include "NumericHelpers.h"

// A discrete PID law stepped with an error e = measurement - reference. It acts against a
// positive error: output = I - Kp e + D with I the running sum of -Ki e dt and
// D = -Kd de/dt, each part and the sum clamped to its limits. The first step returns the
// initial output and only records the time. It is not the continuous PidLaw of the virtual
// controllers: the gear blocks step it once per accepted step, with clamped parts in place
// of the conditional integral and a raw difference of the error in place of its filter.
class CPidCore {
public:
    void Init(double initialOutput, double Kp, double Ki, double Kd, double minOut, double maxOut,
              double maxDerivativePart, double maxIntegralPart);
    // x is the time of the step, or the step length itself when isStepLength is set.
    double Step(double e, double x, bool isStepLength);

    double Output() const { return output; }
    double PreviousOutput() const { return previousOutput; }
    double IntegralPart() const { return integralPart; }

private:
    double previousOutput = 0.0;
    double output = 0.0;
    double previousError = 0.0;
    double error = 0.0;
    double initialOutput = 0.0;
    double integralPart = 0.0;
    double minOut = 0.0;
    double maxOut = 0.0;
    double maxDerivativePart = 0.0;
    double maxIntegralPart = 0.0;
    double Kp = 0.0;
    double Ki = 0.0;
    double Kd = 0.0;
    bool firstStep = true;
    DeltaTracker time; // of the previous step [s]
};
