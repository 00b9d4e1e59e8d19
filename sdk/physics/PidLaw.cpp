#include "PidLaw.h"

#include "ISimObjectCreator.h"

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
    if (!(tau > 0.0))
        creator->RaiseParameterError("DerivativeTimeConstant",
                                     "Must be a real number greater than zero.");
    rate = 1.0 / tau;
}
