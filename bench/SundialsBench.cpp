// CVODES BDF on a stiff linear model of 1000 states, x' = -diag(lambda) x with rates from
// 1 to 1e6, through the engine (model file, blocks, SUNDIALS integrator) and through
// CVODES called directly on the same right-hand side. Both integrate the same span with the
// same settings, so they take the same steps: the ratio of the two rates is the engine's
// overhead per step. The model is either two blocks 1000 wide or 2,000 scalar blocks (an
// integrator and a gain per state), where the engine's cost per right-hand side shows.
#include "BenchSupport.h"
#include "CKvIntegratorSundials.h"
#include "CKvSim.h"
#include "StringUtils.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cvodes/cvodes.h>
#include <memory>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_spgmr.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_newton.h>
#include <vector>

namespace {

constexpr int kStates = 1000;
constexpr double kSpan = 0.3; // [s]
constexpr double kIncrement = 0.1;
constexpr double kTolerance = 1e-6;
// Internal steps allowed per increment: unpreconditioned SPGMR needs many on this system.
constexpr long kMaxSteps = 1000000;

// Log-spaced rates, with the six significant digits the model file's arithmetic keeps.
const std::vector<double>& Rates() {
    static const std::vector<double> rates = [] {
        std::vector<double> r(kStates);
        for (int i = 0; i < kStates; ++i)
            r[i] = std::stod(FormatDouble("%.6g", std::pow(10.0, 6.0 * i / (kStates - 1))));
        return r;
    }();
    return rates;
}

std::string SolverSettings(bool dense) {
    const std::string solver = dense ? "lin_type=\"DENSE\" jtype=\"dense\"" : "lin_type=\"SPGMR\"";
    return "<Contents><INTEGRATION><Sundials t_end=\"" + FormatDouble("%g", kSpan) + "\" dt=\"" +
           FormatDouble("%g", kIncrement) + "\" reltol=\"" + FormatDouble("%g", kTolerance) +
           "\" abstol=\"" + FormatDouble("%g", kTolerance) +
           "\" print_step_info=\"0\" CVodeSetMaxNumSteps=\"" + std::to_string(kMaxSteps) + "\" " +
           solver + "/></INTEGRATION>";
}

// One integrator and one gain, each kStates wide.
std::string WideModelXml(bool dense) {
    std::string gains, ones;
    for (int i = 0; i < kStates; ++i) {
        gains += (i > 0 ? "," : "") + FormatDouble("%.6g", -Rates()[i]);
        ones += i > 0 ? ",1" : "1";
    }
    const std::string width = "PortWidth=\"" + std::to_string(kStates) + "\"";
    return SolverSettings(dense) + "<OBJECTS>" + Lib("Math/Integrator", "X", width) +
           Lib("Math/Gain", "G", width + " Gain=\"" + gains + "\"") +
           "</OBJECTS><INTERCONNECTIONS><Connection X.In=\"G.Out\" G.In=\"X.Out\"/>"
           "</INTERCONNECTIONS><INITIALIZATION><InitialCondition X.State=\"" +
           ones + "\"/></INITIALIZATION></Contents>";
}

// kStates scalar integrators, each fed back through its own gain.
std::string ScalarModelXml(bool dense) {
    std::string objects, connections, initialization = "<InitialCondition";
    for (int i = 0; i < kStates; ++i) {
        const std::string n = std::to_string(i);
        objects += Lib("Math/Integrator", "X" + n) +
                   Lib("Math/Gain", "G" + n, "Gain=\"" + FormatDouble("%.6g", -Rates()[i]) + "\"");
        connections +=
            "<Connection X" + n + ".In=\"G" + n + ".Out\" G" + n + ".In=\"X" + n + ".Out\"/>";
        initialization += " X" + n + ".State=\"1\"";
    }
    return SolverSettings(dense) + "<OBJECTS>" + objects + "</OBJECTS><INTERCONNECTIONS>" +
           connections + "</INTERCONNECTIONS><INITIALIZATION>" + initialization +
           "/></INITIALIZATION></Contents>";
}

std::string ModelXml(bool dense, bool scalarBlocks) {
    return scalarBlocks ? ScalarModelXml(dense) : WideModelXml(dense);
}

void ThroughEngine(benchmark::State& state, bool dense, bool scalarBlocks) {
    BenchFolder folder("sundials");
    const std::string xml = ModelXml(dense, scalarBlocks);
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
        auto* integrator = dynamic_cast<CKvIntegratorSundials*>(sim->GetIntegrator());
        state.ResumeTiming();
        while (sim->PerformSingleStep() == StepResult::kRunning) {
        }
        state.PauseTiming();
        if (!integrator->IsFinished()) {
            state.SkipWithError("the engine's run failed");
            break;
        }
        steps += integrator->GetNumSolverSteps();
        sim.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps) / state.iterations());
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

