// A long run of a 1,000-state linear model through the C interface, against the same
// equations integrated by a hand-written loop with the same solver and step: the ratio is
// what the engine's generality costs. The model is two blocks per state; at 100,000 states
// (200,000 blocks) what an evaluation touches no longer fits in the caches. The resident
// memory of a block is measured apart, from models of two sizes.
#include "BenchSupport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStates = 1000;
constexpr double kStep = 1e-3;

double Rate(int i) {
    return 0.5 + static_cast<double>(i % 10) * 0.1;
}

// dx_i/dt = -k_i x_i as integrator blocks fed back through gains.
std::string LinearModel(int steps, int states = kStates) {
    std::string objects, connections, initialization = "<InitialCondition";
    for (int i = 0; i < states; ++i) {
        const std::string n = std::to_string(i);
        objects += Lib("Math/Integrator", "I" + n) +
                   Lib("Math/Gain", "K" + n, "Gain=\"" + std::to_string(-Rate(i)) + "\"");
        connections +=
            "<Connection I" + n + ".In=\"K" + n + ".Out\" K" + n + ".In=\"I" + n + ".Out\"/>";
        // A new element every hundred states: an XML parser may look for a repeated
        // attribute among all earlier ones of the element.
        if (i > 0 && i % 100 == 0)
            initialization += "/><InitialCondition";
        initialization += " I" + n + ".State=\"1\"";
    }
    char integration[200];
    std::snprintf(integration, sizeof integration,
                  "TOUTPUT=\"0,0:1:%g,%g\" STEPSIZE=\"%g\" INTEGRATORMETHOD=\"2\"", steps * kStep,
                  steps * kStep, kStep);
    return Model(integration, objects, connections, initialization + "/>");
}

void BM_EngineThroughCInterface(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    BenchFolder folder("engine");
    BoundEngine engine;
    if (!engine.Loaded()) {
        state.SkipWithError(engine.error);
        return;
    }
    const std::string xml = LinearModel(steps);
    double x0 = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        KvContext* ctx = engine.InitFromStringSim(xml.c_str(), "results.txt", "bench.log", 0, -1);
        state.ResumeTiming();
        while (engine.Simulate(ctx, 1e9, 1e9)) {
        }
        state.PauseTiming();
        const double* x = nullptr;
        engine.GetStates(ctx, &x);
        x0 = x[0];
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
        state.ResumeTiming();
    }
    state.counters["x0"] = x0;
    state.counters["steps_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * steps, benchmark::Counter::kIsRate);
}

// The same fixed-step Runge-Kutta-Fehlberg 4(5) step the engine takes (with its error
// estimate), on the same equations, written directly.
class HandWrittenRk45 {
public:
    explicit HandWrittenRk45(int states_ = kStates)
        : states(states_), k(6 * static_cast<size_t>(states)), x(states, 1.0), y(states),
          err(states), rate(states) {
        for (int i = 0; i < states; ++i)
            rate[i] = Rate(i);
    }

    void Steps(int steps) {
        static const double c[6] = {0, 1.0 / 4, 3.0 / 8, 12.0 / 13, 1, 1.0 / 2};
        static const double a[6][5] = {{0, 0, 0, 0, 0},
                                       {1.0 / 4, 0, 0, 0, 0},
                                       {3.0 / 32, 9.0 / 32, 0, 0, 0},
                                       {1932.0 / 2197, -7200.0 / 2197, 7296.0 / 2197, 0, 0},
                                       {439.0 / 216, -8, 3680.0 / 513, -845.0 / 4104, 0},
                                       {-8.0 / 27, 2, -3544.0 / 2565, 1859.0 / 4104, -11.0 / 40}};
        static const double b4[6] = {25.0 / 216, 0, 1408.0 / 2565, 2197.0 / 4104, -1.0 / 5, 0};
        static const double b5[6] = {16.0 / 135,      0,         6656.0 / 12825,
                                     28561.0 / 56430, -9.0 / 50, 2.0 / 55};
        for (int s = 0; s < steps; ++s, ++taken) {
            const double t = taken * kStep;
            for (int stage = 0; stage < 6; ++stage) {
                for (int i = 0; i < states; ++i) {
                    double v = x[i];
                    for (int j = 0; j < stage; ++j)
                        v += kStep * a[stage][j] * k[j * states + i];
                    y[i] = v;
                }
                benchmark::DoNotOptimize(t + c[stage] * kStep);
                for (int i = 0; i < states; ++i)
                    k[stage * states + i] = -rate[i] * y[i];
            }
            for (int i = 0; i < states; ++i) {
                double s4 = 0, s5 = 0;
                for (int j = 0; j < 6; ++j) {
                    s4 += b4[j] * k[j * states + i];
                    s5 += b5[j] * k[j * states + i];
                }
                err[i] = kStep * (s5 - s4);
                x[i] += kStep * s4;
            }
            benchmark::DoNotOptimize(err.data());
        }
    }
    double First() const { return x[0]; }

private:
    int states;
    std::vector<double> k, x, y, err, rate;
    long taken = 0;
};

