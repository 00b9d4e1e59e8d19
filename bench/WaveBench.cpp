// Cost per query point of the wave kinematics and current fields: the four-lane float Airy
// sums against a plain double loop with libm over the same 52 components (no groups, no
// cut-off), Gerstner kinematics, and the two current fields.
#include "AiryWaves.h"
#include "CurrentField3DArray.h"
#include "DeepSeaGravityWaves.h"
#include "DepthVaryingCurrentField.h"
#include "GerstnerWaves.h"
#include "TestCreator.h"
#include "WaveSpectrumGenerator.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

// Points in one timed iteration of every benchmark here. SetPerPoint divides by the same constant,
// so a loop that visits another number of points would report a wrong cost.
const int kPoints = 100000;

// The 52 wave components shared by the component-sum benchmarks. The generator's inputs are fixed
// constants, and its results are kept in vectors that outlive the local generator. Entry i of all
// four vectors describes one component.
struct Sea {
    std::vector<double> a, ph, w, dir;
    Sea() {
        const SpectrumInput in = {4.0, 8.0, 0.6597344572538565, 2.0, false, 0.5, 3.0};
        const WaveSpectrumGenerator g(0, in, 52, 7);
        a = g.GetAmplitudes();
        ph = g.GetPhases();
        w = g.GetFrequencies();
        dir = g.GetDirections();
    }
};

// Built on the first call and then shared. Callers fetch it before their timed loop, so generating
// the spectrum is not measured.
const Sea& TheSea() {
    static const Sea sea;
    return sea;
}

// Fills a grid row by row, 317 points to a row: x runs from -200 to 210.8 in steps of 1.3, y from
// -140 to 143.5 in steps of 0.9. Point 318, for example, is column 1 of row 1, at (-198.7,
// -139.1). The last row is partial, with 145 points.
std::vector<Vec3> Points(double z) {
    std::vector<Vec3> p(kPoints);
    for (int i = 0; i < kPoints; ++i)
        p[i] = {(i % 317) * 1.3 - 200.0, (i / 317) * 0.9 - 140.0, z};
    return p;
}

// The reference: every component in double with libm.
struct DoubleWaves {
    std::vector<double> a, ph, w, k, c, s;
    // Copies what it needs, so the sea is used only during construction. Direction sines and
    // cosines are computed once here and stay out of the per-point cost.
    explicit DoubleWaves(const Sea& sea) : a(sea.a), ph(sea.ph), w(sea.w) {
        for (size_t i = 0; i < a.size(); ++i) {
            // Deep-water dispersion, k = w² / g: a period of 8 s gives w = 0.785 and k = 0.063.
            k.push_back(w[i] * w[i] / 9.81);
            c.push_back(std::cos(sea.dir[i]));
            s.push_back(std::sin(sea.dir[i]));
        }
    }
    // Depth is ignored. The sign matches Kinematics, where z points down and eta is the surface's
    // z coordinate, so a positive value is a trough.
    double Elevation(double t, const Vec3& p) const {
        double eta = 0;
        for (size_t i = 0; i < a.size(); ++i)
            eta -= a[i] * std::sin(w[i] * t - k[i] * (p.x * c[i] + p.y * s[i]) - ph[i]);
        return eta;
    }
    void Kinematics(double t, const Vec3& p, double& eta, Vec3& n, Vec3& v, Vec3& acc,
                    double& pressure) const {
        // The outputs are accumulated in the loop and callers reuse the same variables for every
        // point, so they must be cleared first.
        eta = 0;
        double gx = 0, gy = 0, sum = 0;
        v = {0, 0, 0};
        acc = {0, 0, 0};
        for (size_t i = 0; i < a.size(); ++i) {
            const double phi = w[i] * t - k[i] * (p.x * c[i] + p.y * s[i]) - ph[i];
            // One sine, cosine and exponential per component serve all the outputs. E is the decay
            // with depth: for k = 0.063 it is 1 at z = 0 and about 0.023 at z = 60.
            const double S = std::sin(phi), C = std::cos(phi), E = std::exp(-k[i] * p.z);
            eta -= a[i] * S;
            // gx and gy are the slopes of eta in x and y. They describe the surface itself, so
            // they carry no decay factor.
            gx += a[i] * k[i] * c[i] * C;
            gy += a[i] * k[i] * s[i] * C;
            // b is the orbital speed at this depth. Differentiating the velocity terms in time
            // brings out another w, hence J, and turns S into C and -C into S.
            const double b = a[i] * w[i] * E, J = b * w[i];
            v = {v.x + b * c[i] * S, v.y + b * s[i] * S, v.z - b * C};
            acc = {acc.x + J * c[i] * C, acc.y + J * s[i] * C, acc.z + J * S};
            sum += E * a[i] * S;
        }
        const double len = std::sqrt(gx * gx + gy * gy + 1);
        // The unit normal points out of the water, towards negative z. Flat water gives (0, 0,
        // -1), and the 1 under the root keeps len from reaching zero.
        n = {gx / len, gy / len, -1 / len};
        // Hydrostatic plus wave pressure, without the atmosphere's. At z = 0 the sum equals -eta,
        // so a crest raises the pressure there.
        pressure = 1025 * 9.81 * (p.z + sum);
    }
};

