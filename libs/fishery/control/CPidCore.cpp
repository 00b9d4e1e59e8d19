/*
 * Computes one clamped PID output per call from the error and the elapsed time, carrying the
 * integral and the last error over to the next call.
 */
#include "control/CPidCore.h"

#include <cmath>

void CPidCore::Init(double initialOutput_, double Kp_, double Ki_, double Kd_, double minOut_,
                    double maxOut_, double maxDerivativePart_, double maxIntegralPart_) {
    initialOutput = initialOutput_;
    Kp = Kp_;
    Ki = Ki_;
    Kd = Kd_;
    minOut = minOut_;
    maxOut = maxOut_;
    maxDerivativePart = maxDerivativePart_;
    maxIntegralPart = maxIntegralPart_;
    output = initialOutput;
    // The integral starts at the initial output, so a zero error holds that output within the
    // limits.
    integralPart = initialOutput;
    firstStep = true;
}

double CPidCore::Step(double e, double x, bool isStepLength) {
    previousOutput = output;
    previousError = error;
    const double dt = isStepLength ? x : time.Delta(x, true);
    error = e;
    if (firstStep) {
        firstStep = false;
        time.Set(x);
        return output;
    }
    double rate = (e - previousError) / dt;
    // An unchanged error over a zero step is 0/0.
    if (std::isnan(rate))
        rate = 0.0;
    const double D = ClampValue(-Kd * rate, -maxDerivativePart, maxDerivativePart);
    // With Ki 0.5, e = 2 and dt = 0.1 the integral falls by 0.1.
    double I = ClampValue(integralPart - e * Ki * dt, -maxIntegralPart, maxIntegralPart);
    if (std::isnan(I))
        I = 0.0;
    integralPart = I;
    output = ClampValue(I - Kp * e + D, minOut, maxOut);
    return output;
}