void BM_HandWrittenRk45(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    double x0 = 0.0;
    for (auto _ : state) {
        HandWrittenRk45 loop;
        loop.Steps(steps);
        x0 = loop.First();
    }
    state.counters["x0"] = x0;
    state.counters["steps_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * steps, benchmark::Counter::kIsRate);
}

// The engine and the hand-written loop in turns of 1,000 steps each, each turn timed: on a
// machine whose speed drifts over seconds both see the same speeds, so the ratio of their
// sums is steadier than that of two long runs one after the other.
void BM_EngineAgainstHandWrittenInTurns(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    const int states = static_cast<int>(state.range(1));
    // About a second of hand-written work per turn at most.
    const int turn = std::max(1, std::min(steps, 1000 * kStates / states));
    BoundEngine engine;
    if (!engine.Loaded()) {
        state.SkipWithError(engine.error);
        return;
    }
    BenchFolder folder("engine_turns");
    const std::string xml = LinearModel(steps, states);
    double engineSeconds = 0.0, handSeconds = 0.0, x0 = 0.0, hand0 = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        KvContext* ctx = engine.InitFromStringSim(xml.c_str(), "results.txt", "bench.log", 0, -1);
        HandWrittenRk45 loop(states);
        for (int done = 0; done < steps; done += turn) {
            const auto t0 = Clock::now();
            engine.Simulate(ctx, turn * kStep, 1e9);
            const auto t1 = Clock::now();
            loop.Steps(turn);
            const auto t2 = Clock::now();
            engineSeconds += std::chrono::duration<double>(t1 - t0).count();
            handSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        const double* x = nullptr;
        engine.GetStates(ctx, &x);
        x0 = x[0];
        hand0 = loop.First();
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
    }
    const double evaluations = 6.0 * steps * 2 * states * static_cast<double>(state.iterations());
    state.counters["engine_s"] = engineSeconds;
    state.counters["hand_s"] = handSeconds;
    state.counters["ratio"] = engineSeconds / handSeconds;
    state.counters["ns_per_block"] = engineSeconds * 1e9 / evaluations;
    state.counters["x0_difference"] = x0 - hand0;
}

// One model's time per block and evaluation, turn by turn.
struct SizedRun {
    SizedRun(BoundEngine& engine_, int states_, int stepsPerTurn_, int turns)
        : engine(engine_), states(states_), stepsPerTurn(stepsPerTurn_) {
        const std::string xml = LinearModel(stepsPerTurn * (turns + 1), states);
        const std::string name = std::to_string(states);
        ctx = engine.InitFromStringSim(xml.c_str(), ("results" + name + ".txt").c_str(),
                                       ("bench" + name + ".log").c_str(), 0, -1);
    }
    ~SizedRun() {
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
    }
    SizedRun(const SizedRun&) = delete;
    SizedRun& operator=(const SizedRun&) = delete;
    bool Turn() {
        const auto start = std::chrono::steady_clock::now();
        const bool running = engine.Simulate(ctx, stepsPerTurn * kStep, 1e9);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nsPerBlock.push_back(seconds * 1e9 / (6.0 * stepsPerTurn * 2 * states));
        return running;
    }

    BoundEngine& engine;
    KvContext* ctx = nullptr;
    int states, stepsPerTurn;
    std::vector<double> nsPerBlock;
};

// The time per block and evaluation of the engine run at 2,000 blocks against 200,000 (in
// 40 turns) and against 20,000 blocks (in 20 turns), the two models stepped in turns of
// about the same work, so that both see the same speeds of a shared machine. The large
// model is built first, as the only model of its process would be.
void BM_TimePerBlockBySize(benchmark::State& state) {
    const int small = static_cast<int>(state.range(0)), large = static_cast<int>(state.range(1));
    const int turns = static_cast<int>(state.range(2));
    BoundEngine engine;
    if (!engine.Loaded()) {
        state.SkipWithError(engine.error);
        return;
    }
    BenchFolder folder("engine_sizes");
    for (auto _ : state) {
        SizedRun largeRun(engine, large, 2, turns);
        SizedRun smallRun(engine, small, 2 * large / small, turns);
        for (int turn = 0; turn < turns; ++turn)
            if (!largeRun.Turn() || !smallRun.Turn()) {
                state.SkipWithError("a run stopped early");
                return;
            }
        const auto& s = smallRun.nsPerBlock;
        const auto& l = largeRun.nsPerBlock;
        state.counters["small_ns_min"] = *std::min_element(s.begin(), s.end());
        state.counters["small_ns_median"] = Median(s);
        state.counters["large_ns_min"] = *std::min_element(l.begin(), l.end());
        state.counters["large_ns_median"] = Median(l);
        state.counters["ratio_min"] =
            state.counters["large_ns_min"] / state.counters["small_ns_min"];
        state.counters["ratio_median"] = Median(l) / Median(s);
    }
}

// The process's resident bytes, with the heap's free memory handed back first.
double ResidentBytes() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The heap's bytes in use, large blocks mapped on their own included.
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// A built model of the given states (two blocks each), with the resident and heap bytes it
// holds beyond the bound engine's.
struct BuiltModel {
    BuiltModel(BoundEngine& engine_, int states) : engine(engine_) {
        const std::string xml = LinearModel(1, states);
        const double resident = ResidentBytes(), heap = HeapBytes();
        ctx = engine.InitFromStringSim(xml.c_str(), "results.txt", "bench.log", 0, -1);
        residentBytes = ResidentBytes() - resident;
        heapBytes = HeapBytes() - heap;
    }
    ~BuiltModel() {
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
    }
    BuiltModel(const BuiltModel&) = delete;
    BuiltModel& operator=(const BuiltModel&) = delete;

    BoundEngine& engine;
    KvContext* ctx = nullptr;
    double residentBytes = 0.0, heapBytes = 0.0;
};

// The memory of one block: models of n and 2n states are built (one at a time) and the
// difference of what they hold, divided by the 2n blocks more, leaves out what every model
// holds whatever its size. Timed is the build of the larger one.
void BM_MemoryPerBlock(benchmark::State& state) {
    const int states = static_cast<int>(state.range(0));
    BoundEngine engine;
    if (!engine.Loaded()) {
        state.SkipWithError(engine.error);
        return;
    }
    BenchFolder folder("engine_memory");
    double residentSmall = 0.0, heapSmall = 0.0, residentLarge = 0.0, heapLarge = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            BuiltModel small(engine, states);
            residentSmall = small.residentBytes;
            heapSmall = small.heapBytes;
        }
        state.ResumeTiming();
        BuiltModel large(engine, 2 * states);
        state.PauseTiming();
        residentLarge = large.residentBytes;
        heapLarge = large.heapBytes;
        state.ResumeTiming();
    }
    const double moreBlocks = 2.0 * states;
    state.counters["resident_bytes_per_block"] = (residentLarge - residentSmall) / moreBlocks;
    state.counters["heap_bytes_per_block"] = (heapLarge - heapSmall) / moreBlocks;
}

} // namespace

BENCHMARK(BM_EngineThroughCInterface)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_EngineThroughCInterface)
    ->Name("Short")
    ->Arg(5000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_HandWrittenRk45)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
// The short pair, for alternating runs on a machine whose speed drifts: the ratio of the
// two minima is steadier than that of one long pair.
BENCHMARK(BM_HandWrittenRk45)
    ->Name("ShortHandWritten")
    ->Arg(5000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_EngineAgainstHandWrittenInTurns)
    ->Name("InTurns")
    ->Args({100000, kStates})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// Time per block per step at 2,000 and at 200,000 blocks, the same work in all.
BENCHMARK(BM_EngineAgainstHandWrittenInTurns)
    ->Name("InTurnsBySize")
    ->Args({10000, kStates})
    ->Args({100, 100 * kStates})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_TimePerBlockBySize)
    ->Args({kStates, 100 * kStates, 40})
    ->Args({kStates, 10 * kStates, 20})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_MemoryPerBlock)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
