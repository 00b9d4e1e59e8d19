/*
 * Computes the time derivatives of one fish: position, velocity, three energy states and a tenth
 * slot that stays constant. LoadStates must first copy the current state into the members, because
 * UpdateBehaviour steers from those and hands the state vector X only to the environment and
 * pellet queries. From there, water data feeds the boundary response, and the other responses join
 * the weighted blend only if that one is not saturated. The blended direction becomes a velocity,
 * receives further additions, is capped, and sets the acceleration. Evaluation has side effects:
 * it advances the feeding state, draws random numbers and updates the flags read by GetColour.
 */
#include "FishIndividual.h"

#include "CEnvironment.h"
#include "FishContext.h"
#include "PelletField.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"
#include "VerticalAbioticEnvironment.h"

#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

// Added to denominators so that a zero-length vector or a zero sum of weights yields zero instead
// of a division by zero.
const double kEpsilon = 2.220446049250313e-16;
// A probability P is tested as P * kFullDraw > draw, so P = 0 can never succeed, and P = 1 fails
// only on the largest draw.
const double kFullDraw = 4294967295.0; // the largest 32-bit output

FishIndividual::Response Zero() {
    return FishIndividual::Response{{0.0, 0.0, 0.0}, 0.0};
}

// A quantity of the water column at the fish; all zero without a water column.
AbioticSample WaterColumnAt(const FishContext& context, const char* type, const double* position) {
    AbioticSample sample{};
    if (context.WaterColumn != nullptr)
        context.WaterColumn->getValueAndGradient(type, position, sample);
    return sample;
}

// The neighbours of fish i that exist in the fish array (others count as none) and the
// density direction; returns their number.
int ValidNeighbours(const FishContext& context, int i, int32_t ids[5], double density[3]) {
    // Cleared before the early return, so a caller can use the density direction even when there
    // are no neighbours.
    density[0] = density[1] = density[2] = 0.0;
    if (context.FishVector == nullptr || i >= context.Neighbours.Size())
        return 0;
    int32_t all[5];
    const int count = context.Neighbours.GetNeighbours(i, all, density);
    const int size = static_cast<int>(context.FishVector->size());
    int valid = 0;
    // The bound of 5 matches the size of both arrays. With 500 fish, the ids 3, 900, 7 are
    // compacted to 3, 7 and the result is 2.
    for (int k = 0; k < count && k < 5; ++k)
        if (all[k] >= 0 && all[k] < size)
            ids[valid++] = all[k];
    return valid;
}

// Standard deviation of the velocities of a fish and its neighbours [m/s].
double VelocitySpread(const FishIndividual& self, const std::vector<FishIndividual>& fish,
                      const int32_t* ids, int n) {
    // The fish itself is part of the sample, hence n + 1 in both divisions; without neighbours the
    // spread is 0. Two fish at 0.2 and 0.4 m/s along one axis have mean 0.3 and squares summing to
    // 0.02, which gives sqrt(0.02 / 2) = 0.1.
    double mean[3];
    for (int k = 0; k < 3; ++k) {
        mean[k] = self.Velocity[k];
        for (int q = 0; q < n; ++q)
            mean[k] += fish[static_cast<size_t>(ids[q])].Velocity[k];
        mean[k] /= n + 1;
    }
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        sum += (self.Velocity[k] - mean[k]) * (self.Velocity[k] - mean[k]);
        for (int q = 0; q < n; ++q) {
            const double d = fish[static_cast<size_t>(ids[q])].Velocity[k] - mean[k];
            sum += d * d;
        }
    }
    return std::sqrt(sum / (n + 1));
}

// Offset to neighbour b, its unit vector and the effective distance (approaching fish count
// as nearer).
double Approach(const FishIndividual& a, const FishIndividual& b, double unit[3]) {
    double dp[3], s = 0.0;
    for (int k = 0; k < 3; ++k) {
        dp[k] = b.Position[k] - a.Position[k];
        s += dp[k] * (b.Velocity[k] - a.Velocity[k]);
    }
    const double distance = Norm3(dp);
    for (int k = 0; k < 3; ++k)
        unit[k] = dp[k] / (distance + kEpsilon);
    // s is negative while the two close in, and s / (s * s + 1) stays within -0.5 to 0.5, so
    // motion shifts the distance by at most half a metre. At 1 m with s = -0.5 the result is 1 -
    // 0.4 = 0.6. Very close fish can get a negative distance.
    return distance + s / (s * s + 1.0);
}

} // namespace

// Maps 0 to range linearly onto the 16-bit codes 0 to 65535, rounding down: 2.5 in a range of 10
// becomes floor(16383.75) = 16383. The range used here must be the one used for unpacking.
uint16_t FishIndividual::PackTrait(double value, double range) {
    // A draw outside the range is clamped to its ends rather than wrapped around.
    const double code = std::floor(value * (65535.0 / range));
    // Written as a negated comparison so that NaN also ends up as 0 and never reaches the integer
    // cast.
    if (!(code > 0.0))
        return 0;
    return code >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(code);
}

