/*
 * Loads the law's gains from the object's parameters and settles the derivative constant into the
 * single rate factor that Evaluate multiplies by.
 */
#include "PidLaw.h"

#include "ISimObjectCreator.h"
#include "ParameterChecks.h"

void PidLaw::Read(ISimObjectCreator* creator, Tau meaning) {
    creator->GetDouble("ProportionalGain", &Kp);
    creator->GetDouble("IntegralGain", &Ki);
    creator->GetDouble("IntegralSaturation", &S);
    creator->GetDouble("DerivativeGain", &Kd);
    double tau = 0;
    creator->GetDouble("DerivativeTimeConstant", &tau);
    if (meaning == Tau::RateFactor) {
        rate = tau;
        return;
    }
    // tau is a divisor here: 0 would make the rate infinite, while 0.5 s gives 2 per second.
    RequirePositive(*creator, "DerivativeTimeConstant", tau);
    rate = 1.0 / tau;
}
