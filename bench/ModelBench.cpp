// The engine's overhead per derivative evaluation: port reads through a long chain of
// blocks, and many independent objects evaluated serially or as thread-pool tasks.
#include "BenchSupport.h"
#include "CKvSim.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<CKvSim> Build(const std::string& xml) {
    return std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
}

// A step source through n gains into one integrator: each evaluation reads n ports.
std::string GainChain(int n, const std::string& cores) {
    std::string objects = Lib("Src/Step", "S");
    std::string connections = "<Connection G0.In=\"S.Out\"/>";
    for (int i = 0; i < n; ++i) {
        objects += Lib("Math/Gain", "G" + std::to_string(i), "Gain=\"1.0001\"");
        if (i > 0)
            connections += "<Connection G" + std::to_string(i) + ".In=\"G" + std::to_string(i - 1) +
                           ".Out\"/>";
    }
    objects += Lib("Math/Integrator", "I");
    connections += "<Connection I.In=\"G" + std::to_string(n - 1) + ".Out\"/>";
    return Model("STEPSIZE=\"0.01\" NUMCORES=\"" + cores + "\"", objects, connections,
                 "<InitialCondition I.State=\"0\"/>");
}

// n integrators, each fed by a constant: independent objects with no ports to share.
std::string Integrators(int n, const std::string& cores) {
    std::string objects, connections, initialization = "<InitialCondition";
    for (int i = 0; i < n; ++i) {
        const std::string name = "I" + std::to_string(i);
        objects += Lib("Math/Integrator", name);
        connections += "<Connection " + name + ".In=\"" + std::to_string(i) + "\"/>";
        initialization += " " + name + ".State=\"0\"";
    }
    return Model("STEPSIZE=\"0.01\" NUMCORES=\"" + cores + "\"", objects, connections,
                 initialization + "/>");
}

void Evaluate(benchmark::State& state, const std::string& xml, int portReads) {
    BenchFolder folder("model");
    auto sim = Build(xml);
    ModelStructure* model = sim->GetModelStructure();
    const int n = model->GetNumStates();
    std::vector<double> x(static_cast<size_t>(n), 0.5), dx(static_cast<size_t>(n));
    model->OdeFcn(0.0, x.data(), dx.data(), true); // the first evaluation runs serially
    double t = 0.0;
    for (auto _ : state) {
        model->OdeFcn(t, x.data(), dx.data(), false);
        benchmark::DoNotOptimize(dx.data());
        t += 1e-6;
    }
    state.SetItemsProcessed(state.iterations() * portReads);
    state.counters["time_per_port_read"] =
        benchmark::Counter(static_cast<double>(state.iterations() * portReads),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GainChain1000Serial(benchmark::State& state) {
    Evaluate(state, GainChain(1000, "1"), 1001);
}
void BM_GainChain1000Pooled(benchmark::State& state) {
    Evaluate(state, GainChain(1000, "4"), 1001);
}
void BM_Integrators64Serial(benchmark::State& state) {
    Evaluate(state, Integrators(64, "1"), 64);
}
void BM_Integrators64Pooled(benchmark::State& state) {
    Evaluate(state, Integrators(64, "4"), 64);
}

// 1,000 fixed steps of 10,000 independent integrators: the pool's cost per evaluation
// against objects of almost no work.
void BM_Integrators10000Run(benchmark::State& state) {
    const std::string cores = state.range(0) == 0 ? "perCpuCore" : std::to_string(state.range(0));
    BenchFolder folder("run");
    const std::string xml = Integrators(10000, cores);
    for (auto _ : state) {
        state.PauseTiming();
        auto sim = Build(xml);
        state.ResumeTiming();
        for (int step = 0; step < 1000; ++step)
            sim->PerformSingleStep();
        state.PauseTiming();
        sim.reset();
        state.ResumeTiming();
    }
}

// n integrators, each fed back through its own gain: the trivial blocks of the engine run's
// model, evaluated again and again, at sizes from inside the caches to far beyond them.
std::string Pairs(int n) {
    std::string objects, connections, initialization = "<InitialCondition";
    for (int i = 0; i < n; ++i) {
        const std::string s = std::to_string(i);
        objects += Lib("Math/Integrator", "I" + s) + Lib("Math/Gain", "K" + s, "Gain=\"-0.5\"");
        connections +=
            "<Connection I" + s + ".In=\"K" + s + ".Out\" K" + s + ".In=\"I" + s + ".Out\"/>";
        initialization += " I" + s + ".State=\"1\"";
    }
    return Model("STEPSIZE=\"0.01\" NUMCORES=\"1\"", objects, connections, initialization + "/>");
}

void BM_Pairs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Evaluate(state, Pairs(n), 2 * n);
}

} // namespace

BENCHMARK(BM_Integrators10000Run)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_GainChain1000Serial);
BENCHMARK(BM_GainChain1000Pooled);
BENCHMARK(BM_Integrators64Serial);
BENCHMARK(BM_Integrators64Pooled);
BENCHMARK(BM_Pairs)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK_MAIN();
