#pragma once

#include "cables/CCableElBasics.h"
#include "control/CPidCore.h"

// The cable element an internal cable uses. An element whose axial oscillation is too
// fast for the integration step (period 2 pi L sqrt(rho / E) against MaxStepLength)
// blends its elastic tension, by beta = min(1, 2 pi^2 L^2 (rhow + rho) / (h^2 E)), with an
// adapted mean tension: T = beta eps EA + (1 - beta) MeanTension + sqrt(beta) s cd. With
// "AdaptationPeriod" set, the mean tension steps towards the elastic tension through a PID
// core (integral gain 0.1 1/s): at each length change of ChangeLength, and once per accepted
// step through Adapt for an element that Resize alone gives its lengths.
// The operations keep the slot order of the element kinds, without a destructor slot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CCableElDynStiff : public CCableElBasics {
public:
    bool Init() override;
    void AddAxialForce(double* FA, double* FB) override;
    virtual void ChangeLength(double x, double dt, bool force);
    // The length x without adapting the mean tension.
    void Resize(double x, bool force);
    // One adaptation step of dt [s], with the strain of the latest force computation.
    void Adapt(double dt);

    double MaxStepLength = 0.0; // [s]
    double StepSafetyFactor = 0.0;
    double MeanTension = 0.0; // [N]
    double AdaptationPeriod = 0.0;
    double beta = 1.0;
    double eps = 0.0; // last strain

private:
    void AdaptationStep(double dt);

    CPidCore core;
};
#pragma GCC diagnostic pop
