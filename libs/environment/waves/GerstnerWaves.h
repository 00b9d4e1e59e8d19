#pragma once

#include "LinearWaveTheory.h"

class ISimObjectCreator;

// Superposed trochoidal (Gerstner) waves. The particle with mean position (X, Y) and mean
// depth B is at
//   x = X - sum a e^(-kB) cos(phase) cos(theta), y = Y - sum a e^(-kB) cos(phase) sin(theta),
//   z = B - sum a e^(-kB) sin(phase),
// with the phase taken at (X, Y); the surface is made of the particles with B = 0. A query
// at a fixed point first finds, by fixed-point iteration, the particle that is there. All
// components take part in double precision; the harmonic cut-off is not used.
class GerstnerWaves : public LinearWaveTheory {
public:
    // Refuses through the creator a sea with sum (k a)^2 >= 1, for which the iteration
    // does not converge; without a creator it throws CExceptions with the bare message.
    GerstnerWaves(const std::vector<double>& amplitudes_, const std::vector<double>& phases_,
                  const std::vector<double>& frequencies_, const std::vector<double>& directions_,
                  ISimObjectCreator* creator);

    double WaveElevation(double t, const Vec3& pos) const override;
    void SurfaceNormal(double t, const Vec3& pos, Vec3& out) const override;
    // Zero at and above the surface.
    void ParticleVelocity(double t, const Vec3& pos, Vec3& out) const override;
    void ParticleAcceleration(double t, const Vec3& pos, Vec3& out) const override;
    double DynamicPressure(double t, const Vec3& pos) const override;
    double TotalPressure(double t, const Vec3& pos) const override;
    void Kinematics(double t, const Vec3& pos, double& elevation, Vec3& normal, Vec3& velocity,
                    Vec3& acceleration, double& pressure) const override;

    // The surface particle (X, Y) above the point (x, y) = xy; returns the last step length.
    // Tolerance 1e-8 m, at most 199 iterations.
    double SolveSurfaceParticle(double t, const double* xy, double* XY) const;
    // The particle (X, Y, B) at the point xyz; returns the last step length. Tolerance
    // 1e-6 m, at most 99 iterations; B < 0 for a point above the surface.
    double SolveParticle(double t, const double* xyz, double* XYB) const;
    double SolveParticle(double t, const Vec3& pos, double* XYB) const {
        const double xyz[3] = {pos.x, pos.y, pos.z};
        return SolveParticle(t, xyz, XYB);
    }

private:
    double Phase(size_t i, double t, double X, double Y) const;
};
