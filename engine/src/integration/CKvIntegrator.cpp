/*
 * Sets up and drives the run of one model whose solver takes a single step at a time. Construct
 * picks the solver, checks the tolerances and step limits, loads times and start states into data_
 * and derives the first step size. After that Step calls TakeStep, which tries a step into a
 * scratch array, shrinks it until the scaled error is at most 1 (a fixed step is taken as it
 * comes) and then moves data_ on. The step size h_ carries over from one call to the next and is
 * the controller's memory. Most failures go through the logger, so the logger has to be found
 * before anything else can be reported.
 */
#include "CKvIntegrator.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CKalmanIntegrator.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ModelStructure_Interface.h"
#include "StringUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>

namespace {

constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52
const char kRegistryName[] = "CKvIntegrator";
// A pattern for a pattern: filling in the digit count 3 gives "%.3G", which then formats the
// number itself.
const char kNumberPattern[] = "%%.%dG";
const char kInfOrNaN[] = "Inf or NaN value encountered in CKvIntegrator::ErrorNorm.";

} // namespace

// When a constructor throws, its destructor does not run, so the clean-up has to happen in the
// catch block. The try sits inside the body, not around the initialiser list, so data_ and
// registry_ are still alive there.
CKvIntegrator::CKvIntegrator(ModelStructure_Interface* model,
                             std::unique_ptr<CIntegratorOptions> options, CKvSimMgr* registry)
    : model_(model), options_(std::move(options)) {
    try {
        Construct(registry);
    } catch (...) {
        // A failed set-up leaves neither a final-state file nor a dangling registry entry.
        data_.DiscardFinalStates();
        // registry_ is set right after registration succeeds, so null means there is no entry to
        // remove. The entry is erased only if it still points to this object; another one
        // registered under the same name stays.
        if (registry_ != nullptr) {
            const auto it = registry_->resources.find(kRegistryName);
            if (it != registry_->resources.end() && it->second == static_cast<IKvIntegrator*>(this))
                registry_->resources.erase(it);
        }
        throw;
    }
}

CKvIntegrator::~CKvIntegrator() = default;