// Needs the context's Parameters to be set. Only the first nine values of initial are read:
// position, velocity, then the three energy states. The traits are drawn one statement at a time,
// so their order fixes which random numbers each gets; reordering changes the whole population for
// a given seed.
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
    // The factor 100 turns centimetres into metres: 1000 cm^3 with a shape coefficient of 0.2
    // gives 10 / 20 = 0.5 m. The exact root is needed here because UpdateBodyLength only refines
    // an existing nonzero length.
    BodyLength = std::cbrt(StructuralVolume) / (p.ShapeCoefficient * 100.0);
    return BodyLength;
}

// Block layout: position in 0 to 2, velocity in 3 to 5, then gut content, reserve and structure.
// StoreStates writes the same order, so the two must change together.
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
        // The 64-bit first factor makes the whole product 64-bit; beyond that it wraps, which is
        // well defined for unsigned values and harmless for a hash.
        const uint64_t product = uint64_t{PrefTemperatureLow} * PrefTemperatureHigh *
                                 CharVelocityFactor * MaxSustVelocityFactor * ManipulateTime;
        hash = static_cast<uint32_t>(product >> 32) ^ static_cast<uint32_t>(product);
    }
    // Three 10-bit slices of the hash each give a tint below 0.25, small enough for the base
    // colours below to keep the feeding states distinct. The fixed hash 1023 of a fish near the
    // boundary fills only the first slice.
    const float a = static_cast<float>(hash % 1024) / 1024.0f * 0.25f;
    const float b = static_cast<float>((hash >> 10) % 1024) / 1024.0f * 0.25f;
    const float c = static_cast<float>((hash >> 20) % 1024) / 1024.0f * 0.25f;
    // The obstacle zone takes precedence over every feeding state.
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

// Writes ten derivatives at FirstFishState + 10 * i and returns dG/dt. The index i is appended to
// captures when the fish is in the Capturing state, and obstacleFlag is only ever raised, so
// resetting both is up to the caller.
double FishIndividual::UpdateBehaviour(int i, double t, const double* X, double* dX,
                                       std::mt19937& generator, std::vector<int>& captures,
                                       int& obstacleFlag) {
    FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;

    // Comes first because the schooling radii, the drift and the energy rates below all depend on
    // the length.
    UpdateBodyLength();
    const Water water = WaterAtFish(t, X);
    double flowCosine = 0.0;
    double vd[3];
    DesiredDirection(i, t, X, water, generator, obstacleFlag, flowCosine, vd);
    const double charVelocity = CharVelocity();
    // The responses work in units of the characteristic velocity, so this turns the blended
    // direction into m/s.
    for (int k = 0; k < 3; ++k)
        vd[k] *= charVelocity;
    // Reads the state after DesiredDirection, which may have just changed it. The drift is given
    // in body lengths per second.
    if (FeedingState == NotMotivated)
        for (int k = 0; k < 3; ++k)
            vd[k] += BodyLength * p.SchoolDrift[k];
    AddImposedSpeed(vd);
    AddWaveAvoidance(vd);
    if (context.Effects[kWaterVelocity])
        AddFlowResponse(water.current, flowCosine, vd);
    // Must stay after all additions, otherwise imposed speeds, wave avoidance or flow response
    // could push the fish past its sustained limit.
    LimitToSustainedSpeed(vd);

    for (int k = 0; k < 3; ++k)
        RelativeVelocity[k] = Velocity[k] - water.current[k];

    // Velocity follows the desired velocity with a time constant of 8 s.
    double* d = dX + context.FirstFishState + 10 * i;
    for (int k = 0; k < 3; ++k) {
        // Velocity is relative to the ground, so the current is not added to the displacement;
        // only a share of the wave motion carries the fish along. For the acceleration, a desired
        // 0.5 m/s against an actual 0.3 gives 0.2 * 0.125 = 0.025 m/s^2.
        d[k] = Velocity[k] + p.WaveResponseParameter * water.wave[k];
        d[3 + k] = (vd[k] - Velocity[k]) * 0.125;
    }
    d[9] = 0.0;
    if (FeedingState == Capturing)
        captures.push_back(i);
    // The budget is evaluated at a fixed 10 degC and zero ingestion, independent of the sampled
    // water column. The three rates go to slots 6 to 8.
    return context.EnergyBudgetRates(GutContent, Reserve, StructuralVolume, BodyLength, 10.0, 0.0,
                                     t, d + 6);
}

void FishIndividual::UpdateBodyLength() {
    // One Newton step of L^3 = V / c^3 from the stored length: the length follows the
    // slowly growing structure without a cube root per call.
    const double c3 = std::pow(Context->Parameters->ShapeCoefficient * 100.0, 3.0);
    // The length must be nonzero, as set by Initialise. With c = 20, a stored 0.5 m and a volume
    // grown from 1000 to 1100 cm^3, V / (c^3 * L^2) is 0.55 and the step gives 0.5167, against an
    // exact 0.5161; repeated calls close the gap.
    BodyLength -= (BodyLength - StructuralVolume / (c3 * BodyLength * BodyLength)) / 3.0;
}

