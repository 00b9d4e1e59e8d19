// Building a model, from the text to the ready model structure and integrator, for models
// of 20,000 and 200,000 blocks: the build should grow no faster than n log n. Each shape
// stresses one part of the build: many objects and ports connected by name; one
// InitialCondition element and one Connection element holding an attribute per block; an
// output selection naming every block; initial states worked out through inputs; one
// object with as many ports as blocks.
#include "BenchSupport.h"
#include "CKvSim.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

std::string Name(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

// A step source through n - 2 gains into one integrator, each connection its own element.
std::string GainChain(int n) {
    std::string objects = Lib("Src/Step", "S");
    std::string connections = "<Connection G0.In=\"S.Out\"/>";
    for (int i = 0; i < n - 2; ++i) {
        objects += Lib("Math/Gain", Name("G", i), "Gain=\"1.0001\"");
        if (i > 0)
            connections += "<Connection " + Name("G", i) + ".In=\"" + Name("G", i - 1) + ".Out\"/>";
    }
    objects += Lib("Math/Integrator", "I");
    connections += "<Connection I.In=\"" + Name("G", n - 3) + ".Out\"/>";
    return Model("STEPSIZE=\"0.01\"", objects, connections, "<InitialCondition I.State=\"0\"/>");
}

// n integrators, half fed by a constant and half by the integrator before: one Connection
// element and one InitialCondition element with n attributes each.
std::string Integrators(int n) {
    std::string objects, connections = "<Connection", initialization = "<InitialCondition";
    for (int i = 0; i < n; ++i) {
        const std::string name = Name("I", i);
        objects += Lib("Math/Integrator", name);
        connections += " " + name + ".In=\"" +
                       (i % 2 == 0 ? std::to_string(i) : Name("I", i - 1) + ".Out") + "\"";
        initialization += " " + name + ".State=\"0\"";
    }
    return Model("STEPSIZE=\"0.01\"", objects, connections + "/>", initialization + "/>");
}

// n gains fed by constants, each named in the output selection.
std::string SelectedOutputs(int n) {
    std::string objects, connections = "<Connection", selection = "union(";
    for (int i = 0; i < n; ++i) {
        const std::string name = Name("G", i);
        objects += Lib("Math/Gain", name, "Gain=\"2\"");
        connections += " " + name + ".In=\"1\"";
        selection += (i > 0 ? ",object." : "object.") + name + ":ports";
    }
    return Model("STEPSIZE=\"0.01\" FILEOUTPUT=\"" + selection + ")\"", objects, connections + "/>",
                 "");
}

// n integrators whose initial states come through their "IC" inputs, each from the one
// before (names in the same order): the initial-condition set-up phase works them out.
std::string InitialStateChain(int n) {
    const auto name = [](int i) {
        std::string digits = std::to_string(i);
        return "I" + std::string(7 - digits.size(), '0') + digits;
    };
    std::string objects, connections = "<Connection";
    for (int i = 0; i < n; ++i) {
        objects += Lib("Math/Integrator", name(i), "ICFromPort=\"1\"");
        connections += " " + name(i) + ".In=\"0\" " + name(i) + ".IC=\"" +
                       (i == 0 ? std::string("1") : name(i - 1) + ".Out") + "\"";
    }
    return Model("STEPSIZE=\"0.01\"", objects, connections + "/>", "");
}

// One external link with n / 2 ports each way, its inputs fed back from its outputs: an
// object element with n attributes.
std::string ExternalLinkPorts(int n) {
    const int ports = n / 2;
    std::string outNames, inNames, attributes, connections = "<Connection";
    for (int i = 0; i < ports; ++i) {
        const std::string out = Name("o", i), in = Name("i", i);
        outNames += (i > 0 ? "," : "") + out;
        inNames += (i > 0 ? "," : "") + in;
        attributes += " Initial_" + out + "=\"0\" Size_" + in + "=\"1\"";
        connections += " X." + in + "=\"X." + out + "\"";
    }
    return Model(
        "STEPSIZE=\"0.01\"",
        Lib("System/ExternalLinkStandard", "X",
            "outputPortNames=\"" + outNames + "\" inputPortNames=\"" + inNames + "\"" + attributes),
        connections + "/>", "");
}

void Build(benchmark::State& state, std::string (*model)(int)) {
    BenchFolder folder("build");
    const int n = static_cast<int>(state.range(0));
    const std::string xml = model(n);
    for (auto _ : state) {
        auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
        benchmark::DoNotOptimize(sim.get());
        state.PauseTiming();
        sim.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["blocks"] = n;
}

void BM_BuildGainChain(benchmark::State& state) {
    Build(state, GainChain);
}
void BM_BuildIntegrators(benchmark::State& state) {
    Build(state, Integrators);
}
void BM_BuildSelectedOutputs(benchmark::State& state) {
    Build(state, SelectedOutputs);
}
void BM_BuildInitialStateChain(benchmark::State& state) {
    Build(state, InitialStateChain);
}
void BM_BuildExternalLinkPorts(benchmark::State& state) {
    Build(state, ExternalLinkPorts);
}

} // namespace

BENCHMARK(BM_BuildGainChain)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond);
BENCHMARK(BM_BuildIntegrators)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond);
BENCHMARK(BM_BuildSelectedOutputs)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond);
BENCHMARK(BM_BuildInitialStateChain)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond);
BENCHMARK(BM_BuildExternalLinkPorts)->Arg(20000)->Arg(200000)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
