// The lumped-mass cable measured the way mooring-line codes are compared: one studless chain
// line (the example chain_mooring.xml) run 60 s with the fixed-step Heun solver at its
// largest stable step, and a model of 64 such lines evaluated serially and on the thread pool.
#include "BenchSupport.h"
#include "CKvSim.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Steps the model to its end: wall time only, construction and teardown excluded.
void RunModel(benchmark::State& state, const std::string& xml, double simulated) {
    BenchFolder folder("cable");
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
        steps = 0;
        state.ResumeTiming();
        int result = StepResult::kRunning;
        while (result == StepResult::kRunning) {
            result = sim->PerformSingleStep();
            ++steps;
        }
        state.PauseTiming();
        if (result != StepResult::kEnded)
            state.SkipWithError("the run ended early");
        sim.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = static_cast<double>(steps);
    // Wall time per simulated second, in the benchmark's time unit per iteration.
    state.counters["per_simulated_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * simulated,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChainMooringLine(benchmark::State& state) {
    RunModel(state, ReadFile(KORVO_SOURCE_DIR "/examples/chain_mooring.xml"), 60.0);
}

// n independent lines in one sea, fairleads side by side; 10 s simulated.
std::string Lines(int n, int cores) {
    std::string objects = Lib("DefaultEnvironment", "Sea", "Seadepth=\"50\"");
    std::string connections;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i), y = std::to_string(50 * i);
        objects += Lib("Cable", "Line" + k,
                       "cableLength=\"400\" numElements=\"39\" diameter=\"0.1\" "
                       "cableWeight=\"200\" tensileCrossSectionArea=\"0.0085\" "
                       "displacementCrossSectionArea=\"0.0255\" hydrodynamicDiameter=\"0.18\"") +
                   Lib("Src/Sine", "Fairlead" + k,
                       "PortWidth=\"3\" PeriodS=\"10\" PhaseRad=\"0\" Amplitude=\"1,0,0\" "
                       "Bias=\"380," +
                           y + ",5\" StartTime=\"2\"");
        connections += "<Connection Line" + k + ".PositionA=\"0," + y + ",50\" Line" + k +
                       ".VelocityA=\"0,0,0\" Line" + k + ".PositionB=\"Fairlead" + k +
                       ".Out\" Line" + k + ".VelocityB=\"Fairlead" + k + ".OutDot\" Line" + k +
                       ".RetractedLengthA=\"0\" Line" + k + ".RetractedSpeedA=\"0\" Line" + k +
                       ".RetractedLengthB=\"0\" Line" + k + ".RetractedSpeedB=\"0\"/>";
    }
    return Model("INTEGRATORMETHOD=\"4\" STEPSIZE=\"0.0048\" TOUTPUT=\"0,0:1:10,10\" "
                 "FILEOUTPUT=\"object.Line0:ports\" NUMCORES=\"" +
                     std::to_string(cores) + "\"",
                 objects, connections, "");
}

void BM_ChainMooring64Lines(benchmark::State& state) {
    const int cores = static_cast<int>(state.range(0));
    RunModel(state, Lines(64, cores), 10.0);
    state.counters["threads"] = cores;
}

} // namespace

BENCHMARK(BM_ChainMooringLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChainMooring64Lines)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

BENCHMARK_MAIN();