FishIndividual::Water FishIndividual::WaterAtFish(double t, const double* X) const {
    const FishContext& context = *Context;
    const FishCage& cage = context.Cage;
    // Still water without a sea environment.
    Water water{0.0, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    if (context.Environment == nullptr)
        return water;
    const Vec3 at{Position[0], Position[1], Position[2]};
    const FluidState state = context.Environment->GetFluidState(t, X, at);
    water.elevation = state.elevation;
    water.fluid[0] = state.fluidVelocity.x;
    water.fluid[1] = state.fluidVelocity.y;
    water.fluid[2] = state.fluidVelocity.z;
    // The tank flow replaces only the current; elevation and total fluid velocity still come from
    // the environment.
    if (cage.Geometry.UseDummyTankVel) {
        cage.DummyTankVelocity(Position, water.current);
    } else {
        Vec3 u{};
        context.Environment->GetCurrentVelocity(t, X, at, u);
        water.current[0] = u.x;
        water.current[1] = u.y;
        water.current[2] = u.z;
    }
    // The wave part must be taken before the current is reduced. With fluid 0.6, current 0.5 and a
    // coefficient of 0.2, the wave is 0.1 and the current 0.4; in the other order the lost current
    // would show up as a wave of 0.2.
    for (int k = 0; k < 3; ++k) {
        water.wave[k] = water.fluid[k] - water.current[k];
        water.current[k] *= 1.0 - cage.Dynamics.VelocityReductionCoefficient;
    }
    ShelterBySkirt(water);
    return water;
}

void FishIndividual::ShelterBySkirt(Water& water) const {
    // Above the skirt's lower edge the skirt shelters the fish from current and waves,
    // fully at a depth band B below the edge that widens from the cage centre outwards.
    const FishCage& cage = Context->Cage;
    const double zs = cage.NetOutPosition[2];
    // With z pointing down, a smaller z than the edge means the fish is above it. A skirt depth of
    // zero or less gives no shelter.
    if (!(cage.Geometry.SkirtDepth > 0.0 && Position[2] < zs))
        return;
    const double r = std::hypot(Position[0] - cage.Geometry.SkirtPoint[0],
                                Position[1] - cage.Geometry.SkirtPoint[1]);
    // The cosine blends from SkirtDepth / 3 on the axis to 0.5 m at the cage radius and beyond: a
    // 6 m skirt gives 2 m and 0.5 m. B stays positive for any positive skirt depth, so the
    // division below is defined.
    const double B = 0.5 + 0.5 *
                               (1.0 + std::cos(kPi * std::min(1.0, r / cage.Geometry.CageRadius))) *
                               (cage.Geometry.SkirtDepth / 3.0 - 0.5);
    // s is the share of the motion that remains: 1 at the edge, 0 from B above it upwards. With
    // the edge at 6 m, a fish at 5 m and B = 2, half remains.
    const double s = zs - Position[2] > B ? 0.0 : 1.0 - (zs - Position[2]) / B;
    water.elevation *= s;
    for (int k = 0; k < 3; ++k) {
        water.fluid[k] *= s;
        water.current[k] *= s;
        water.wave[k] *= s;
    }
}

void FishIndividual::DesiredDirection(int i, double t, const double* X, const Water& water,
                                      std::mt19937& generator, int& obstacleFlag,
                                      double& flowCosine, double direction[3]) {
    // The behavioural responses, blended by their weights into one swimming direction. A
    // saturated boundary response steers alone.
    const FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;
    double netDistance = 0.0;
    const Response boundary =
        BoundaryResponse(water.current, water.elevation, flowCosine, netDistance);
    // On this path no random number is drawn, and the feeding state, school diagnostics and
    // obstacle zone keep their earlier values. flowCosine has already been filled in, which
    // AddFlowResponse relies on.
    if (boundary.Weight >= 1.0) {
        std::copy(boundary.Direction, boundary.Direction + 3, direction);
        return;
    }
    double sum[3] = {0.0, 0.0, 0.0}, weights = 0.0;
    const auto add = [&](const Response& r) {
        for (int k = 0; k < 3; ++k)
            sum[k] += r.Weight * r.Direction[k];
        weights += r.Weight;
    };
    const bool* on = context.Effects;
    add(boundary);
    // A negative factor switches this response off separately from schooling, which shares the
    // neighbour switch.
    if (p.RelativeAvoidanceFactor >= 0.0 && on[kNeighbour])
        add(AvoidanceResponse(i, t));
    if (on[kNeighbour])
        add(SchoolResponse(i));
    if (on[kStochastic])
        add(StochasticResponse(generator, t));
    // Evaluated even when the feed switch is off, because the call also advances the feeding
    // state; the switch only removes its steering.
    const Response feed = FeedResponse(t, X, generator);
    if (on[kFeed])
        add(feed);
    if (on[kTemperature]) {
        const AbioticSample w = WaterColumnAt(context, "Temperature", Position);
        add(TemperatureResponse(w.value, w.upperDifference, w.lowerDifference));
    }
    if (on[kLight]) {
        const AbioticSample w = WaterColumnAt(context, "Light", Position);
        add(LightResponse(w.value, w.upperDifference, w.lowerDifference));
    }
    if (context.NumberOfObstacles > 0)
        add(ObstacleResponse(obstacleFlag));
    // A weighted mean, not a unit vector: its length carries over into the speed. Weights 0.5
    // towards (1, 0, 0) and 0.25 towards (0, 0, 1) give (0.667, 0, 0.333).
    for (int k = 0; k < 3; ++k)
        direction[k] = sum[k] / (weights + kEpsilon);
}

void FishIndividual::AddImposedSpeed(double vd[3]) const {
    // Imposed swimming speeds per depth layer.
    const FishParameters& p = *Context->Parameters;
    const int layer = p.InputFishSwimmingSpeed ? SpeedLayer() : -1;
    if (layer >= 0) {
        vd[0] += p.InputFishSpeedNorth[layer];
        vd[1] += p.InputFishSpeedEast[layer];
        vd[2] += p.InputFishSpeedDown[layer];
    }
}

void FishIndividual::AddWaveAvoidance(double vd[3]) const {
    // Strong orbital motion of the waves sends the fish deeper (z is down).
    const FishParameters& p = *Context->Parameters;
    if (!p.InputWaveResPar)
        return;
    // Deep-water wave theory: the wave number is omega^2 / g, and the orbital speed decays
    // exponentially with depth. Amplitude 1 m and omega 1 rad/s give about 0.36 m/s at 10 m.
    const double omega = p.WaveAngularFrequency;
    const double kw = omega * omega / kGravity;
    const double U = p.WaveAmplitude * omega * std::exp(-kw * Position[2]);
    if (U > p.WaveVelResPar[0])
        vd[2] += (U - p.WaveVelResPar[0]) * p.WaveVelResPar[1];
    // U * omega is the amplitude of the orbital acceleration. Its excess over the threshold adds
    // to the push from the velocity test, so both can act at once.
    if (U * omega > p.WaveAccResPar[0])
        vd[2] += (U * omega - p.WaveAccResPar[0]) * p.WaveAccResPar[1];
}

void FishIndividual::AddFlowResponse(const double current[3], double flowCosine,
                                     double vd[3]) const {
    // Response to the current where it leaves through the net, and the limit on swimming
    // against it.
    const FishParameters& p = *Context->Parameters;
    const double speed = Norm3(current);
    // The limit angle as a cosine: f > e means the current leaves the cage within that angle of
    // the outward net normal.
    const double e = std::cos(p.FlowResponseAngleDeg * kPi / 180.0);
    const double f = speed > 1e-6 ? flowCosine : 0.0;
    if (f > e) {
        // g is negative for a positive parameter, so the added velocity points upstream. The cubic
        // in speed is positive for any positive speed and capped at 1; at 0.2 m/s it is about
        // 0.065.
        const double g = -std::min(1.0, 46.227209 * speed * speed * speed -
                                            16.285902 * speed * speed + 1.732274 * speed) *
                         p.FlowResponseParameter;
        for (int k = 0; k < 3; ++k)
            vd[k] += g * (f - e) * current[k];
    }
    const double lim0 = p.FlowResponseDirLimVel[0], lim1 = p.FlowResponseDirLimVel[1];
    // A first limit of zero or less disables the restriction. The speed test keeps the unit vector
    // below from dividing by zero.
    if (lim0 > 0.0 && speed > 1e-6) {
        double unit[3], h[3];
        for (int k = 0; k < 3; ++k)
            unit[k] = current[k] / speed;
        const double along = vd[0] * unit[0] + vd[1] * unit[1] + vd[2] * unit[2];
        for (int k = 0; k < 3; ++k)
            h[k] = unit[k] * along;
        // Fades the component along the current from full strength at f = e to 0.2 at f = e - 0.2,
        // where it meets the next branch without a jump. Halfway, at e - 0.1, the factor is 0.6.
        if (f <= e && f > e - 0.2) {
            for (double& v : h)
                v -= 0.8 * v * (e - f) / 0.2;
        } else if (f <= e - 0.2) {
            for (double& v : h)
                v *= 0.2;
        }
        // Between the limits the velocity moves linearly towards its component along the current;
        // at 0.6 m/s with limits 0.4 and 0.8 it is halfway. Above the upper limit only that
        // component remains.
        if (speed > lim0 && speed < lim1) {
            for (int k = 0; k < 3; ++k)
                vd[k] += (h[k] - vd[k]) * (speed - lim0) / (lim1 - lim0);
        } else if (speed > lim1) {
            for (int k = 0; k < 3; ++k)
                vd[k] = h[k];
        }
    }
}

void FishIndividual::LimitToSustainedSpeed(double vd[3]) const {
    const double maxSpeed = MaxSustVelocity();
    const double desired = Norm3(vd);
    // Scales all components alike, so the heading is kept: 1.2 m/s against a limit of 0.9
    // multiplies each by 0.75.
    if (desired > maxSpeed)
        for (int k = 0; k < 3; ++k)
            vd[k] *= maxSpeed / desired;
}

int FishIndividual::SpeedLayer() const {
    const FishParameters& p = *Context->Parameters;
    // Takes the first layer whose depth reaches the fish, so the depths must ascend. With 5, 10
    // and 15 m, a fish at 7 m is in layer 1, and one at 16 m gets -1, meaning no imposed speed.
    for (int k = 0; k < 3; ++k)
        if (p.InputFishSpeedDepth[k] >= Position[2])
            return k;
    return -1;
}

// Each limit yields a measure that is 0 for a still fish at the preferred distance, 1 at the limit
// itself, and grows by 4 per m/s of approach. Capped at 1 it forms the weight; uncapped plus 1 it
// is the push. Also outputs the current's cosine to the net normal.
FishIndividual::Response FishIndividual::BoundaryResponse(const double current[3], double eta,
                                                          double& flowCosine, double& netDistance) {
    const FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;
    const NearestNetNodeResult net = context.Cage.NearestNetNode(Position);
    const double* N = net.Normal;
    const double charVelocity = CharVelocity();
    NearBoundary = false;

    // Surface: closer than PrefDistanceUp below it, or rising towards it.
    double h = 0.0, surfacePush = 0.0;
    const double below = Position[2] - eta, rise = Velocity[2] + current[2];
    // With PrefDistanceUp 2 m, a fish 1.5 m below the surface and rising at 0.1 m/s gets 0.25 +
    // 0.4 = 0.65, so its weight is 0.65 and its downward push 1.65.
    const double g = (p.PrefDistanceUp - below) / p.PrefDistanceUp + 4.0 * std::max(0.0, -rise);
    if (g > 0.0 && context.Effects[kSurface]) {
        h = std::min(g, 1.0);
        surfacePush = g + 1.0;
        NearBoundary = NearBoundary || below < 0.0;
    }
    // Bottom of the net.
    double o = 0.0, bottomPush = 0.0;
    const double above = net.BottomDepth - Position[2];
    const double Ld = p.PrefDistanceDown + p.BottomMargin;
    const double m = (Ld - above) / Ld + 4.0 * std::max(0.0, rise);
    // Unlike the surface and the wall, the net bottom has no effect switch.
    if (m > 0.0) {
        o = std::min(m, 1.0);
        bottomPush = m + 1.0;
        NearBoundary = NearBoundary || above < 0.0;
    }
    // Net wall: C is the distance inside the net along its outward normal.
    double offset[3], approach[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = Position[k] - net.Position[k];
        approach[k] = Velocity[k] + current[k];
    }
    netDistance = -DotProduct3(offset, N);
    const double Ls = p.PrefDistanceSide + p.WallMargin;
    double D = (Ls - netDistance) / Ls + 4.0 * std::max(0.0, DotProduct3(approach, N));
    double push[3] = {0.0, 0.0, 0.0};
    if (D > 0.0 && context.Effects[kWall]) {
        NearBoundary = NearBoundary || netDistance < 0.0;
        // A current pressing towards the net strengthens the push, measured in characteristic
        // velocities, but leaves the weight unchanged.
        const double H = std::max(0.0, DotProduct3(current, N) / charVelocity) + D + 1.0;
        for (int k = 0; k < 3; ++k)
            push[k] = -H * N[k];
    } else {
        // Outside the wall's range D is negative and must not reduce the weight that the axis pull
        // contributes to L.
        D = 0.0;
    }
    // Pull towards the cage's axis, and the imposed swimming towards it.
    const double J = p.CenterVarianceParameter * BodyLength;
    push[0] -= J * N[0];
    push[1] -= J * N[1];
    double L = D + std::abs(J) * std::hypot(N[0], N[1]);
    if (p.InputFishSwimmingSpeed) {
        const int layer = SpeedLayer();
        const double horizontal = std::hypot(N[0], N[1]);
        // A vertical normal, as on a flat net bottom, has no horizontal direction to the axis and
        // would divide by zero.
        if (layer >= 0 && horizontal > 0.0) {
            const double q = p.InputFishSpeedCenter[layer];
            push[0] -= q * N[0] / horizontal;
            push[1] -= q * N[1] / horizontal;
            L += std::abs(q);
        }
    }

    Response r;
    for (int k = 0; k < 3; ++k)
        r.Direction[k] = Velocity[k] / charVelocity + push[k];
    r.Direction[2] += surfacePush - bottomPush;
    // The strongest limit decides. A value of 1 makes DesiredDirection drop all other responses.
    r.Weight = std::max(o, std::max(h, std::min(L, 1.0)));
    const double speed = Norm3(current);
    flowCosine = speed > 1e-6 ? DotProduct3(current, N) / speed : 0.0;
    return r;
}

FishIndividual::Response FishIndividual::AvoidanceResponse(int i, double t) const {
    const FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;
    // The avoidance radius grows from nothing over the first minute.
    double radius = p.RelativeAvoidanceFactor;
    // The epsilon keeps the radius nonzero at t = 0, since it is a divisor below. At 30 s the
    // radius is half its final value.
    if (t < 60.0)
        radius = radius * t / 60.0 + kEpsilon;
    int32_t ids[5];
    double density[3];
    const int n = ValidNeighbours(context, i, ids, density);
    const std::vector<FishIndividual>& fish = *context.FishVector;
    double R[3] = {0.0, 0.0, 0.0}, maxF = 0.0, sumF = 0.0;
    for (int q = 0; q < n; ++q) {
        double unit[3];
        const double e = Approach(*this, fish[static_cast<size_t>(ids[q])], unit);
        if (radius > e) {
            // The force rises linearly as the fish get closer: radius 0.8 and distance 0.6 give
            // 0.25. A negative effective distance makes it exceed 1.
            const double F = (radius - e) / radius;
            for (int k = 0; k < 3; ++k)
                R[k] -= F * unit[k];
            maxF = std::max(maxF, F);
            sumF += F;
        }
    }
    const double charVelocity = CharVelocity();
    const double spread = VelocitySpread(*this, fish, ids, n) / charVelocity;
    // Normalises R and gives the escape a length of at least 1, growing with crowding and velocity
    // spread. If the forces cancel exactly, R is zero and only the fish's own velocity remains.
    const double scale = (maxF + 1.0 + spread + sumF) / (Norm3(R) + kEpsilon);
    Response r;
    for (int k = 0; k < 3; ++k)
        r.Direction[k] = Velocity[k] / charVelocity + R[k] * scale;
    // Less vertical escape deeper in the cage.
    const double Z = context.Cage.BottomTipPosition[2];
    // The vertical part falls linearly from full at the surface to half at the depth of the cage's
    // bottom tip.
    if (Position[2] > 0.0 && Z > 0.0)
        r.Direction[2] *= 1.0 - 0.5 * Position[2] / Z;
    r.Weight = (spread + 1.0) * maxF;
    return r;
}

// Combines repulsion within ra, alignment within rp and a push against the density direction. rp
// must be larger than ra, because their difference is a divisor.
FishIndividual::Response FishIndividual::SchoolResponse(int i) {
    const FishContext& context = *Context;
    const FishParameters& p = *context.Parameters;
    const double ra = p.AvoidanceBoundaryFactor * BodyLength;
    const double rp = p.ParallelBoundaryFactor * BodyLength;
    int32_t ids[5];
    double density[3];
    const int n = ValidNeighbours(context, i, ids, density);
    const std::vector<FishIndividual>& fish = *context.FishVector;
    double R[3] = {0.0, 0.0, 0.0}, align[3] = {0.0, 0.0, 0.0};
    double maxF = 0.0, sumF = 0.0, sumW = 0.0;
    for (int q = 0; q < n; ++q) {
        const FishIndividual& other = fish[static_cast<size_t>(ids[q])];
        double unit[3];
        const double e = Approach(*this, other, unit);
        if (ra > e) {
            const double F = (ra - e) / ra;
            for (int k = 0; k < 3; ++k)
                R[k] -= F * unit[k];
            sumF += F;
            maxF = std::max(maxF, F);
        }
        if (rp > e) {
            // The alignment weight is 0 at rp, 1 at ra and above 1 closer in: with ra = 1 and rp =
            // 3, a neighbour at 2 counts 0.5.
            const double W = (rp - e) / (rp - ra);
            for (int k = 0; k < 3; ++k)
                align[k] += W * other.Velocity[k];
            sumW += W;
        }
    }
    const double charVelocity = CharVelocity();
    const double spread = VelocitySpread(*this, fish, ids, n) / charVelocity;
    const double scale = (maxF + 1.0 + spread + sumF) / (Norm3(R) + kEpsilon);
    const double I = (spread + 1.0) * maxF;                          // repulsion
    const double M = (0.2 * spread + 1.0) * 0.5 * sumF;              // density
    // O stays below 1 however many neighbours align, and a disordered school weakens it: sumW = 2
    // with spread 0.2 gives o = 1 and O = 0.5.
    const double o = sumW / (5.0 * spread + 1.0), O = o / (o + 1.0); // alignment
    Response r;
    for (int k = 0; k < 3; ++k) {
        const double own = Velocity[k] / charVelocity;
        const double target = align[k] / ((sumW + kEpsilon) * charVelocity);
        r.Direction[k] = (O * target + I * (own + R[k] * scale) + M * (own - density[k])) /
                         (O + I + M + kEpsilon);
    }
    r.Weight = std::max(M, std::max(I, O));
    SchoolDiagnostics[0] = static_cast<float>(std::clamp(I, 0.0, 1.0));
    SchoolDiagnostics[1] = static_cast<float>(std::clamp(M, 0.0, 1.0));
    SchoolDiagnostics[2] = static_cast<float>(std::clamp(O, 0.0, 1.0));
    return r;
}

FishIndividual::Response FishIndividual::StochasticResponse(std::mt19937& generator,
                                                            double t) const {
    const FishParameters& p = *Context->Parameters;
    // A single draw supplies all three components: its low three bytes, read as signed values from
    // -128 to 127 and scaled by 1/128, lie in -1 to just below 1 before the other factors.
    const uint32_t b = static_cast<uint32_t>(generator());
    const double s = p.DirectionVarianceStochastic * (t < 60.0 ? t / 60.0 : 1.0) *
                     p.InvSqrtUpdateTimeStep * 0.0078125;
    double v[3] = {s * static_cast<int8_t>(b & 0xFFu), s * static_cast<int8_t>((b >> 8) & 0xFFu),
                   s * static_cast<int8_t>((b >> 16) & 0xFFu)};
    // A rotation vector of length 1 or more has no unit quaternion: it is kept just short.
    const double length = Norm3(v);
    if (length >= 1.0)
        for (double& c : v)
            c *= (1.0 - 1e-12) / length;
    // The scalar part that completes v to a unit quaternion; the max absorbs a slightly negative
    // rounding result.
    const double w = std::sqrt(std::max(0.0, 1.0 - DotProduct3(v, v)));
    // The swimming direction, flattened, turned by that quaternion.
    double u[3] = {Velocity[0], Velocity[1], 0.1 * Velocity[2]};
    const double norm = Norm3(u) + kEpsilon;
    for (double& c : u)
        c /= norm;
    // c1 = v x u and c2 = v x c1, so u + 2w c1 + 2 c2 rotates u by the quaternion without building
    // a matrix.
    const double c1[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2],
                          v[0] * u[1] - v[1] * u[0]};
    const double c2[3] = {v[1] * c1[2] - v[2] * c1[1], v[2] * c1[0] - v[0] * c1[2],
                          v[0] * c1[1] - v[1] * c1[0]};
    Response r;
    for (int k = 0; k < 3; ++k)
        r.Direction[k] = u[k] + 2.0 * w * c1[k] + 2.0 * c2[k];
    const double charVelocity = CharVelocity();
    // Random steering matters least at the characteristic speed, where C1 = 0.1 and the weight is
    // 0.5; at rest C1 = 1 and the weight is about 0.91. Fast vertical motion can raise it further.
    const double C0 = 1.0 - Norm3(Velocity) / charVelocity;
    const double C1 = 0.9 * C0 * C0 + 0.1;
    r.Weight = std::max(C1 / (C1 + 0.1), std::abs(Velocity[2]) / charVelocity);
    return r;
}