// The order matters: the logger comes before the first RaiseError, the solver before
// SetVariableStep, and data_.Setup before anything that reads the start time or start states.
// Errors found before the logger is known are thrown without being logged.
void CKvIntegrator::Construct(CKvSimMgr* registry) {
    if (model_ == nullptr || options_ == nullptr || registry == nullptr)
        throw CExceptions("CKvIntegrator needs a model structure, integrator options and a "
                          "registry");
    registry->RegisterResource(kRegistryName, static_cast<IKvIntegrator*>(this));
    registry_ = registry;
    logger_ = static_cast<CPrintDuringExec*>(registry->GetResource("CPrintDuringExec"));
    if (logger_ == nullptr)
        logger_ = registry->logger;
    if (logger_ == nullptr)
        throw CExceptions("CKvIntegrator: no logger \"CPrintDuringExec\" in the registry");

    const std::string method = options_->GetMethod();
    CKalmanIntegrator* kalman = nullptr;
    if (model_->HasKalmanObjects()) {
        // The method name then chooses only the solver that propagates the sigma points.
        try {
            auto filterSolver = std::make_unique<CKalmanIntegrator>(model_, options_.get());
            // The raw pointer outlives the move into solver_ because the filter can start only
            // after data_.Setup has supplied the start time and states. It also marks, further
            // down, that this run has a filter.
            kalman = filterSolver.get();
            solver_ = std::move(filterSolver);
        } catch (const std::exception& e) {
            logger_->LogAndThrow(e.what());
        }
    } else {
        solver_ = COdeSolver::ForMethod(method, model_);
    }
    if (solver_ == nullptr)
        RaiseError(IntegratorErrorCode::kUnsupportedMethod);

    // A negative state count is treated as zero, which keeps the unsigned size from wrapping to a
    // huge number.
    n_ = static_cast<uint32_t>(std::max(0, model_->GetNumStates()));
    derivatives_.assign(n_, 0.0);
    errors_.assign(n_, 0.0);
    absTol_.assign(n_, 0.0);
    relTol_.assign(n_, 0.0);

    useRssNorm_ = options_->useRssNorm;
    if (options_->absTol < 0.0)
        RaiseError(IntegratorErrorCode::kNegativeAbsTol);
    if (options_->relTol < 0.0)
        RaiseError(IntegratorErrorCode::kNegativeRelTol);
    std::fill(absTol_.begin(), absTol_.end(), options_->absTol);
    std::fill(relTol_.begin(), relTol_.end(), options_->relTol);
    // Largest and smallest both zero means that no tolerance differs from zero; the error scale
    // |x| * relTol + absTol would then be 0 for every state. The test on n_ comes first because
    // max_element of an empty vector gives an iterator that must not be dereferenced.
    if (n_ > 0 && *std::max_element(absTol_.begin(), absTol_.end()) == 0.0 &&
        *std::min_element(absTol_.begin(), absTol_.end()) == 0.0 &&
        *std::max_element(relTol_.begin(), relTol_.end()) == 0.0 &&
        *std::min_element(relTol_.begin(), relTol_.end()) == 0.0)
        RaiseError(IntegratorErrorCode::kZeroTolerances);

    // A positive STEPSIZE selects fixed steps; zero or less selects error control. The solver is
    // told at once, since it may refuse the mode.
    fixedStep_ = options_->stepSize > 0.0;
    if (const IntegratorErrorCode code = solver_->SetVariableStep(!fixedStep_);
        code != IntegratorErrorCode::kNone)
        RaiseError(code);
    hmax_ = options_->maxStep;
    hmin_ = options_->minStep;
    // The step limits matter only under step control.
    if (!fixedStep_) {
        if (hmax_ < 0.0)
            RaiseError(IntegratorErrorCode::kNegativeMaxStep);
        if (hmin_ < 0.0)
            RaiseError(IntegratorErrorCode::kNegativeMinStep);
        if (hmax_ < hmin_)
            RaiseError(IntegratorErrorCode::kMaxStepBelowMinStep);
    }

    const IntegratorErrorCode setupCode = data_.Setup(*options_, model_, logger_);
    // Without complete initial states there is no estimate to start from.
    if (kalman != nullptr && setupCode == IntegratorErrorCode::kNone) {
        try {
            kalman->InitFilter(data_.GetStartTime(), data_.GetStates());
        } catch (const std::exception& e) {
            logger_->LogAndThrow(e.what());
        }
    }
    if (setupCode != IntegratorErrorCode::kNone)
        RaiseError(setupCode);

    if (fixedStep_)
        CheckFixedStep();
    // The estimate is raised to HMIN first and then held to HMAX. With HMIN 0.01, HMAX 1 and an
    // estimate of 0.002 the run starts with 0.01.
    hInitial_ =
        fixedStep_ ? options_->stepSize : std::min(std::max(InitialStepSize(), hmin_), hmax_);
    h_ = hInitial_;
}

// A fixed step below the resolution of the time leaves the time where it is: the run would
// step for ever. The end time counts too, where the time is largest, unless the run is
// endless anyway.
void CKvIntegrator::CheckFixedStep() {
    // Adding h must change the number. Near 1e16 neighbouring doubles are 2 apart, so a step of
    // 0.5 added to 1e16 gives 1e16 again.
    const double h = options_->stepSize;
    const double start = data_.GetStartTime();
    const double end = data_.GetEndTime();
    const bool stalls = start + h == start;
    if (stalls || (end < DBL_MAX && end + h == end))
        logger_->LogAndThrow("The fixed step STEPSIZE " + FormatDouble("%g", h) +
                             " does not advance the time at " +
                             FormatDouble("%g", stalls ? start : end) + ".");
}

