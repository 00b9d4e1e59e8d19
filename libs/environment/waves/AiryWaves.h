#pragma once

#include "LinearWaveTheory.h"

class ISimObjectCreator;

// Superposed linear (Airy) deep-water waves, the hot path of every model with waves. The
// components are evaluated four at a time: the horizontal projection, the phase and the
// decay exponent are computed in double and rounded to float, sine, cosine and exponential
// run in float on four lanes (Cephes), and every sum over components is accumulated in
// double in component order. Only the first 4 floor(N / 4) components take part.
//
// Sums that use the depth decay stop after the first group of four in which some component
// has decayed below the cut-off fraction; the components are sorted by wave number, so the
// skipped ones have decayed further still.
class AiryWaves : public LinearWaveTheory {
public:
    AiryWaves(const std::vector<double>& amplitudes_, const std::vector<double>& phases_,
              const std::vector<double>& frequencies_, const std::vector<double>& directions_,
              ISimObjectCreator* creator = nullptr);

    double WaveElevation(double t, const Vec3& pos) const override;
    void SurfaceNormal(double t, const Vec3& pos, Vec3& out) const override;
    // Points above still water get the velocity at z = 0.
    void ParticleVelocity(double t, const Vec3& pos, Vec3& out) const override;
    // Zero above still water.
    void ParticleAcceleration(double t, const Vec3& pos, Vec3& out) const override;
    // Zero above still water.
    double DynamicPressure(double t, const Vec3& pos) const override;
    // 0 above the surface; rho g (z - eta) between the surface and still water; below still
    // water rho g (z + wave sum), never negative.
    double TotalPressure(double t, const Vec3& pos) const override;
    // One pass at z' = max(z, 0) with the cut-off over all outputs, so that the elevation and
    // normal of a deep point hold only the groups summed before the stop.
    void Kinematics(double t, const Vec3& pos, double& elevation, Vec3& normal, Vec3& velocity,
                    Vec3& acceleration, double& pressure) const override;
    // One pass: the elevation takes the sines of the velocity's groups and sums the groups
    // past the velocity's cut-off alone, so both equal their own operations' answers.
    double ElevationAndVelocity(double t, const Vec3& pos, Vec3& velocity) const override;

    void SetHarmonicCutoff(double fraction) override;

private:
    // Sine, cosine and (when decay) exp(-k z') of the four components of group g.
    void Lanes(int g, double t, double x, double y, double zp, bool decay, float* S, float* C,
               float* E) const;
    // Calls term(i, S_i, C_i, E_i) for every component in order, group by group, stopping
    // after a group past the cut-off when decay is set.
    template <bool kDecay, class Term>
    void Sum(double t, const Vec3& pos, double zp, Term&& term) const;
    void UpdateStopDepths();

    // Per group: the sum stops after it at depths z' beyond this [m].
    std::vector<double> stopDepths;
};
