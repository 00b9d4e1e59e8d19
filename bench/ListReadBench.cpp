// Building a model whose parameters and constant inputs are long lists of numbers: a
// measured signal of 300,000 or 1,000,000 samples, read by the engine's parameter getters
// and by a constant input port. Reading must grow with the length of the list, not with
// its square.
#include "BenchSupport.h"
#include "CKvSim.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// "0.000001,0.000002,...": n elements of nine characters each.
std::string NumberList(int n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 10);
    char element[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(element, sizeof element, i > 0 ? ",%.6f" : "%.6f", (i + 1) * 1e-6);
        text += element;
    }
    return text;
}

void Build(benchmark::State& state, const std::string& xml) {
    BenchFolder folder("list_read");
    for (auto _ : state) {
        auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
        benchmark::DoNotOptimize(sim.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Src/SignalList: the times and the values, each a list of n numbers.
void BM_SignalListParameters(benchmark::State& state) {
    const std::string list = NumberList(static_cast<int>(state.range(0)));
    Build(state, Model("STEPSIZE=\"0.01\"",
                       Lib("Src/SignalList", "L", "Times=\"" + list + "\" Values=\"" + list + "\""),
                       "", ""));
}

// A gain of width n fed by a constant list of n numbers.
void BM_ConstantInputList(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Build(state, Model("STEPSIZE=\"0.01\"",
                       Lib("Math/Gain", "G", "PortWidth=\"" + std::to_string(n) + "\" Gain=\"2\""),
                       "<Connection G.In=\"" + NumberList(n) + "\"/>", ""));
}

BENCHMARK(BM_SignalListParameters)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_ConstantInputList)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