// From how fast the derivatives change along their own direction over a tiny step: after
// ten such steps, the relative change of the derivative norms per unit time is a rate r,
// and 1/r the time scale of the model. The step also stays within a hundredth of the span.
double CKvIntegrator::InitialStepSize() {
    const double t0 = data_.GetStartTime();
    const double* x0 = data_.GetStates();
    // The added 2^-52 keeps the divisor below above zero when HMIN is 0.
    const double delta = hmin_ + kEpsilon;
    model_->OdeFcn(t0, x0, derivatives_.data(), false);
    std::vector<double> g(derivatives_);
    std::vector<double> y(n_);
    // Each pass starts again from x0 with the latest derivatives, so y stays one delta away from
    // the start and the time stays t0 + delta.
    for (int k = 0; k < 10; ++k) {
        for (uint32_t i = 0; i < n_; ++i)
            y[i] = x0[i] + delta * g[i];
        model_->OdeFcn(t0 + delta, y.data(), g.data(), false);
    }
    double maxA = 0.0, maxB = 0.0, sumA = 0.0, sumB = 0.0, sqA = 0.0, sqB = 0.0;
    for (uint32_t i = 0; i < n_; ++i) {
        const double a = std::fabs(derivatives_[i]);
        const double b = std::fabs(g[i]);
        maxA = std::max(maxA, a);
        maxB = std::max(maxB, b);
        sumA += a;
        sumB += b;
        sqA += a * a;
        sqB += b * b;
    }
    // Example: with HMIN 0.001 and largest derivatives of 2 before and 1.99 after, the ratio is
    // off by about 0.005, the rate is about 5 and the model's time scale about 0.2.
    const double rInf = std::fabs(maxA / maxB - 1.0) / delta;
    const double r1 = std::fabs(sumA / sumB - 1.0) / delta;
    const double r2 = std::fabs(std::sqrt(sqA) / std::sqrt(sqB) - 1.0) / delta;
    // Derivatives that are zero at both points, or a model without states, give 0/0. NaN is then
    // carried on purpose: the comparison with hmin_ fails and HMIN is used. An unchanged norm
    // gives rate 0 and an infinite time scale, which leaves HMAX or the span to decide.
    const bool undefined = std::isnan(rInf) || std::isnan(r1) || std::isnan(r2);
    const double r = undefined ? NAN : std::max({r1, r2, rInf});
    const double hModel = 1.0 / r;
    const double hSpan = std::fabs(data_.GetEndTime() - data_.GetStartTime()) / 100.0;
    return std::min(std::min(hmax_, hSpan), hModel > hmin_ ? hModel : hmin_);
}

// Each error is divided by |state| * relTol + absTol, so 1 is the border between accepted and
// rejected. With relTol 1e-3, absTol 1e-6, state 2 and error 0.001 the scale is 0.002001 and the
// result about 0.5, which passes. The lower bound keeps the value given to the step-size rules
// above zero.
double CKvIntegrator::ErrorNorm(const double* errors, const double* states) {
    double norm = 0.0;
    if (useRssNorm_) {
        for (uint32_t i = 0; i < n_; ++i) {
            const double s = errors[i] / (std::fabs(states[i]) * relTol_[i] + absTol_[i]);
            norm += s * s;
        }
        norm = std::sqrt(norm);
    } else {
        for (uint32_t i = 0; i < n_; ++i) {
            const double s =
                std::fabs(errors[i] / (std::fabs(states[i]) * relTol_[i] + absTol_[i]));
            // A comparison with NaN is false, so NaN needs its own test to get into norm; the loop
            // then stops before a later component could replace it.
            if (std::isnan(s) || s > norm)
                norm = s;
            if (std::isnan(norm))
                break;
        }
    }
    if (std::isnan(norm)) {
        PrintStateTable(states, errors);
        logger_->LogAndThrow(kInfOrNaN);
    }
    return std::max(kEpsilon, norm);
}

