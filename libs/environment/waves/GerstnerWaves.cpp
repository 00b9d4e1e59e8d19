/*
 * Evaluates a trochoidal sea at a fixed point by first finding which water particle is there and
 * then evaluating that particle's motion. Elevation and normal go through the surface iteration,
 * which solves only for the horizontal mean position; velocity, acceleration and both pressures go
 * through the three-dimensional one, whose third result is the mean depth and decides between
 * water and air. The constructor limits the steepness that these iterations depend on. Queries
 * keep their working values in locals and change no member.
 */
#include "GerstnerWaves.h"

#include "CExceptions.h"
#include "ISimObjectCreator.h"
#include "VectorHelpers.h"

#include <cmath>

// The base constructor must run first, since the steepness check reads the wave numbers it
// derives. Components with k a of 0.5 and 0.5 sum to 0.5 and are accepted, while 0.8 and 0.8 sum
// to 1.28 and are refused.
GerstnerWaves::GerstnerWaves(const std::vector<double>& amplitudes_,
                             const std::vector<double>& phases_,
                             const std::vector<double>& frequencies_,
                             const std::vector<double>& directions_, ISimObjectCreator* creator)
    : LinearWaveTheory(amplitudes_, phases_, frequencies_, directions_) {
    double steepness = 0.0;
    for (int i = 0; i < componentCount; ++i) {
        const double ka = waveNumbers[static_cast<size_t>(i)] * amplitudes[static_cast<size_t>(i)];
        steepness += ka * ka;
    }
    // The iteration contracts only while the summed slopes stay below one.
    if (steepness >= 1.0) {
        const char* message = "Iteration method for Gerstner waves failed. Waves are too steep. ";
        // Without a creator (a sea rebuilt during the run) the caller names the object.
        if (creator == nullptr)
            throw CExceptions(message);
        creator->RaiseError(message);
    }
}

// X and Y are the particle's mean position, not the query point; passing the latter would give the
// linear wave's phase.
double GerstnerWaves::Phase(size_t i, double t, double X, double Y) const {
    return frequencies[i] * t - waveNumbers[i] * (X * cosines[i] + Y * sines[i]) - phases[i];
}

// Rearranges the particle equation to X = x + sum a cos(phase) cos(theta) and iterates from X = x.
// With one wave of a = 1, k = 0.1 along x, at t = 0, eps = 0 and x = 0, X runs 0, 1, 0.995004,
// 0.995054. The result is written only at the end, so xy and XY may be the same array. A returned
// step of 1e-8 or more means the iterations ran out.
double GerstnerWaves::SolveSurfaceParticle(double t, const double* xy, double* XY) const {
    double P[2] = {xy[0], xy[1]};
    double stepLength = 0.0;
    for (int iteration = 0; iteration < 199; ++iteration) {
        // Every pass restarts from the query point, and P stays unchanged until all components are
        // summed, so they all see the same estimate.
        double Q[2] = {xy[0], xy[1]};
        for (size_t i = 0; i < amplitudes.size(); ++i) {
            const double ac = amplitudes[i] * std::cos(Phase(i, t, P[0], P[1]));
            Q[0] += ac * cosines[i];
            Q[1] += ac * sines[i];
        }
        double step[2];
        SubtractArrays(P, Q, step, 2);
        P[0] = Q[0];
        P[1] = Q[1];
        stepLength = Norm(step, 2);
        if (stepLength < 1e-8)
            break;
    }
    XY[0] = P[0];
    XY[1] = P[1];
    return stepLength;
}

double GerstnerWaves::SolveParticle(double t, const double* xyz, double* XYB) const {
    // The starting depth is clamped so that the first exponentials do not exceed 1 for a point
    // high above still water. Q below still starts from the unclamped z, which lets the solution
    // come out negative in air.
    double P[3] = {xyz[0], xyz[1], std::max(xyz[2], 0.0)};
    double stepLength = 0.0;
    for (int iteration = 0; iteration < 99; ++iteration) {
        double Q[3] = {xyz[0], xyz[1], xyz[2]};
        for (size_t i = 0; i < amplitudes.size(); ++i) {
            const double phase = Phase(i, t, P[0], P[1]);
            const double ae = amplitudes[i] * std::exp(-waveNumbers[i] * P[2]);
            const double c = std::cos(phase);
            Q[0] += ae * c * cosines[i];
            Q[1] += ae * c * sines[i];
            Q[2] += ae * std::sin(phase);
        }
        double step[3];
        SubtractArrays(P, Q, step, 3);
        P[0] = Q[0];
        P[1] = Q[1];
        P[2] = Q[2];
        stepLength = Norm(step, 3);
        if (stepLength < 1e-6)
            break;
    }
    XYB[0] = P[0];
    XYB[1] = P[1];
    XYB[2] = P[2];
    return stepLength;
}