int DirectRhs(double, N_Vector y, N_Vector ydot, void* userData) {
    const double* rate = static_cast<const double*>(userData);
    const double* x = N_VGetArrayPointer(y);
    double* dx = N_VGetArrayPointer(ydot);
    for (int i = 0; i < kStates; ++i)
        dx[i] = -rate[i] * x[i];
    return 0;
}

// The same solver set-up as the engine's, built and freed outside the timed part.
struct DirectCvode {
    explicit DirectCvode(bool dense) {
        SUNContext_Create(nullptr, &context);
        y = N_VNew_Serial(kStates, context);
        N_VConst(1.0, y);
        if (dense) {
            matrix = SUNDenseMatrix(kStates, kStates, context);
            linear = SUNLinSol_Dense(y, matrix, context);
        } else {
            linear = SUNLinSol_SPGMR(y, SUN_PREC_NONE, 0, context);
        }
        nonlinear = SUNNonlinSol_Newton(y, context);
        memory = CVodeCreate(CV_BDF, context);
        CVodeSetUserData(memory, const_cast<double*>(Rates().data()));
        CVodeInit(memory, DirectRhs, 0.0, y);
        CVodeSStolerances(memory, kTolerance, kTolerance);
        CVodeSetLinearSolver(memory, linear, matrix);
        CVodeSetNonlinearSolver(memory, nonlinear);
        CVodeSetMaxNumSteps(memory, kMaxSteps);
    }
    ~DirectCvode() {
        CVodeFree(&memory);
        SUNNonlinSolFree(nonlinear);
        SUNLinSolFree(linear);
        if (matrix != nullptr)
            SUNMatDestroy(matrix);
        N_VDestroy(y);
        SUNContext_Free(&context);
    }
    DirectCvode(const DirectCvode&) = delete;
    DirectCvode& operator=(const DirectCvode&) = delete;

    SUNContext context = nullptr;
    N_Vector y = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver linear = nullptr;
    SUNNonlinearSolver nonlinear = nullptr;
    void* memory = nullptr;
};