// Solver, model and data_ work on the same state array x, while trial results go to a separate
// scratch array. A rejected trial can therefore be repeated from the start of the step with a
// smaller h_.
bool CKvIntegrator::TakeStep() {
    const double t = data_.GetTime();
    // The step that reaches the limit ends on it; the step size it replaces stays for the
    // next one.
    const double hFree = h_;
    const bool cut = ReachesLimit(t, h_, stepLimit_);
    if (cut)
        h_ = stepLimit_ - t;
    const double hCut = h_;
    double* x = data_.GetStates();
    DirectStateUpdater updater(x, static_cast<int>(n_));
    // The model may change the states in place through the updater, so this has to come before the
    // derivatives are evaluated at t.
    model_->StateUpdate(t, x, &updater);
    model_->OdeFcn(t, x, derivatives_.data(), true);

    double* xNew = data_.GetScratchStates();
    double err = 0.0;
    for (;;) {
        solver_->Step(t, h_, x, derivatives_.data(), xNew, errors_.data());
        if (fixedStep_)
            break;
        err = ErrorNorm(errors_.data(), xNew);
        if (err <= 1.0)
            break;
        // At HMIN there is no smaller step left to try. Without this exit a step that keeps
        // failing would loop for ever.
        if (std::fabs(h_) <= hmin_) {
            PrintStateTable(xNew, errors_.data());
            RaiseError(IntegratorErrorCode::kStepTooSmall);
        }
        h_ = solver_->DecreaseStepSize(h_, err, hmin_, hmax_);
    }

    if (fixedStep_) {
        // Without error control nothing else would notice a solution that has blown up.
        for (uint32_t i = 0; i < n_; ++i)
            if (!std::isfinite(xNew[i]))
                RaiseNonFiniteState(t, h_, xNew, i);
    }
    // The wall clock catches up with the step that is kept, not with a trial step that was
    // rejected: a first trial step of 10 s shrunk to 0.06 s waits 0.06 s. Meanwhile the
    // time and states stay those of the step's start.
    const bool endsOnLimit = cut && h_ == hCut;
    if (options_->realTimeFactor > 0.0)
        pacer_.Pace(t, endsOnLimit ? stepLimit_ : t + h_, options_->realTimeFactor, paceWaiter_);
    // A controlled step that had to shrink below the cut ends short of the limit.
    if (endsOnLimit) {
        // The time is set to the limit itself, since t + (limit - t) can round to a neighbouring
        // number. Example: at 0.95 with step 0.1 and limit 1, the step is cut to 0.05, ends on 1
        // and the next one tries 0.1 again.
        data_.AdvanceTo(stepLimit_);
        h_ = hFree;
    } else if (fixedStep_) {
        data_.Advance(h_);
    } else {
        data_.Advance(h_);
        // The accepted error decides how far the next step may grow; the result is then held
        // between HMIN and HMAX.
        h_ = solver_->IncreaseStepSize(h_, err, hmin_, hmax_);
        if (std::fabs(h_) < hmin_)
            h_ = hmin_;
        if (std::fabs(h_) > hmax_)
            h_ = hmax_;
    }
    return data_.IsFinished();
}

int CKvIntegrator::Step() {
    // The first test keeps a finished run from taking another step when the caller calls again.
    if (data_.IsFinished() || TakeStep()) {
        data_.WriteFinalStates();
        return StepResult::kEnded;
    }
    return StepResult::kRunning;
}

int CKvIntegrator::RunToEnd() {
    // Ends on the first result other than kRunning; errors leave the loop as exceptions.
    int result;
    do
        result = Step();
    while (result == StepResult::kRunning);
    return result;
}

double CKvIntegrator::GetProgress() {
    // The fraction of the time span covered: from 2 to 10, time 4 gives 0.25. An endless run,
    // whose end is the largest double, stays practically at 0.
    return (data_.GetTime() - data_.GetStartTime()) / (data_.GetEndTime() - data_.GetStartTime());
}

