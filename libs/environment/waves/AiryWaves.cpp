/*
 * Sums linear wave components at a point and time into elevation, surface normal, velocity,
 * acceleration and pressure. Lanes evaluates sine, cosine and depth decay for four components at
 * once in single precision, and Sum feeds them one by one to the lambda of the calling method.
 * Deep points end the sum early by means of stopDepths, which must be rebuilt whenever the cutoff
 * changes. The z axis points down, so a crest has a negative elevation and a point is dry when the
 * elevation exceeds its z.
 */
#include "AiryWaves.h"

#include "CephesSse.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounded to float and back: the precision of the four-lane terms.
inline double R(double v) {
    // Removing a rounding step changes results in their last digits: 0.1 comes back as about
    // 0.1000000015.
    return static_cast<double>(static_cast<float>(v));
}

// Largest exponent whose float exponential neither overflows nor becomes denormal.
const float kExpLimit = 88.3762626647949f;

} // namespace

AiryWaves::AiryWaves(const std::vector<double>& amplitudes_, const std::vector<double>& phases_,
                     const std::vector<double>& frequencies_,
                     const std::vector<double>& directions_, ISimObjectCreator* /*creator*/)
    : LinearWaveTheory(amplitudes_, phases_, frequencies_, directions_) {
    UpdateStopDepths();
}

void AiryWaves::SetHarmonicCutoff(double fraction) {
    // The base class must take the new fraction first, because the stop depths are computed from
    // logCutoff.
    LinearWaveTheory::SetHarmonicCutoff(fraction);
    UpdateStopDepths();
}

void AiryWaves::UpdateStopDepths() {
    // exp(-k z') < c  <=>  z' > ln c / -k; 2^-23 keeps a zero wave number from dividing by 0.
    const int groups = componentCount / 4;
    stopDepths.assign(static_cast<size_t>(groups), 0.0);
    for (int g = 0; g < groups; ++g) {
        double depth = HUGE_VAL;
        for (int l = 0; l < 4; ++l) {
            const double k = waveNumbers[static_cast<size_t>(4 * g + l)];
            // The minimum belongs to the largest wave number of the group. For a cutoff of 0.01,
            // ln c is -4.605, and k = 0.1 gives a stop depth of about 46 m.
            depth = std::min(depth, logCutoff / R(1.0 / 8388608.0 - k));
        }
        stopDepths[static_cast<size_t>(g)] = depth;
    }
}

void AiryWaves::Lanes(int g, double t, double x, double y, double zp, bool decay, float* S,
                      float* C, float* E) const {
    alignas(16) float phase[4];
    alignas(16) float exponent[4];
    const size_t first = static_cast<size_t>(4 * g);
    for (size_t l = 0; l < 4; ++l) {
        const size_t i = first + l;
        // The distance of the point along the component's direction of travel.
        const float s = static_cast<float>(x * cosines[i] + y * sines[i]);
        // The terms are combined in double and rounded once at the end, so a large t does not cost
        // more precision than necessary.
        phase[l] = static_cast<float>(t * frequencies[i] - static_cast<double>(s) * waveNumbers[i] -
                                      phases[i]);
        if (decay) {
            const float e = static_cast<float>(-waveNumbers[i] * zp);
            // With wave number 1 and zp = 100 the exponent -100 is held at about -88.4, where the
            // exponential is still a normal float.
            exponent[l] = std::min(std::max(e, -kExpLimit), kExpLimit);
        }
    }
    __m128 sinV, cosV;
    cephes::SinCos4(_mm_load_ps(phase), &sinV, &cosV);
    // These stores need 16-byte alignment, hence the alignas(16) on the arrays that callers pass.
    // E is written only with decay, so callers preset it to ones.
    _mm_store_ps(S, sinV);
    _mm_store_ps(C, cosV);
    if (decay)
        _mm_store_ps(E, cephes::Exp4(_mm_load_ps(exponent)));
}

