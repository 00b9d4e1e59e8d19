/*
 * Blends an element's elastic tension with an adapted mean tension. Resize sets the length, the
 * masses and the blend factor; AddAxialForce applies the blended tension and leaves its strain in
 * eps; AdaptationStep turns that strain into the mean tension of later force computations.
 */
#include "cables/CCableElDynStiff.h"

#include "NumericHelpers.h"
#include "math/FisheryMath.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kTwoPiSquared = 19.739208802178716;

} // namespace

bool CCableElDynStiff::Init() {
    const bool valid = CCableElBasics::Init();
    const double big = std::numeric_limits<double>::max();
    // The mean tension starts at the given one and follows the elastic tension.
    core.Init(MeanTension, 0.0, 0.1, 0.0, -big, big, big, big);
    // Forced, since L is already the element's length and an unforced Resize would skip beta and
    // the masses.
    ChangeLength(L, MaxStepLength, true);
    if (AdaptationPeriod != 0.0)
        AdaptationStep(0.0);
    return valid && MeanTension >= 0 && StepSafetyFactor > 0 && AdaptationPeriod >= 0 &&
           MaxStepLength > 0;
}

void CCableElDynStiff::ChangeLength(double x, double dt, bool force) {
    Resize(x, force);
    Adapt(dt);
}

void CCableElDynStiff::Adapt(double dt) {
    if (AdaptationPeriod != 0.0)
        AdaptationStep(dt);
}

void CCableElDynStiff::Resize(double x, bool force) {
    if (x != L || std::isnan(x) || force) {
        L = fishery::MaxDouble(x, minLength);
        UpdateMasses();
        // With L = 1 m, densities summing to 2125 kg/m^3, a step of 0.01 s and E = 1e9, beta is
        // 41946 / 1e5, about 0.42; long elements reach the cap of 1.
        beta = fishery::MinDouble(1.0, kTwoPiSquared * L * L * (fluidDensity + density) /
                                           (MaxStepLength * MaxStepLength * E));
        mA = massPerLengthA * L;
        mB = massPerLengthB * L;
        wA = weightPerLengthA * L;
        wB = weightPerLengthB * L;
    }
}

void CCableElDynStiff::AdaptationStep(double dt) {
    const double h = fishery::MaxDouble(1e-5, dt);
    double Te = eps > 0.0 ? eps * EA : 0.0;
    Te = fishery::MinDouble(Te, MaxTension);
    // The core acts against its error: e = MeanTension - Te moves the mean towards Te.
    const double e = ClampValue(MeanTension - Te, -MaxTension / 10.0, MaxTension / 10.0);
    MeanTension = core.Step(e, h, true);
}

void CCableElDynStiff::AddAxialForce(double* FA, double* FB) {
    eps = (l - L) / L;
    if (std::isnan(eps))
        eps = 0.0;
    // The lower limit of 0 keeps the element from pushing when it is slack.
    const double T = ClampValue(
        beta * eps * EA + (1.0 - beta) * MeanTension + std::sqrt(beta) * s * cd, 0.0, MaxTension);
    for (int i = 0; i < 3; ++i) {
        FA[i] += T * t[i];
        FB[i] -= T * t[i];
    }
}