void CKvIntegrator::CopyStoredStates(double** states, double* times) {
    data_.CopyStoredStates(states, times);
}

int CKvIntegrator::GetNumStoredSteps() {
    return data_.GetNumStoredSteps();
}

bool CKvIntegrator::IsFinished() {
    return data_.IsFinished();
}

double* CKvIntegrator::GetStates() {
    return data_.GetStates();
}

double CKvIntegrator::GetEndTime() const {
    // An end of "inf" is kept as the largest double.
    const double end = data_.GetEndTime();
    return end == DBL_MAX ? std::numeric_limits<double>::infinity() : end;
}

double CKvIntegrator::GetTime() {
    return data_.GetTime();
}

void CKvIntegrator::WriteFinalStates() {
    // A failed write leaves its text in data_, and it is turned into an exception here. Step makes
    // the same write without looking at that text.
    data_.WriteFinalStates();
    if (!data_.FinalStatesError().empty())
        throw CLoggedError(data_.FinalStatesError()); // logged when the write failed
}

void CKvIntegrator::PrintStates() {
    PrintStateTable(data_.GetStates(), errors_.data());
}

// Called with trial states as well as accepted ones, so the arrays come from the caller. Names
// missing from the model's lists print as empty text on either side of "::".
void CKvIntegrator::PrintStateTable(const double* states, const double* errors) {
    const std::vector<std::string> objects = model_->GetStateObjects();
    const std::vector<std::string> tags = model_->GetStateTags();
    const auto name = [&](uint32_t i) {
        return (i < objects.size() ? objects[i] : std::string()) +
               "::" + (i < tags.size() ? tags[i] : std::string());
    };
    logger_->Print("The values and errors in the states are as follows:", LogLevel::kWarning,
                   false);
    logger_->Print("State name               State value    State error", LogLevel::kWarning,
                   false);
    // n_ is no valid index and stands for "none found". A NaN error never wins the comparison, so
    // it shows in the table but not in the closing sentence.
    uint32_t largest = n_;
    double largestError = 0.0;
    for (uint32_t i = 0; i < n_; ++i) {
        std::string line = name(i);
        PadTo(line, 25);
        line += DoubleToString(states[i], 3, kNumberPattern);
        PadTo(line, 40);
        line += DoubleToString(errors[i], 3, kNumberPattern);
        logger_->Print(line, LogLevel::kWarning, false);
        if (std::fabs(errors[i]) > largestError) {
            largestError = std::fabs(errors[i]);
            largest = i;
        }
    }
    // Without an error above zero there is no state to name.
    if (largest < n_)
        logger_->Print("The largest error was in " + name(largest) + ", element number " +
                           std::to_string(largest) + ". The error was " +
                           DoubleToString(errors[largest], 4, kNumberPattern) +
                           ". The last time step was " + DoubleToString(h_, 4, kNumberPattern) +
                           ".",
                       LogLevel::kWarning, false);
}

void CKvIntegrator::RaiseNonFiniteState(double t, double h, const double* states, uint32_t first) {
    PrintStateTable(states, errors_.data());
    const std::vector<std::string> objects = model_->GetStateObjects();
    const std::vector<std::string> tags = model_->GetStateTags();
    const std::string name = (first < objects.size() ? objects[first] : std::string()) +
                             "::" + (first < tags.size() ? tags[first] : std::string());
    logger_->LogAndThrow(
        "Inf or NaN value encountered in the fixed step from t = " + FormatDouble("%.10g", t) +
        " to t = " + FormatDouble("%.10g", t + h) + ": the state " + name + " (element number " +
        std::to_string(first) + ") is " + FormatDouble("%g", states[first]) + ".");
}

void CKvIntegrator::RaiseError(IntegratorErrorCode code) {
    logger_->LogAndThrow(CIntegratorErrorText(code));
}
