/*
 * Builds, runs and measures integrators so that a test needs one call for each. MakeOptions
 * prepares the options, Harness::Make joins them to a model, and RunToEnd and ConstructionError do
 * this inside a Harness of their own. MaxRowError then compares the rows kept in the model with
 * the exact solution.
 */
#include "IntegratorHarness.h"

#include "CExceptions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace testmodels {

std::unique_ptr<CIntegratorOptions> MakeOptions(const std::string& method, double step,
                                                const std::string& outputTimes) {
    auto options = std::make_unique<CIntegratorOptions>();
    // Stays -1 when no table name matches, so a misspelt method is not mistaken for another one.
    options->methodIndex = -1;
    for (int i = 0; i < CIntegratorOptions::kMethodCount; ++i)
        if (method == CIntegratorOptions::kMethodNames[i])
            options->methodIndex = static_cast<int16_t>(i);
    options->stepSize = step;
    options->outputTimes = outputTimes;
    options->outputSelection = "all";
    return options;
}

Harness::Harness(int printLevel) : log(0, printLevel, "", nullptr) {}

std::unique_ptr<CKvIntegrator> Harness::Make(ModelStructure_Interface& model,
                                             std::unique_ptr<CIntegratorOptions> options) {
    // The integrator gets a bare pointer to its registry, so the Harness must outlive it. Growing
    // the vector moves the unique_ptrs, not the registries they point to.
    registries_.push_back(std::make_unique<CKvSimMgr>(&log));
    registries_.back()->RegisterResource("CPrintDuringExec", &log);
    return std::make_unique<CKvIntegrator>(&model, std::move(options), registries_.back().get());
}

std::string ConstructionError(ModelStructure_Interface& model,
                              std::unique_ptr<CIntegratorOptions> options) {
    Harness harness;
    try {
        harness.Make(model, std::move(options));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "";
}

std::vector<double> RunToEnd(FakeModel& model, std::unique_ptr<CIntegratorOptions> options) {
    Harness harness;
    auto integrator = harness.Make(model, std::move(options));
    integrator->RunToEnd();
    const double* x = integrator->GetStates();
    // Copied out because the integrator and harness end with this function.
    return std::vector<double>(x, x + model.GetNumStates());
}

// Exact counts time from x0, so this fits runs that start at time 0.
double MaxRowError(const FakeModel& model) {
    double worst = 0.0;
    for (const auto& row : model.rows) {
        const std::vector<double> exact = model.Ode().Exact(row.t);
        for (size_t i = 0; i < exact.size(); ++i)
            worst = std::max(worst, std::fabs(row.x[i] - exact[i]));
    }
    return worst;
}

} // namespace testmodels