// At mean depth zero the decay factor is 1, so no exponential appears; pos.z has no influence.
double GerstnerWaves::WaveElevation(double t, const Vec3& pos) const {
    const double xy[2] = {pos.x, pos.y};
    double XY[2];
    SolveSurfaceParticle(t, xy, XY);
    double sum = 0.0;
    for (size_t i = 0; i < amplitudes.size(); ++i)
        sum += amplitudes[i] * std::sin(Phase(i, t, XY[0], XY[1]));
    return -sum;
}

void GerstnerWaves::SurfaceNormal(double t, const Vec3& pos, Vec3& out) const {
    const double xy[2] = {pos.x, pos.y};
    double XY[2];
    SolveSurfaceParticle(t, xy, XY);
    // Derivatives of the surface particle's position with respect to its mean position.
    double dzdX = 0.0, dzdY = 0.0, dxdX = 1.0, dydY = 1.0, dxdY = 0.0;
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        const double phase = Phase(i, t, XY[0], XY[1]);
        const double w = waveNumbers[i] * amplitudes[i];
        const double c = std::cos(phase);
        const double s = std::sin(phase);
        dzdX += w * cosines[i] * c;
        dzdY += w * sines[i] * c;
        // The phase falls by k cos(theta) per metre of X, hence the minus signs in the horizontal
        // derivatives.
        dxdX -= w * cosines[i] * cosines[i] * s;
        dydY -= w * sines[i] * sines[i] * s;
        dxdY -= w * sines[i] * cosines[i] * s;
    }
    // The Eulerian slope (dz/dx, dz/dy) = J^-T (dz/dX, dz/dY) with J = d(x, y) / d(X, Y),
    // symmetric here. A folded surface (det J = 0) gets the calm normal.
    const double det = dxdX * dydY - dxdY * dxdY;
    // For a surface z = f(x, y) with z down, (df/dx, df/dy, -1) points up out of the water, so
    // only the two slopes remain to be filled in.
    double n[3] = {0.0, 0.0, -1.0};
    if (std::abs(det) > 1e-12) {
        n[0] = (dydY * dzdX - dxdY * dzdY) / det;
        n[1] = (dxdX * dzdY - dxdY * dzdX) / det;
    }
    Normalize3(n);
    out = {n[0], n[1], n[2]};
}

// Time derivative of the particle's position at constant mean position, which is why no derivative
// of P appears. pos and out must be different objects, because out is cleared before pos is read.
void GerstnerWaves::ParticleVelocity(double t, const Vec3& pos, Vec3& out) const {
    out = {0.0, 0.0, 0.0};
    double P[3];
    SolveParticle(t, pos, P);
    // The test uses the mean depth, not pos.z: a point above still water but inside a crest has
    // P[2] > 0 and moves with the water.
    if (P[2] <= 0.0 || componentCount == 0)
        return;
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        const double phase = Phase(i, t, P[0], P[1]);
        const double b = amplitudes[i] * frequencies[i] * std::exp(-waveNumbers[i] * P[2]);
        const double s = std::sin(phase);
        out.x += b * s * cosines[i];
        out.y += b * s * sines[i];
        out.z += -b * std::cos(phase);
    }
}

// Second time derivative at constant mean position, so the factor is a w^2 and sine and cosine
// trade places against the velocity.
void GerstnerWaves::ParticleAcceleration(double t, const Vec3& pos, Vec3& out) const {
    out = {0.0, 0.0, 0.0};
    double P[3];
    SolveParticle(t, pos, P);
    if (P[2] <= 0.0 || componentCount == 0)
        return;
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        const double phase = Phase(i, t, P[0], P[1]);
        const double J =
            amplitudes[i] * frequencies[i] * frequencies[i] * std::exp(-waveNumbers[i] * P[2]);
        const double c = std::cos(phase);
        out.x += J * c * cosines[i];
        out.y += J * c * sines[i];
        out.z += J * std::sin(phase);
    }
}

// Subtracts the still-water part rho g z from the particle's pressure rho g B. A particle with
// mean depth 5 m found at z = 4.2 m gives rho g times 0.8 m; in calm water B equals z and the
// result is 0.
double GerstnerWaves::DynamicPressure(double t, const Vec3& pos) const {
    double P[3];
    SolveParticle(t, pos, P);
    return P[2] > 0.0 ? density * gravity * (P[2] - pos.z) : 0.0;
}

// A particle keeps the pressure of its mean depth, so no sum over components is needed once B is
// known.
double GerstnerWaves::TotalPressure(double t, const Vec3& pos) const {
    double P[3];
    SolveParticle(t, pos, P);
    return P[2] > 0.0 ? density * gravity * P[2] : 0.0;
}

// Each output comes from its own operation and so matches it exactly, at the cost of two surface
// iterations and three particle iterations.
void GerstnerWaves::Kinematics(double t, const Vec3& pos, double& elevation, Vec3& normal,
                               Vec3& velocity, Vec3& acceleration, double& pressure) const {
    elevation = WaveElevation(t, pos);
    SurfaceNormal(t, pos, normal);
    ParticleVelocity(t, pos, velocity);
    ParticleAcceleration(t, pos, acceleration);
    pressure = TotalPressure(t, pos);
}
