// fmi2DoStep on an FMU against the same model stepped through the engine's C interface in
// the same process, with the same dt, the same SetInput and the same GetOutput: the
// difference is what the co-simulation unit costs per communication step (its worker
// hand-overs, the value arrays and the FMI layer). Two models: the example's link with a
// gain and an integrator (the overhead alone), and 1,000 states behind the same link (a
// communication step of more than 1 ms of engine work).
#include "BenchSupport.h"
#include "Fmi2Binding.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kEngineStep = 1e-3; // fixed engine step [s]
constexpr double kCommStep = 1e-2;   // communication step [s]

std::string Integration() {
    // What the unit writes for a start at 0 without a stop time and the step-size setting.
    return "TOutput=\"0,0:0.1:inf,inf\" StepSize=\"0.001000\" INTEGRATORMETHOD=\"2\"";
}

const std::string kLink = "<Lib LibName=\"base\" SimObject=\"System/ExternalLinkStandard\" "
                          "Name=\"L\" outputPortNames=\"u\" Initial_u=\"0\" "
                          "inputPortNames=\"y,z\" Size_y=\"1\" Size_z=\"1\"/>";

// u into a gain (y) and an integrator (z), as in the example FMU; with n further states
// dx_i/dt = -k_i x_i as integrators fed back through gains.
std::string LinkModel(int states) {
    std::string objects = kLink + Lib("Math/Gain", "G", "Gain=\"2\"") + Lib("Math/Integrator", "I");
    std::string connections = "<Connection G.In=\"L.u\"/><Connection I.In=\"L.u\"/>"
                              "<Connection L.y=\"G.Out\"/><Connection L.z=\"I.Out\"/>";
    std::string initialization = "<InitialCondition I.State=\"0\"";
    for (int i = 0; i < states; ++i) {
        const std::string n = std::to_string(i);
        objects +=
            Lib("Math/Integrator", "I" + n) +
            Lib("Math/Gain", "K" + n, "Gain=\"" + std::to_string(-(0.5 + (i % 10) * 0.1)) + "\"");
        connections +=
            "<Connection I" + n + ".In=\"K" + n + ".Out\" K" + n + ".In=\"I" + n + ".Out\"/>";
        initialization += " I" + n + ".State=\"1\"";
    }
    return Model(Integration(), objects, connections, initialization + "/>");
}

const char* const kMapping = R"(<iomapping>
  <variable causality="parameter" type="boolean" name="v" base_valueref="0" signal_size="1" initial_value="0"/>
  <variable causality="parameter" type="string" name="s" base_valueref="0" signal_size="1" initial_value=""/>
  <variable causality="parameter" type="real" name="h" base_valueref="0" signal_size="1" initial_value="0.001"/>
  <variable causality="input" korvo_obj="L" korvo_port="u" base_valueref="10" signal_size="1" initial_value="0"/>
  <variable causality="output" korvo_obj="L" korvo_port="y" base_valueref="20" signal_size="1"/>
  <variable causality="output" korvo_obj="L" korvo_port="z" base_valueref="21" signal_size="1"/>
</iomapping>
)";

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

void QuietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

void BM_FmuDoStep(benchmark::State& state) {
    BenchFolder folder("fmu_step");
    const fs::path fmu = fs::current_path() / "fmu";
    fs::create_directories(fmu / "binaries" / "linux64");
    fs::create_directories(fmu / "resources");
    for (const char* file : {"kvFMUDll.so", "kvSimDll.so", "SimObjectLibraries"})
        fs::create_symlink(fs::path(KORVO_BIN_DIR) / file, fmu / "binaries" / "linux64" / file);
    Write(fmu / "resources" / "model.xml", LinkModel(static_cast<int>(state.range(0))));
    Write(fmu / "resources" / "iomapping.xml", kMapping);
    const char* const guid = "{0b9e4f7a-3c2d-4e1f-8a5b-6c7d8e9f0a1b}";
    Write(fmu / "modelDescription.xml",
          std::string("<fmiModelDescription fmiVersion=\"2.0\" guid=\"") + guid + "\"/>");

    void* lib = dlopen((fmu / "binaries/linux64/kvFMUDll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::abort();
    }
    Fmi2Functions fmi;
    if (const char* missing = Fmi2Bind(lib, &fmi)) {
        std::fprintf(stderr, "no %s\n", missing);
        std::abort();
    }
    const fmi2CallbackFunctions callbacks = {QuietLogger, std::calloc, std::free, nullptr, nullptr};
    const std::string location = "file://" + fmu.string();
    fmi2Component c = fmi.fmi2Instantiate("bench", fmi2CoSimulation, guid, location.c_str(),
                                          &callbacks, fmi2False, fmi2False);
    if (c == nullptr || fmi.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0) != fmi2OK ||
        fmi.fmi2EnterInitializationMode(c) != fmi2OK ||
        fmi.fmi2ExitInitializationMode(c) != fmi2OK) {
        state.SkipWithError("the FMU did not start");
        return;
    }
    const fmi2ValueReference in[1] = {10}, out[2] = {20, 21};
    double t = 0.0, y[2] = {};
    long steps = 0;
    for (auto _ : state) {
        const double u = 1.0 + 0.001 * static_cast<double>(steps % 100);
        fmi.fmi2SetReal(c, in, 1, &u);
        if (fmi.fmi2DoStep(c, t, kCommStep, fmi2True) != fmi2OK) {
            state.SkipWithError("fmi2DoStep failed");
            break;
        }
        fmi.fmi2GetReal(c, out, 2, y);
        benchmark::DoNotOptimize(y);
        t = static_cast<double>(++steps) * kCommStep;
    }
    state.counters["z"] = y[1];
    // The inputs, the engine's advance to the end of the step and the outputs go to the
    // unit's worker as one task.
    state.counters["handovers_per_step"] = 1;
    fmi.fmi2Terminate(c);
    fmi.fmi2FreeInstance(c);
    dlclose(lib);
}

void BM_EngineDirect(benchmark::State& state) {
    BenchFolder folder("fmu_direct");
    BoundEngine engine;
    if (!engine.Loaded()) {
        state.SkipWithError(engine.error);
        return;
    }
    const std::string xml = LinkModel(static_cast<int>(state.range(0)));
    KvContext* ctx = engine.InitFromStringSim(xml.c_str(), "results.txt", "bench.log", 4, 1);
    // As the unit starts: no step, the outputs those of the started model.
    engine.SimulateUntil(ctx, engine.GetTCurr(ctx), 1.0);
    double u = 0.0, y[2] = {};
    long steps = 0;
    for (auto _ : state) {
        u = 1.0 + 0.001 * static_cast<double>(steps % 100);
        engine.SetInput(ctx, "L", "u", &u);
        if (!engine.Simulate(ctx, kCommStep, kCommStep * 10000)) {
            state.SkipWithError("Simulate failed");
            break;
        }
        y[0] = engine.GetOutput(ctx, "L", "y")[0];
        y[1] = engine.GetOutput(ctx, "L", "z")[0];
        benchmark::DoNotOptimize(y);
        ++steps;
    }
    state.counters["z"] = y[1];
    engine.StopSim(ctx);
    engine.FreeContext(ctx);
}

} // namespace

// Wall time, and the same number of steps for both (the same simulated span): the FMU's
// master thread waits while the engine works on the unit's worker thread.
BENCHMARK(BM_FmuDoStep)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_EngineDirect)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_FmuDoStep)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_EngineDirect)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(2000);
BENCHMARK_MAIN();