// Call it after the timed loop, when the iteration count is final. The inverted rate is seconds
// per point: 100,000 points in 5 ms print as 50n.
void SetPerPoint(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["ns/point"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kPoints),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void AiryElevation(benchmark::State& state) {
    const Sea& sea = TheSea();
    const AiryWaves waves(sea.a, sea.ph, sea.w, sea.dir);
    const std::vector<Vec3> p = Points(0.0);
    for (auto _ : state)
        for (const Vec3& q : p)
            benchmark::DoNotOptimize(waves.WaveElevation(1.5, q));
    SetPerPoint(state);
}

void DoubleElevation(benchmark::State& state) {
    const DoubleWaves waves(TheSea());
    const std::vector<Vec3> p = Points(0.0);
    for (auto _ : state)
        for (const Vec3& q : p)
            benchmark::DoNotOptimize(waves.Elevation(1.5, q));
    SetPerPoint(state);
}

// A template because DoubleWaves shares only the call's signature with the library's wave classes,
// not a base class. All points lie at the one depth z.
template <class Waves>
void RunKinematics(benchmark::State& state, const Waves& waves, double z) {
    const std::vector<Vec3> p = Points(z);
    double eta, pressure;
    Vec3 n, v, a;
    for (auto _ : state)
        for (const Vec3& q : p) {
            waves.Kinematics(1.5, q, eta, n, v, a, pressure);
            benchmark::DoNotOptimize(eta);
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(pressure);
        }
    SetPerPoint(state);
}

void AiryKinematics(benchmark::State& state) {
    const Sea& sea = TheSea();
    const AiryWaves waves(sea.a, sea.ph, sea.w, sea.dir);
    RunKinematics(state, waves, static_cast<double>(state.range(0)));
}

void DoubleKinematics(benchmark::State& state) {
    // The temporary lives until RunKinematics returns, so its set-up precedes the timed loop.
    RunKinematics(state, DoubleWaves(TheSea()), static_cast<double>(state.range(0)));
}

void GerstnerKinematics(benchmark::State& state) {
    const Sea& sea = TheSea();
    const GerstnerWaves waves(sea.a, sea.ph, sea.w, sea.dir, nullptr);
    RunKinematics(state, waves, static_cast<double>(state.range(0)));
}

void RunCurrent(benchmark::State& state, ICurrentField& field) {
    std::vector<Vec3> p = Points(0.0);
    // Depths cycle through 0 to 48 in steps of 0.5. As 97 does not divide 317, the pattern shifts
    // from row to row.
    for (int i = 0; i < kPoints; ++i)
        p[i].z = (i % 97) * 0.5;
    Vec3 out;
    for (auto _ : state)
        for (const Vec3& q : p) {
            field.GetCurrent(0.0, nullptr, q, out);
            benchmark::DoNotOptimize(out);
        }
    SetPerPoint(state);
}

void LayeredCurrent(benchmark::State& state) {
    DepthVaryingCurrentField field({1.0, 0.8, 0.5, 0.3, 0.1}, {0.0, 0.2, 0.4, 0.6, 0.8},
                                   {0.0, 5.0, 15.0, 30.0, 60.0}, 5);
    RunCurrent(state, field);
}

void GridCurrent(benchmark::State& state) {
    const int nx = 60, ny = 50, nz = 12;
    // The cast comes first so that the whole product, 36,000 nodes, is computed as size_t.
    const size_t n = static_cast<size_t>(nx) * ny * nz;
    std::vector<double> u(n, 0.5), v(n, 0.2), w(n, 0.0), levels(nz);
    // Levels run from 0 to 55, so the deepest query, 48, stays within them.
    for (int k = 0; k < nz; ++k)
        levels[k] = k * 5.0;
    CurrentField3DArray field(u, v, w, nx, ny, nz, levels, 10.0, 10.0);
    RunCurrent(state, field);
}

// The environment's fluid velocity (waves, layered current, no wake) against the wave
// theory's particle velocity alone at the same points, and the fluid state against the
// theory's one-pass kinematics.
struct Environment {
    // Must be declared before sea, which receives its address while being constructed. The four
    // thicknesses add up to 5, 15, 30 and 60, the levels LayeredCurrent uses, with the same five
    // speeds and directions.
    basetest::TestCreator creator{"Sea",
                                  {{"Spectrum", "Spectrum"},
                                   {"RandomNumberSeed", "7"},
                                   {"MeanWavePeriod", "8"},
                                   {"DepthLayerThickness", "5,10,15,30"},
                                   {"CurrentVelocity", "1,0.8,0.5,0.3,0.1"},
                                   {"CurrentDirectionRads", "0,0.2,0.4,0.6,0.8"}}};
    DeepSeaGravityWaves sea{"Sea", &creator};
};

std::vector<Vec3> WaterPoints() {
    std::vector<Vec3> p = Points(0.0);
    // Starts at 0.5 rather than 0, so no point lies on the still-water plane; the deepest is 48.5.
    for (int i = 0; i < kPoints; ++i)
        p[i].z = 0.5 + (i % 97) * 0.5;
    return p;
}

void EnvironmentFluidVelocity(benchmark::State& state) {
    Environment env;
    const std::vector<Vec3> p = WaterPoints();
    Vec3 out;
    for (auto _ : state)
        for (const Vec3& q : p) {
            env.sea.GetFluidVelocity(1.5, nullptr, q, out);
            benchmark::DoNotOptimize(out);
        }
    SetPerPoint(state);
}

void TheoryParticleVelocity(benchmark::State& state) {
    Environment env;
    // The theory is taken from an identically configured environment, so both benchmarks of the
    // pair evaluate the same waves at the same time and points.
    const LinearWaveTheory& theory = env.sea.GetWaveTheory();
    const std::vector<Vec3> p = WaterPoints();
    Vec3 out;
    for (auto _ : state)
        for (const Vec3& q : p) {
            theory.ParticleVelocity(1.5, q, out);
            benchmark::DoNotOptimize(out);
        }
    SetPerPoint(state);
}

void EnvironmentFillFluidState(benchmark::State& state) {
    Environment env;
    const std::vector<Vec3> p = WaterPoints();
    FluidState out;
    for (auto _ : state)
        for (const Vec3& q : p) {
            env.sea.FillFluidState(1.5, nullptr, q, out);
            benchmark::DoNotOptimize(out);
        }
    SetPerPoint(state);
}

void TheoryKinematics(benchmark::State& state) {
    Environment env;
    const LinearWaveTheory& theory = env.sea.GetWaveTheory();
    const std::vector<Vec3> p = WaterPoints();
    FluidState out;
    for (auto _ : state)
        for (const Vec3& q : p) {
            // Writes into a FluidState, as FillFluidState does, so both sides of the comparison
            // store their results alike.
            theory.Kinematics(1.5, q, out.elevation, out.surfaceNormal, out.fluidVelocity,
                              out.fluidAcceleration, out.pressure);
            benchmark::DoNotOptimize(out);
        }
    SetPerPoint(state);
}

} // namespace

BENCHMARK(EnvironmentFluidVelocity)->Unit(benchmark::kMillisecond);
BENCHMARK(TheoryParticleVelocity)->Unit(benchmark::kMillisecond);
BENCHMARK(EnvironmentFillFluidState)->Unit(benchmark::kMillisecond);
BENCHMARK(TheoryKinematics)->Unit(benchmark::kMillisecond);
BENCHMARK(AiryElevation)->Unit(benchmark::kMillisecond);
BENCHMARK(DoubleElevation)->Unit(benchmark::kMillisecond);
// Depth 0 (every group summed) and 60 m (the cut-off ends the sum early).
BENCHMARK(AiryKinematics)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);
// The reference has no cut-off, so both depths sum all 52 components.
BENCHMARK(DoubleKinematics)->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond);
// Fixed at a single pass over the 100,000 points instead of a count chosen by the library.
BENCHMARK(GerstnerKinematics)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LayeredCurrent)->Unit(benchmark::kMillisecond);
BENCHMARK(GridCurrent)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