FishIndividual::Response FishIndividual::FeedResponse(double t, const double* X,
                                                      std::mt19937& generator) {
    // Without a pellet field there is no feed to sense.
    FeedSample feed{0.0, 0.0, 0.0, {0.0, 0.0, 0.0}};
    if (PelletField* pellets = Context->Pellets) {
        feed.Total = pellets->TotalInCage(X);
        feed.PelletWeight = pellets->GetPelletWeight();
        feed.Concentration = pellets->ConcentrationAndGradient(Position, X, feed.Gradient);
    }
    // With the all-zero sample, the first test of the state machine holds (0 <= 0), so the fish
    // becomes NotMotivated.
    return FeedStateMachine(feed, t, generator);
}

// Makes at most one transition per call. Lack of feed and a full gut override the current state
// and return before any random draw.
FishIndividual::Response FishIndividual::FeedStateMachine(const FeedSample& feed, double t,
                                                          std::mt19937& generator) {
    const FishParameters& p = *Context->Parameters;
    const double Q = feed.Total;
    if (Q <= 0.01 * feed.PelletWeight) {
        FeedingState = NotMotivated;
        return Zero();
    }
    const double maxGut = p.VolumeToMaxGutVolumeRatio * StructuralVolume;
    // Full means that one more pellet would not fit. Returning here also keeps the gut ratio below
    // from reaching 1.
    if (GutContent + feed.PelletWeight >= maxGut) {
        FeedingState = Waiting;
        return Zero();
    }
    const double appetite = std::max(0.0, 1.0 - std::pow(GutContent / maxGut, p.AppetiteExponent));
    // Drawn on every call that gets this far, whatever the state. A half-full gut with exponent 2
    // gives appetite 0.75, hence motivation in about three of four calls.
    const bool motivated = appetite * kFullDraw > static_cast<double>(generator());
    switch (FeedingState) {
    case NotMotivated:
        // The chance of noticing feed grows with the total in the cage: a total of 3 gives 3 / 4.
        if (std::max(0.0, Q / (Q + 1.0)) * kFullDraw > static_cast<double>(generator()))
            FeedingState = motivated ? Searching : Waiting;
        break;
    case Waiting:
        // The time is renewed whether or not the fish was motivated, so a sated fish reconsiders
        // at most once per waiting period.
        if (t - LastSatiationCheckTime > p.MinSatiationWaitTime) {
            if (motivated)
                FeedingState = Searching;
            LastSatiationCheckTime = static_cast<float>(t);
        }
        break;
    case Searching: {
        const double c = feed.Concentration;
        // The chance of a capture is one half at a concentration of 10.
        if (std::max(0.0, c / (c + 10.0)) * kFullDraw > static_cast<double>(generator()))
            FeedingState = Capturing;
        break;
    }
    // A transit state: the next evaluation starts the handling time, so UpdateBehaviour must
    // report the capture in the same call that enters it.
    case Capturing:
        FeedingState = Handling;
        CaptureTime = static_cast<float>(t);
        break;
    case Handling:
        if (t - CaptureTime > ManipulateTimeValue())
            FeedingState = Searching;
        break;
    default:
        break;
    }
    // A searching fish follows the feed gradient even if this call's draw failed; in other states
    // it needs the motivation.
    if (FeedingState != Searching && !motivated)
        return Zero();
    Response r;
    const double norm = Norm3(feed.Gradient) + kEpsilon;
    for (int k = 0; k < 3; ++k)
        r.Direction[k] = feed.Gradient[k] / norm;
    r.Weight = appetite;
    return r;
}

