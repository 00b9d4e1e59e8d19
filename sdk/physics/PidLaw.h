#pragma once

class ISimObjectCreator;

// The PID law of the virtual controllers: an integral I that stops growing beyond ±S in the
// direction of the error, and a filtered error D that moves towards e at the rate factor.
// The rate factor is τ itself for the virtual PID and spring, and 1/τ for the virtual
// current, whose "DerivativeTimeConstant" is a time constant.
struct PidLaw {
    enum class Tau { RateFactor, TimeConstant };

    // Reads "ProportionalGain", "IntegralGain", "IntegralSaturation", "DerivativeGain" and
    // "DerivativeTimeConstant", all required, in that order.
    void Read(ISimObjectCreator* creator, Tau meaning);

    // The rates of I and D for error e, and the law's value Ki·I + Kp·e + Kd·dD/dt.
    double Evaluate(double e, double I, double D, double& dI, double& dD) const {
        dD = (e - D) * rate;
        // At exactly ±S the integral still follows the error.
        dI = ((I > S && e > 0.0) || (I < -S && e < 0.0)) ? 0.0 : e;
        return Ki * I + Kp * e + Kd * dD;
    }

    double Kp = 0;   // proportional gain
    double Ki = 0;   // integral gain
    double S = 0;    // bound on the integral state
    double Kd = 0;   // derivative gain
    double rate = 0; // rate factor of the filtered error [1/s]
};

// The start-up ramp of the virtual controllers: T / initialTime up to initialTime, then 1.
// An initial time of 0 or less has no ramp.
inline double StartupRamp(double T, double initialTime) {
    return (initialTime > 0.0 && T <= initialTime) ? T / initialTime : 1.0;
}
