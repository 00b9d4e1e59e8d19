/*
 * Moves a point A along the line from B so that a tension follows its target. OdeFcn turns the
 * tension error into the rate of a length state, and UpdateShift turns that state into a shift of
 * A. The four output methods run the shared computation before they hand out its results. The two
 * paths meet in the length state: the start-up ramp acts on the shift, not on the integration.
 */
#include "VirtualSpring.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"

#include <cmath>

VirtualSpring::VirtualSpring(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    pid.Read(creator, PidLaw::Tau::RateFactor);
    creator->GetDoubleArray("InitialPosA", adPosA, 3, nullptr);
    creator->GetDoubleDefault("InitialTime", &initialTime, 60.0);
    creator->GetDoubleDefault("LengthSaturation", &lengthSaturation, 1e8);
    creator->GetDoubleDefault("ErrorSaturation", &errorSaturation, 1e8);
    creator->RegisterInputPort("PositionA", 3, &positionA);
    creator->RegisterInputPort("PositionB", 3, &positionB);
    creator->RegisterInputPort("TargetTension", 1, &targetTension);
    creator->RegisterInputPort("ActualTension", 1, &actualTension);
    creator->RegisterOutputPort("adPosA", 3, AsOutputFn(&VirtualSpring::AdjustedPositionA));
    creator->RegisterOutputPort("adDeltaPosA", 3, AsOutputFn(&VirtualSpring::ShiftOfA));
    creator->RegisterOutputPort("adDelta", 1, AsOutputFn(&VirtualSpring::RelativeShift));
    creator->RegisterOutputPort("adDeltaLen", 1, AsOutputFn(&VirtualSpring::ShiftLength));
    creator->RegisterCommonComputation(AsCommonFn(&VirtualSpring::UpdateShift), &shiftComputation);
    creator->GetDoubleDefault("InitialLength", &initialLength, 1e8);
    // The relative shift is taken of it.
    RequirePositive(*creator, "InitialLength", initialLength);
    creator->GetBoolDefault("NoCompress", &noCompress, false);
    // The guard ports exist only with this flag, so OdeFcn must test it before it reads them.
    if (noCompress) {
        creator->RegisterInputPort("InAdPosA", 3, &guardA);
        creator->RegisterInputPort("InAdPosB", 3, &guardB);
    }
    const double zero = 0.0;
    lengthIndex = creator->RegisterState("adLength", 1, &zero);
    integralIndex = creator->RegisterState("adIntegral", 1, &zero);
    filterIndex = creator->RegisterState("m_adDerivate", 1, &zero);
    creator->GetDoubleDefault("MinimumTension", &minimumTension, 0.0);
}

void VirtualSpring::OdeFcn(double T, const double* X, double* dXdT, bool) {
    lastTarget = targetTension->GetValues(T, X)[0];
    lastActual = actualTension->GetValues(T, X)[0];
    // A target at or below the minimum is replaced by the actual tension, which makes the error
    // exactly zero: with a minimum of 100, a target of 80 neither lengthens nor shortens the line.
    const double target = minimumTension >= lastTarget ? lastActual : lastTarget;
    double e = target - lastActual;
    if (lengthSaturation < 1e-8)
        e = 0.0;
    // The error is cut before the PID law sees it, so the integral and the filter are driven by
    // the limited value too.
    if (std::fabs(e) > errorSaturation)
        e = e > 0 ? errorSaturation : -errorSaturation;
    double dI, dD;
    const double u = pid.Evaluate(e, X[integralIndex], X[filterIndex], dI, dD);
    const double L = X[lengthIndex];
    // The rate is dropped only in the direction that leads further out: with Ls = 10, growth stops
    // above 5 and shortening below -15, while the opposite direction stays free.
    double dL = u;
    // The line may grow by half the saturation length and shrink by one and a half.
    if ((L > 0.5 * lengthSaturation && u > 0.0) || (L < -1.5 * lengthSaturation && u < 0.0))
        dL = 0.0;
    // Lengthening is never blocked here: with an initial length of 50, a guard distance of 49
    // stops a negative rate, but a positive one passes.
    if (noCompress && u < 0.0) {
        const double* a = guardA->GetValues(T, X);
        const double* b = guardB->GetValues(T, X);
        const double distance =
            std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                      (a[2] - b[2]) * (a[2] - b[2]));
        if (initialLength > distance)
            dL = 0.0;
    }
    // The filter and the integral keep their own rates even when the length is held.
    dXdT[filterIndex] = dD;
    dXdT[integralIndex] = dI;
    dXdT[lengthIndex] = dL;
}

void VirtualSpring::UpdateShift(double T, const double* X) {
    const double L = X[lengthIndex];
    const double* A = positionA->GetValues(T, X);
    const double* B = positionB->GetValues(T, X);
    double n[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // When A and B coincide there is no direction, so the zero vector leaves A where it is instead
    // of dividing by zero.
    for (double& c : n)
        c = length > 0.0 ? c / length : 0.0;
    // For A = (3, 0, 4), B at the origin, L = 2 and the ramp complete, n is (0.6, 0, 0.8), the
    // shift (1.2, 0, 1.6) and the moved A (4.2, 0, 5.6).
    const double shift = StartupRamp(T, initialTime) * L;
    for (int k = 0; k < 3; ++k) {
        shiftA[k] = n[k] * shift;
        adPosA[k] = A[k] + shiftA[k];
    }
    shiftLength = shift;
    relativeShift = shift / initialLength;
}

// Starts with A unshifted, which agrees with the length state's initial value of zero and replaces
// the position read from "InitialPosA".
void VirtualSpring::InitialConditionSetup(double T, const double* X0, double*, ISimObjectCreator*) {
    const double* A = positionA->GetValues(T, X0);
    for (int k = 0; k < 3; ++k) {
        adPosA[k] = A[k];
        shiftA[k] = 0.0;
    }
}

const double* VirtualSpring::AdjustedPositionA(double T, const double* X) {
    // This must come before the return: the pointer leads to a member that UpdateShift fills.
    shiftComputation->Compute(T, X);
    return adPosA;
}

const double* VirtualSpring::ShiftOfA(double T, const double* X) {
    shiftComputation->Compute(T, X);
    return shiftA;
}

const double* VirtualSpring::RelativeShift(double T, const double* X) {
    shiftComputation->Compute(T, X);
    return &relativeShift;
}

const double* VirtualSpring::ShiftLength(double T, const double* X) {
    shiftComputation->Compute(T, X);
    return &shiftLength;
}