FishIndividual::Response FishIndividual::TemperatureResponse(double T, double upper,
                                                             double lower) const {
    const FishParameters& p = *Context->Parameters;
    // Towards the side where the water changes towards the preferred range: only where the
    // column has a turning point or a monotone profile through the fish.
    const double s = lower - upper < 0.0 ? -1.0 : 1.0;
    // Differences of the same sign give k = 0 and thus no response; otherwise k carries the
    // vertical sense, positive for down.
    const double k = upper * lower <= 0.0 ? s : 0.0;
    const double high = PrefTemperatureHighValue(), low = PrefTemperatureLowValue();
    double g = 0.0;
    // The inequality guards the division. With a preferred upper limit of 14, a steepness value of
    // 18 and water at 16 degC, the strength is 2 / 4 = 0.5, directed up when k is 1.
    if (T > high && p.TempRespSteepnessFactorHigh != high)
        g = -k * std::abs((T - high) / (p.TempRespSteepnessFactorHigh - high));
    else if (T < low && low != p.TempRespSteepnessFactorLow)
        g = k * std::abs((low - T) / (low - p.TempRespSteepnessFactorLow));
    if (std::abs(g) <= kEpsilon)
        return Zero();
    return Response{{0.0, 0.0, g > 0.0 ? 1.0 : -1.0}, std::abs(g)};
}

