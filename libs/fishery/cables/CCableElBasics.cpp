/*
 * Computes the end forces and lumped masses of one straight cable element. Init checks the values
 * and derives the constants, and SetLength may then change the length between evaluations.
 * ComputeForces first refreshes the geometry, which also updates masses, weights and drag factors
 * when the submerged share changes, and then adds tension, weight and drag to the caller's sums.
 */
#include "cables/CCableElBasics.h"

#include "NumericHelpers.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"
#include "math/FisheryMath.h"

#include <cmath>

namespace {

constexpr double kQuarterPi = kPi / 4;
constexpr double kQuarterPiG = kQuarterPi * kGravity;
constexpr double kVelocityLimit = 10000.0; // [m/s]

// Shortens v to the limit without turning it and reports the length after limiting: 20000 m/s
// becomes 10000 m/s.
void LimitLength(double* v, double limit, double* magnitude) {
    const double n = Norm(v, 3);
    if (n > limit)
        ScaleArray(v, limit / n, 3);
    if (magnitude != nullptr)
        *magnitude = n > limit ? limit : n;
}

} // namespace

CCableElBasics::CCableElBasics() = default;

// Both factors are per metre of element and already halved for one end, so ComputeForces applies
// them in full at A and at B.
void CCableElBasics::SetDragFactors() {
    kt = fluidDensity * kQuarterPi * D * Ct;
    kn = fluidDensity * 0.25 * D * Cn;
}

void CCableElBasics::ResetFluidDensity() {
    fluidDensity = kSeaWaterDensity;
    kt = 805.0331174823845 * D * Ct;
    kn = 256.25 * D * Cn;
}

void CCableElBasics::UpdateMasses() {
    // Body mass and added mass; weight less buoyancy.
    const double M = kQuarterPi * D * D * L * (density + fluidDensity);
    mA = mB = 0.5 * M + 0.5 * W / kGravity;
    const double G = kQuarterPiG * D * D * L * (density - fluidDensity);
    wA = wB = 0.5 * W + 0.5 * G;
    // SetLength scales masses and weights from these values, so they must be refreshed whenever
    // the density changes.
    massPerLengthA = mA / L;
    massPerLengthB = mB / L;
    weightPerLengthA = wA / L;
    weightPerLengthB = wB / L;
}

bool CCableElBasics::Init() {
    // Checked before anything is derived, because UpdateMasses divides by L. A NaN fails its
    // comparison and so is refused too.
    const bool valid = index != -1 && density > 0 && MaxTension >= 0 && minLength > 0 && E > 0 &&
                       D > 0 && !name.empty() && L > 0 && W > -1e10 && W < 1e10 && Ct > 0 && Cn > 0;
    if (!valid)
        return false;
    UpdateMasses();
    A = kQuarterPi * D * D;
    EA = A * E;
    cd = std::sqrt(E * density) * (-2.0 * DampingRatio * A);
    tubeRadius = D * DrawScale;
    SetDragFactors();
    return true;
}

void CCableElBasics::SetLength(double x) {
    // The lower bound keeps L above zero, as the strain divides by it: with minLength 0.5, a
    // command of 0.2 gives 0.5 m.
    L = fishery::MaxDouble(x, minLength);
    mA = massPerLengthA * L;
    mB = massPerLengthB * L;
    wA = weightPerLengthA * L;
    wB = weightPerLengthB * L;
}

void CCableElBasics::RenderInit(Ogre::Root*) {}

void CCableElBasics::RenderUpdate(const double*, const double*) {}

void CCableElBasics::UpdateGeometry(const double* posA, const double* velA, const double* posB,
                                    const double* velB, const double* current, double fluidRho) {
    // The submerged share of an element crossing the surface, by the depths of its ends.
    const double zA = posA[2], zB = posB[2];
    double rho = 0.0;
    if (zA >= 0.0 && zB >= 0.0) {
        rho = fluidRho;
    } else if (zA <= 0.0 && zB <= 0.0) {
        rho = 0.0;
    } else {
        // zs is the depth of the end under water and za that of the end above it, which is
        // negative. Depths 3 and -1 give 3 / 4 of the fluid density.
        const double zs = zA > 0.0 ? zA : zB;
        const double za = zA > 0.0 ? zB : zA;
        rho = fluidRho * zs / (zs - za);
    }
    if (rho != fluidDensity || std::isnan(rho) || std::isnan(fluidDensity)) {
        fluidDensity = rho;
        SetDragFactors();
        UpdateMasses();
    }
    // The lower bound keeps the length positive even when both ends coincide.
    l = ClampValue(fishery::UnitDirection(posA, posB, t), 0.001, 10000.0);
    s = ClampValue(fishery::PlaneDistance(velA, velB, t), -100.0, 100.0);
    for (int i = 0; i < 3; ++i)
        vr[i] = 0.5 * (velA[i] + velB[i]) - current[i];
    if (fishery::FindNaN(vr, 3) >= 0)
        vr[0] = vr[1] = vr[2] = 0.0;
    LimitLength(vr, kVelocityLimit, nullptr);
    u = DotProduct3(t, vr);
    ScaledCopy(t, u, vt, 3);
    for (int i = 0; i < 3; ++i) {
        vnA[i] = velA[i] - current[i] - vt[i];
        vnB[i] = velB[i] - current[i] - vt[i];
    }
    LimitLength(vnA, kVelocityLimit, &vnAMagnitude);
    LimitLength(vnB, kVelocityLimit, &vnBMagnitude);
}

void CCableElBasics::ComputeForces(const double* posA, const double* velA, const double* posB,
                                   const double* velB, const double* current, double fluidRho,
                                   double* FA, double* FB) {
    UpdateGeometry(posA, velA, posB, velB, current, fluidRho);
    AddAxialForce(FA, FB);
    FA[2] += wA;
    FB[2] += wB;
    const double b = std::fabs(u) * L * kt;
    for (int i = 0; i < 3; ++i) {
        FA[i] -= b * vt[i] + L * kn * vnAMagnitude * vnA[i];
        FB[i] -= b * vt[i] + L * kn * vnBMagnitude * vnB[i];
    }
}

void CCableElBasics::AddAxialForce(double* FA, double* FB) {
    double strain = (l - L) / L;
    if (std::isnan(strain))
        strain = 0.0;
    // A slack element carries no compression.
    double Te = strain > 0.0 ? strain * EA : 0.0;
    // The elastic part is capped first, so that damping can still lower the tension of an element
    // at its maximum.
    Te = fishery::MinDouble(Te, MaxTension);
    // cd is negative, so approaching ends reduce the tension. With Te = 1000 N and cd = -300, s =
    // 2 gives 400 N, while s = 4 would give -200 N and is held at zero, so damping never makes the
    // element push.
    const double T = ClampValue(Te + s * cd, 0.0, MaxTension);
    for (int i = 0; i < 3; ++i) {
        FA[i] += T * t[i];
        FB[i] -= T * t[i];
    }
}