void Direct(benchmark::State& state, bool dense) {
    long steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cvode = std::make_unique<DirectCvode>(dense);
        state.ResumeTiming();
        double t = 0.0;
        int flag = 0;
        for (int k = 1; flag >= 0 && t < kSpan - 1e-9 * kIncrement; ++k)
            flag = CVode(cvode->memory, k * kIncrement, cvode->y, &t, CV_NORMAL);
        state.PauseTiming();
        if (flag < 0) {
            state.SkipWithError("CVode failed");
            break;
        }
        long n = 0;
        CVodeGetNumSteps(cvode->memory, &n);
        steps += n;
        cvode.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps) / state.iterations());
    state.counters["steps_per_s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

// One run of the span through the engine, timed without its set-up and teardown; the
// number of internal steps, or -1 when the run failed.
long EngineRun(const std::string& xml, double& seconds) {
    auto sim = std::make_unique<CKvSim>(xml, true, "results.txt", "bench.log", 0, -1, 0);
    auto* integrator = dynamic_cast<CKvIntegratorSundials*>(sim->GetIntegrator());
    const auto start = std::chrono::steady_clock::now();
    while (sim->PerformSingleStep() == StepResult::kRunning) {
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return integrator->IsFinished() ? integrator->GetNumSolverSteps() : -1;
}

// The same for CVODES called directly; also counts the right-hand sides, those of the
// linear solver's difference quotients included.
long DirectRun(bool dense, double& seconds, long& rhsEvaluations) {
    DirectCvode cvode(dense);
    const auto start = std::chrono::steady_clock::now();
    double t = 0.0;
    int flag = 0;
    for (int k = 1; flag >= 0 && t < kSpan - 1e-9 * kIncrement; ++k)
        flag = CVode(cvode.memory, k * kIncrement, cvode.y, &t, CV_NORMAL);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long steps = -1, rhs = 0, linearRhs = 0;
    if (flag >= 0)
        CVodeGetNumSteps(cvode.memory, &steps);
    CVodeGetNumRhsEvals(cvode.memory, &rhs);
    CVodeGetNumLinRhsEvals(cvode.memory, &linearRhs);
    rhsEvaluations = rhs + linearRhs;
    return steps;
}

// The engine and direct CVODES in turns, one run each per turn: on a shared machine whose
// speed drifts both see the same speeds, so the ratios of the minima and of the medians
// are steadier than those of two series one after the other.
void InTurns(benchmark::State& state, bool dense, bool scalarBlocks) {
    const int turns = static_cast<int>(state.range(0));
    BenchFolder folder("sundials_turns");
    const std::string xml = ModelXml(dense, scalarBlocks);
    std::vector<double> engine, direct;
    long engineSteps = 0, directSteps = 0, rhs = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < turns; ++turn) {
            double seconds = 0.0;
            engineSteps = EngineRun(xml, seconds);
            engine.push_back(seconds);
            directSteps = DirectRun(dense, seconds, rhs);
            direct.push_back(seconds);
            if (engineSteps < 0 || directSteps < 0) {
                state.SkipWithError("a run failed");
                return;
            }
        }
    }
    const double engineMin = *std::min_element(engine.begin(), engine.end());
    const double directMin = *std::min_element(direct.begin(), direct.end());
    state.counters["engine_min_ms"] = 1e3 * engineMin;
    state.counters["engine_median_ms"] = 1e3 * Median(engine);
    state.counters["direct_min_ms"] = 1e3 * directMin;
    state.counters["direct_median_ms"] = 1e3 * Median(direct);
    state.counters["ratio_min"] = engineMin / directMin;
    state.counters["ratio_median"] = Median(engine) / Median(direct);
    state.counters["steps"] = static_cast<double>(engineSteps);
    state.counters["steps_difference"] = static_cast<double>(engineSteps - directSteps);
    state.counters["rhs_evaluations"] = static_cast<double>(rhs);
    // What the engine adds to one right-hand side, if every extra second went there.
    state.counters["extra_us_per_rhs"] = 1e6 * (engineMin - directMin) / static_cast<double>(rhs);
}

BENCHMARK_CAPTURE(ThroughEngine, bdf_spgmr, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, bdf_spgmr, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, bdf_dense, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, bdf_dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, scalar_blocks_bdf_spgmr, false, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, scalar_blocks_bdf_dense, true, true)
    ->Unit(benchmark::kMillisecond);
// Run alone with --benchmark_filter=InTurns; the argument is the number of turns.
BENCHMARK_CAPTURE(InTurns, wide_bdf_spgmr, false, false)
    ->Arg(5)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(InTurns, scalar_blocks_bdf_spgmr, false, true)
    ->Arg(5)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(InTurns, scalar_blocks_bdf_dense, true, true)
    ->Arg(5)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