FishIndividual::Response FishIndividual::LightResponse(double I, double up, double down) const {
    const FishParameters& p = *Context->Parameters;
    const double high = p.PrefLightLevelHigh, low = p.PrefLightLevelLow;
    double f = 0.0, vertical = 0.0;
    if (I > high) {
        // Too bright: towards the darker layer.
        f = (I - high) / (p.LightRespSteepnessHigh - high);
        // If both sides are darker, the one with the larger drop wins; a positive value means
        // down.
        if (up < 0.0)
            vertical = up > down ? std::abs(down) : -std::abs(up);
        else if (down < 0.0)
            vertical = std::abs(down);
    } else if (I < low) {
        // Too dark: towards the brighter layer.
        f = (low - I) / (low - p.LightRespSteepnessLow);
        if (up > 0.0)
            vertical = down > up ? std::abs(down) : -std::abs(up);
        else if (down > 0.0)
            vertical = std::abs(down);
    }
    if (std::abs(f) <= kEpsilon)
        return Zero();
    if (std::abs(vertical) > kEpsilon)
        vertical = vertical > 0.0 ? 1.0 : -1.0;
    // If neither side improves the light, the direction is zero but a positive f still counts as
    // weight, which slows the fish in the blend.
    return Response{{0.0, 0.0, vertical}, f};
}

