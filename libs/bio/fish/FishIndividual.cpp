#include "FishIndividual.h"

#include "CEnvironment.h"
#include "FishContext.h"

#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

double Norm3(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

uint16_t FishIndividual::PackTrait(double value, double range) {
    // A draw outside the range is clamped to its ends rather than wrapped around.
    const double code = std::floor(value * (65535.0 / range));
    if (!(code > 0.0))
        return 0;
    return code >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(code);
}

double FishIndividual::Initialise(FishContext* context, std::mt19937& generator,
                                  const double initial[10]) {
    Context = context;
    const FishParameters& p = *context->Parameters;
    FeedingState = NotMotivated;
    LastSatiationCheckTime = 0.0f;
    CaptureTime = 0.0f;
    const auto uniform = [&generator](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(generator);
    };
    const auto normal = [&generator](double mean, double sd) {
        return std::normal_distribution<double>(mean, sd)(generator);
    };
    ManipulateTime =
        PackTrait(uniform(p.ManipulateTimeLow, p.ManipulateTimeHigh), kManipulateTimeRange);
    PrefTemperatureLow =
        PackTrait(uniform(p.PrefTemperatureLowMin, p.PrefTemperatureLowMax), kTemperatureRange);
    PrefTemperatureHigh =
        PackTrait(uniform(p.PrefTemperatureHighMin, p.PrefTemperatureHighMax), kTemperatureRange);
    CharVelocityFactor =
        PackTrait(normal(p.CharVelocityMeanFactor, p.CharVelocityVarFactor), kVelocityFactorRange);
    MaxSustVelocityFactor = PackTrait(
        normal(p.MaxSustVelocityMeanFactor, p.MaxSustVelocityVarFactor), kVelocityFactorRange);
    LoadStates(initial);
    for (int k = 0; k < 3; ++k)
        InitialEnergyStates[k] = initial[6 + k];
    BodyLength = std::cbrt(StructuralVolume) / (p.ShapeCoefficient * 100.0);
    return BodyLength;
}

void FishIndividual::LoadStates(const double* block) {
    for (int k = 0; k < 3; ++k) {
        Position[k] = block[k];
        Velocity[k] = block[3 + k];
    }
    GutContent = block[6];
    Reserve = block[7];
    StructuralVolume = block[8];
}

void FishIndividual::StoreStates(double out[9]) const {
    for (int k = 0; k < 3; ++k) {
        out[k] = Position[k];
        out[3 + k] = Velocity[k];
    }
    out[6] = GutContent;
    out[7] = Reserve;
    out[8] = StructuralVolume;
}

std::array<float, 3> FishIndividual::GetColour() const {
    uint32_t hash = 1023;
    if (!NearBoundary) {
        const uint64_t product = uint64_t{PrefTemperatureLow} * PrefTemperatureHigh *
                                 CharVelocityFactor * MaxSustVelocityFactor * ManipulateTime;
        hash = static_cast<uint32_t>(product >> 32) ^ static_cast<uint32_t>(product);
    }
    const float a = static_cast<float>(hash % 1024) / 1024.0f * 0.25f;
    const float b = static_cast<float>((hash >> 10) % 1024) / 1024.0f * 0.25f;
    const float c = static_cast<float>((hash >> 20) % 1024) / 1024.0f * 0.25f;
    if (InObstacleZone)
        return {1.0f, 0.0f, 0.0f};
    switch (FeedingState) {
    case NotMotivated:
        return {0.5f, 1.0f, 0.5f};
    case Waiting:
        return {a, b + 0.75f, c};
    case Searching:
        return {a + 0.75f, b + 0.75f, c};
    case Capturing:
        return {a + 0.75f, b + 0.375f, c + 0.375f};
    case Handling:
        return {a + 0.75f, b, c + 0.75f};
    default:
        return {a, b, c};
    }
}

double FishIndividual::UpdateBehaviour(int i, double t, const double* X, double* dX,
                                       std::mt19937& /*generator*/, std::vector<int>& captures,
                                       int& /*obstacleFlag*/) {
    FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;
    const FishCage& cage = context.Cage;

    // One Newton step of L^3 = V / c^3 from the stored length: the length follows the
    // slowly growing structure without a cube root per call.
    const double c3 = std::pow(p.ShapeCoefficient * 100.0, 3.0);
    BodyLength -= (BodyLength - StructuralVolume / (c3 * BodyLength * BodyLength)) / 3.0;

    // The water at the fish: still without a sea environment.
    double fluid[3] = {0.0, 0.0, 0.0}, current[3] = {0.0, 0.0, 0.0}, wave[3] = {0.0, 0.0, 0.0};
    if (context.Environment != nullptr) {
        const Vec3 at{Position[0], Position[1], Position[2]};
        const FluidState state = context.Environment->GetFluidState(t, X, at);
        fluid[0] = state.fluidVelocity.x;
        fluid[1] = state.fluidVelocity.y;
        fluid[2] = state.fluidVelocity.z;
        if (cage.UseDummyTankVel) {
            cage.DummyTankVelocity(Position, current);
        } else {
            Vec3 u{};
            context.Environment->GetCurrentVelocity(t, X, at, u);
            current[0] = u.x;
            current[1] = u.y;
            current[2] = u.z;
        }
        for (int k = 0; k < 3; ++k) {
            wave[k] = fluid[k] - current[k];
            current[k] *= 1.0 - cage.VelocityReductionCoefficient;
        }
        // Above the skirt's lower edge the skirt shelters the fish from current and waves,
        // fully at a depth band B below the edge that widens from the cage centre outwards.
        const double zs = cage.NetOutPosition[2];
        if (cage.SkirtDepth > 0.0 && Position[2] < zs) {
            const double r =
                std::hypot(Position[0] - cage.SkirtPoint[0], Position[1] - cage.SkirtPoint[1]);
            const double B = 0.5 + 0.5 *
                                       (1.0 + std::cos(M_PI * std::min(1.0, r / cage.CageRadius))) *
                                       (cage.SkirtDepth / 3.0 - 0.5);
            const double s = zs - Position[2] > B ? 0.0 : 1.0 - (zs - Position[2]) / B;
            for (int k = 0; k < 3; ++k) {
                fluid[k] *= s;
                current[k] *= s;
                wave[k] *= s;
            }
        }
    }

    // No behavioural response steers the fish: the swimming direction is zero, and the
    // net's normal takes no part in the flow response.
    const double direction[3] = {0.0, 0.0, 0.0};
    const double flowCosine = 0.0;

    double vd[3];
    const double charVelocity = CharVelocity();
    for (int k = 0; k < 3; ++k)
        vd[k] = direction[k] * charVelocity;
    if (FeedingState == NotMotivated)
        for (int k = 0; k < 3; ++k)
            vd[k] += BodyLength * p.SchoolDrift[k];

    // Imposed swimming speeds per depth layer: the first layer reaching down to the fish.
    if (p.InputFishSwimmingSpeed)
        for (int k = 0; k < 3; ++k)
            if (p.InputFishSpeedDepth[k] >= Position[2]) {
                vd[0] += p.InputFishSpeedNorth[k];
                vd[1] += p.InputFishSpeedEast[k];
                vd[2] += p.InputFishSpeedDown[k];
                break;
            }

    // Strong orbital motion of the waves sends the fish deeper (z is down).
    if (p.InputWaveResPar) {
        const double omega = p.WaveAngularFrequency;
        const double kw = omega * omega / 9.81;
        const double U = p.WaveAmplitude * omega * std::exp(-kw * Position[2]);
        if (U > p.WaveVelResPar[0])
            vd[2] += (U - p.WaveVelResPar[0]) * p.WaveVelResPar[1];
        if (U * omega > p.WaveAccResPar[0])
            vd[2] += (U * omega - p.WaveAccResPar[0]) * p.WaveAccResPar[1];
    }

    // Response to the current where it leaves through the net, and the limit on swimming
    // against it.
    const double speed = Norm3(current);
    if (context.Effects[kWaterVelocity]) {
        const double e = std::cos(p.FlowResponseAngleDeg * M_PI / 180.0);
        const double f = speed > 1e-6 ? flowCosine : 0.0;
        if (f > e) {
            const double g = -std::min(1.0, 46.227209 * speed * speed * speed -
                                                16.285902 * speed * speed + 1.732274 * speed) *
                             p.FlowResponseParameter;
            for (int k = 0; k < 3; ++k)
                vd[k] += g * (f - e) * current[k];
        }
        const double lim0 = p.FlowResponseDirLimVel[0], lim1 = p.FlowResponseDirLimVel[1];
        if (lim0 > 0.0 && speed > 1e-6) {
            double unit[3], h[3];
            for (int k = 0; k < 3; ++k)
                unit[k] = current[k] / speed;
            const double along = vd[0] * unit[0] + vd[1] * unit[1] + vd[2] * unit[2];
            for (int k = 0; k < 3; ++k)
                h[k] = unit[k] * along;
            if (f <= e && f > e - 0.2) {
                for (double& v : h)
                    v -= 0.8 * v * (e - f) / 0.2;
            } else if (f <= e - 0.2) {
                for (double& v : h)
                    v *= 0.2;
            }
            if (speed > lim0 && speed < lim1) {
                for (int k = 0; k < 3; ++k)
                    vd[k] += (h[k] - vd[k]) * (speed - lim0) / (lim1 - lim0);
            } else if (speed > lim1) {
                for (int k = 0; k < 3; ++k)
                    vd[k] = h[k];
            }
        }
    }

    const double maxSpeed = MaxSustVelocity();
    const double desired = Norm3(vd);
    if (desired > maxSpeed)
        for (double& v : vd)
            v *= maxSpeed / desired;

    for (int k = 0; k < 3; ++k)
        RelativeVelocity[k] = Velocity[k] - current[k];

    // Velocity follows the desired velocity with a time constant of 8 s.
    double* d = dX + context.FirstFishState + 10 * i;
    for (int k = 0; k < 3; ++k) {
        d[k] = Velocity[k] + p.WaveResponseParameter * wave[k];
        d[3 + k] = (vd[k] - Velocity[k]) * 0.125;
    }
    d[9] = 0.0;
    if (FeedingState == Capturing)
        captures.push_back(i);
    return context.EnergyBudgetRates(GutContent, Reserve, StructuralVolume, BodyLength, 10.0, 0.0,
                                     t, d + 6);
}

} // namespace Fish
