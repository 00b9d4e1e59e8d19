// One working derivative evaluation of the pellet field (face velocities, transport on depth
// slabs, source and sums) on a grid of 100 x 100 x 20 cells, with 1, 4 and 20 threads.
//   build/bin/korvo_bench_pellets
#include "CDefaultEnvironment.h"
#include "CIntegratorOptions.h"
#include "TestCreator.h"
#include "fish/PelletField.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

// The benchmark argument is the thread count, handed to the field as its numThreads parameter;
// everything else is the same in all runs, so the times show how the evaluation scales.
void Transport(benchmark::State& state) {
    const std::string threads = std::to_string(state.range(0));
    basetest::TestCreator creator("Feed", {{"numThreads", threads},
                                           {"dx", "0.5"},
                                           {"imax", "100"},
                                           {"jmax", "100"},
                                           {"kmax", "20"},
                                           {"feedingLevel", "1"},
                                           {"diffKappaXY", "0.01"},
                                           {"diffKappaZ", "0.002"},
                                           {"cageRad", "20"},
                                           {"cageCylDepth", "6"},
                                           {"cageTotDepth", "10"},
                                           {"feederCenterX", "50"},
                                           {"feederCenterY", "50"},
                                           {"feederType", "0"},
                                           {"feederTilt", "1"},
                                           {"feederAirSpeed", "15"},
                                           {"feederAngle", "0"},
                                           {"pelletWeight", "0.05"},
                                           {"sinkingSpeed", "0.08"},
                                           {"feedingRate", "1"},
                                           {"visParticleSize", "0.1"},
                                           {"visParticleMultiplier", "1"},
                                           {"visSinkingSpeedMultiplier", "1"},
                                           {"visParticleTimeToLive", "2"},
                                           {"visParticleColor", "ffffff"},
                                           {"visParticleFadeRate", "0"},
                                           {"visParticleQuota", "1"},
                                           {"visAngleSpread", "0"}});
    basetest::TestCreator seaCreator("Sea",
                                     {{"Seadepth", "100"}, {"CurrentVelocity", "0.1,0.05,0"}});
    // Declared before the field, so it is destroyed after it. The creator is given only its
    // address, and it is published before the field is constructed.
    CDefaultEnvironment sea("Sea", &seaCreator);
    creator.publishedResources["CSeaEnvironment"] = &sea;
    PelletField field("Feed", &creator);
    creator.EndConstruction();
    // The state vector has three more entries than there are cells; they sit at the end and start
    // at zero.
    std::vector<double> X(static_cast<size_t>(field.CellCount()) + 3, 0.0), dX(X.size(), 0.0);
    // Gives the cells uneven, non-negative values below 1.3, so that neighbours differ: 0, 0.37,
    // 0.74, 1.11, then 1.48 wraps to 0.18. The loop stops short of the last three states.
    for (size_t c = 0; c < X.size() - 3; ++c)
        X[c] = std::fmod(c * 0.37, 1.3);
    field.FinalSetup(0.0, X.data(), &creator);
    double t = 0.0;
    // Only time advances, by 0.1 per evaluation. X is not integrated, so dX never feeds back into
    // the concentrations being transported.
    for (auto _ : state) {
        field.OdeFcn(t, X.data(), dX.data(), false);
        t += 0.1;
    }
    state.counters["cells"] = field.CellCount();
}

// Wall-clock time is needed here: by default the library goes by the CPU time of the calling
// thread, which leaves out work done on other threads.
BENCHMARK(Transport)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