template <bool kDecay, class Term>
void AiryWaves::Sum(double t, const Vec3& pos, double zp, Term&& term) const {
    alignas(16) float S[4], C[4], E[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int groups = componentCount / 4;
    for (int g = 0; g < groups; ++g) {
        Lanes(g, t, pos.x, pos.y, zp, kDecay, S, C, E);
        for (int l = 0; l < 4; ++l)
            term(static_cast<size_t>(4 * g + l), static_cast<double>(S[l]),
                 static_cast<double>(C[l]), static_cast<double>(E[l]));
        // Tested after the group has been added, so the first group always counts. Dropping the
        // rest is justified as long as wave numbers do not decrease from group to group, since
        // later components then decay at least as fast.
        if (kDecay && zp > stopDepths[static_cast<size_t>(g)])
            break;
    }
}

double AiryWaves::WaveElevation(double t, const Vec3& pos) const {
    double sum = 0.0;
    Sum<false>(t, pos, 0.0, [&](size_t i, double S, double, double) { sum += amplitudes[i] * S; });
    // The sum is positive upwards; the sign turns it into a z coordinate.
    return -sum;
}

void AiryWaves::SurfaceNormal(double t, const Vec3& pos, Vec3& out) const {
    double gx = 0.0, gy = 0.0;
    Sum<false>(t, pos, 0.0, [&](size_t i, double, double C, double) {
        const double ak = R(amplitudes[i] * waveNumbers[i]);
        gx += ak * cosines[i] * C;
        gy += ak * sines[i] * C;
    });
    // gx and gy are the slopes of the elevation. The added 1 keeps the length at 1 or more, and
    // flat water gives (0, 0, -1), pointing up.
    const double length = std::sqrt(gx * gx + gy * gy + 1.0);
    out = {gx / length, gy / length, -1.0 / length};
}

void AiryWaves::ParticleVelocity(double t, const Vec3& pos, Vec3& out) const {
    // out is cleared before pos is read, so the two must not be the same object.
    out = {0.0, 0.0, 0.0};
    // Above the mean level the depth is held at 0, so the decay factor stays 1 instead of growing
    // with height.
    Sum<true>(t, pos, std::max(pos.z, 0.0), [&](size_t i, double S, double C, double E) {
        const double b = R(amplitudes[i] * frequencies[i] * E);
        out.x += b * cosines[i] * S;
        out.y += b * sines[i] * S;
        out.z += -R(C * b);
    });
}

double AiryWaves::ElevationAndVelocity(double t, const Vec3& pos, Vec3& out) const {
    alignas(16) float S[4], C[4], E[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const double zp = std::max(pos.z, 0.0);
    double sum = 0.0;
    Vec3 v = {0.0, 0.0, 0.0};
    // Elevation needs every group while velocity may stop early, so this method runs its own loop
    // in place of Sum and merely switches the decay part off once a group's stop depth is passed.
    bool decay = true;
    const int groups = componentCount / 4;
    for (int g = 0; g < groups; ++g) {
        // The phases, and so the sines, do not depend on whether the decay is computed.
        Lanes(g, t, pos.x, pos.y, zp, decay, S, C, E);
        for (size_t l = 0; l < 4; ++l) {
            const size_t i = static_cast<size_t>(4 * g) + l;
            const double Sd = static_cast<double>(S[l]);
            sum += amplitudes[i] * Sd;
            if (decay) {
                const double b = R(amplitudes[i] * frequencies[i] * static_cast<double>(E[l]));
                v.x += b * cosines[i] * Sd;
                v.y += b * sines[i] * Sd;
                v.z += -R(static_cast<double>(C[l]) * b);
            }
        }
        if (decay && zp > stopDepths[static_cast<size_t>(g)])
            decay = false;
    }
    out = v;
    return -sum;
}

void AiryWaves::ParticleAcceleration(double t, const Vec3& pos, Vec3& out) const {
    out = {0.0, 0.0, 0.0};
    // Points above the mean level get no acceleration, whereas ParticleVelocity gives them the
    // value at the mean level.
    if (pos.z < 0.0)
        return;
    Sum<true>(t, pos, pos.z, [&](size_t i, double S, double C, double E) {
        // The time derivative of the velocity terms: one more factor of frequency, with sine and
        // cosine exchanged.
        const double J = R(frequencies[i] * frequencies[i] * amplitudes[i] * E);
        out.x += J * cosines[i] * C;
        out.y += J * sines[i] * C;
        out.z += R(S * J);
    });
}

double AiryWaves::DynamicPressure(double t, const Vec3& pos) const {
    // Only the wave part is returned; the hydrostatic share is added in TotalPressure.
    if (pos.z < 0.0)
        return 0.0;
    double sum = 0.0;
    Sum<true>(t, pos, pos.z,
              [&](size_t i, double S, double, double E) { sum += R(R(E * amplitudes[i]) * S); });
    return density * gravity * sum;
}

double AiryWaves::TotalPressure(double t, const Vec3& pos) const {
    const double eta = WaveElevation(t, pos);
    if (eta > pos.z)
        return 0.0;
    // Inside a crest the pressure is the water column up to the surface: z = -1 and eta = -1.5
    // give 0.5 m of head. At z = 0 this agrees with the formula below, where the undecayed sum
    // equals -eta.
    if (pos.z < 0.0)
        return density * gravity * (pos.z - eta);
    double sum = 0.0;
    Sum<true>(t, pos, pos.z,
              [&](size_t i, double S, double, double E) { sum += E * amplitudes[i] * S; });
    const double p = density * gravity * (pos.z + sum);
    return p < 0.0 ? 0.0 : p;
}

void AiryWaves::Kinematics(double t, const Vec3& pos, double& elevation, Vec3& normal,
                           Vec3& velocity, Vec3& acceleration, double& pressure) const {
    double eta = 0.0, gx = 0.0, gy = 0.0, sum = 0.0;
    Vec3 v = {0.0, 0.0, 0.0};
    Vec3 a = {0.0, 0.0, 0.0};
    // One pass serves all outputs. Above the mean level the decay is 1, so sum equals -eta and the
    // pressure below becomes the same column, pos.z - eta, that TotalPressure uses.
    Sum<true>(t, pos, std::max(pos.z, 0.0), [&](size_t i, double S, double C, double E) {
        const double amp = amplitudes[i];
        eta += -amp * S;
        gx += amp * waveNumbers[i] * cosines[i] * C;
        gy += amp * waveNumbers[i] * sines[i] * C;
        const double b = R(amp * frequencies[i] * E);
        v.x += b * cosines[i] * S;
        v.y += b * sines[i] * S;
        v.z += -R(C * b);
        // Built from the already rounded b, so it can differ in the last digits from
        // ParticleAcceleration.
        const double J = R(b * frequencies[i]);
        a.x += J * cosines[i] * C;
        a.y += J * sines[i] * C;
        a.z += R(S * J);
        sum += E * amp * S;
    });
    const double length = std::sqrt(gx * gx + gy * gy + 1.0);
    normal = {gx / length, gy / length, -1.0 / length};
    elevation = eta;
    velocity = v;
    acceleration = a;
    pressure = density * gravity * (pos.z + sum);
    // Comes last so that a dry point overrides the computed pressure.
    if (eta > pos.z)
        pressure = 0.0;
}
