// CVODES BDF on a stiff linear model of 1000 states, x' = -diag(lambda) x with rates from
// 1 to 1e6, through the engine (model file, blocks, SUNDIALS integrator) and through
// CVODES called directly on the same right-hand side. Both integrate the same span with the
// same settings, so they take the same steps: the ratio of the two rates is the engine's
// overhead per step.
#include "BenchSupport.h"
#include "CKvIntegratorSundials.h"
#include "CKvSim.h"
#include "StringUtils.h"

#include <benchmark/benchmark.h>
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

std::string ModelXml(bool dense) {
    std::string gains, ones;
    for (int i = 0; i < kStates; ++i) {
        gains += (i > 0 ? "," : "") + FormatDouble("%.6g", -Rates()[i]);
        ones += i > 0 ? ",1" : "1";
    }
    const std::string solver = dense ? "lin_type=\"DENSE\" jtype=\"dense\"" : "lin_type=\"SPGMR\"";
    const std::string width = "PortWidth=\"" + std::to_string(kStates) + "\"";
    return "<Contents><INTEGRATION><Sundials t_end=\"" + FormatDouble("%g", kSpan) + "\" dt=\"" +
           FormatDouble("%g", kIncrement) + "\" reltol=\"" + FormatDouble("%g", kTolerance) +
           "\" abstol=\"" + FormatDouble("%g", kTolerance) +
           "\" print_step_info=\"0\" CVodeSetMaxNumSteps=\"" + std::to_string(kMaxSteps) + "\" " +
           solver + "/></INTEGRATION><OBJECTS>" + Lib("Math/Integrator", "X", width) +
           Lib("Math/Gain", "G", width + " Gain=\"" + gains + "\"") +
           "</OBJECTS><INTERCONNECTIONS><Connection X.In=\"G.Out\" G.In=\"X.Out\"/>"
           "</INTERCONNECTIONS><INITIALIZATION><InitialCondition X.State=\"" +
           ones + "\"/></INITIALIZATION></Contents>";
}

void ThroughEngine(benchmark::State& state, bool dense) {
    BenchFolder folder("sundials");
    const std::string xml = ModelXml(dense);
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

BENCHMARK_CAPTURE(ThroughEngine, bdf_spgmr, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, bdf_spgmr, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThroughEngine, bdf_dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Direct, bdf_dense, true)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
