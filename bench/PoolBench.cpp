// The thread pool against serial evaluation: 64 independent objects of about 1, 10 and
// 100 us of floating-point work each, evaluated serially and with 2, 4, 8 and all hardware
// threads (the caller counts as one).
#include "BenchSupport.h"
#include "CKvSim.h"
#include "ModelStructure.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kObjects = 64;

// Iterations of the work object's chain for about 1, 10 and 100 us on this class of
// machine; each run reports the serial time per object it measured.
constexpr int kIterations[] = {470, 4700, 47000};

std::string WorkModel(int iterations, int threads) {
    std::string objects, initialization = "<InitialCondition";
    for (int i = 0; i < kObjects; ++i) {
        const std::string name = "W" + std::to_string(i);
        objects += "<Lib LibName=\"" KORVO_BENCH_PLUGIN_DIR "/benchwork\" SimObject=\"Bench/Work\" "
                   "Name=\"" +
                   name + "\" Iterations=\"" + std::to_string(iterations) + "\"/>";
        initialization += " " + name + ".x=\"1\"";
    }
    return Model("STEPSIZE=\"0.01\" NUMCORES=\"" + std::to_string(threads) + "\"", objects, "",
                 initialization + "/>");
}

void BM_Work64(benchmark::State& state) {
    const int iterations = kIterations[state.range(0)];
    const int threads = state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency())
                                            : static_cast<int>(state.range(1));
    BenchFolder folder("pool");
    auto sim = std::make_unique<CKvSim>(WorkModel(iterations, threads), true, "results.txt",
                                        "bench.log", 0, -1, 0);
    ModelStructure* model = sim->GetModelStructure();
    std::vector<double> x(kObjects, 0.5), dx(kObjects);
    model->OdeFcn(0.0, x.data(), dx.data(), true); // the first evaluation runs serially
    double t = 0.0;
    for (auto _ : state) {
        model->OdeFcn(t, x.data(), dx.data(), false);
        benchmark::DoNotOptimize(dx.data());
        t += 1e-6;
    }
    state.counters["threads"] = threads;
    state.counters["us_per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kObjects * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 3; ++size)
        for (int threads : {1, 2, 4, 8, 0})
            b->Args({size, threads});
}

} // namespace

BENCHMARK(BM_Work64)->Apply(Arguments)->UseRealTime()->MinTime(0.3);
BENCHMARK_MAIN();