FishIndividual::Response FishIndividual::ObstacleResponse(int& obstacleFlag) {
    const FishContext& context = *Context;
    // Cleared before the distance test, so that a fish leaving the zone loses the mark.
    InObstacleZone = false;
    double r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = Position[k] - context.ObstaclePosition[k];
    const double d = Norm3(r);
    const double R = context.PrefDistanceObstacle;
    if (d >= R)
        return Zero();
    double unit[3], relative[3];
    for (int k = 0; k < 3; ++k) {
        // A fish exactly at the obstacle's position has no direction away from it and gets a zero
        // vector.
        unit[k] = d > 0.0 ? r[k] / d : 0.0;
        relative[k] = Velocity[k] - context.ObstacleVelocity[k];
    }
    double h = (R - d) / R;
    const double g = DotProduct3(relative, unit);
    // Only an approaching fish reacts more strongly. With R = 10 and d = 8, h is 0.2; closing in
    // at the characteristic velocity doubles it to 0.4.
    if (g < 0.0)
        h *= std::abs(g) / CharVelocity() + 1.0;
    InObstacleZone = true;
    obstacleFlag = 1;
    Response response;
    for (int k = 0; k < 3; ++k)
        response.Direction[k] = (h + 1.0) * unit[k];
    // The weight is capped at 1, while the push of h + 1 keeps growing with the approach speed.
    response.Weight = std::min(h, 1.0);
    return response;
}

} // namespace Fish
