/*
 * Runs a Kalman filter behind the ordinary solver interface: a step predicts with the filter,
 * corrects it with measurements when an update is due, and returns the filter's estimate as the
 * new states. The constructor settles the update interval and inner step, builds the filter and
 * hands it callbacks into this object. Through them the filter has states propagated by an inner
 * solver of the chosen method and measurements collected from the Kalman objects. InitFilter must
 * run before the first Step, as it gives the filter its start state and sets the first update
 * time.
 */
#include "CKalmanIntegrator.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "KalmanObject.h"
#include "ModelStructure_Interface.h"
#include "SimObject.h"
#include "estimator/UKF.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

namespace {

constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52
// An update interval beyond this is taken for an unset HMIN rather than a wish [s].
constexpr double kLongestInterval = 1000.0;

} // namespace

CKalmanIntegrator::CKalmanIntegrator(ModelStructure_Interface* model,
                                     const CIntegratorOptions* options)
    : COdeSolver(model), nextUpdateTime_(-std::numeric_limits<double>::infinity()) {
    innerSolver_ = COdeSolver::ForMethod(options->GetMethod(), model);
    if (innerSolver_ == nullptr)
        throw CExceptions(CIntegratorErrorText(IntegratorErrorCode::kUnsupportedMethod));
    fixedStepOnly_ = true;
    order_ = innerSolver_->Order();
    exponent_ = innerSolver_->Exponent();

    const double stepSize = options->stepSize;
    const double minStep = options->minStep;
    // The sign of minStep is a switch: -0.5 means an interval of 0.5 with the filter's debug
    // printing on.
    updateInterval_ = minStep;
    const bool debugPrint = minStep < 0.0;
    if (debugPrint)
        updateInterval_ = -minStep;
    // With minStep 0 and stepSize 0.1, the interval becomes 0.1, so an update falls due at each
    // step of that size.
    if (stepSize > updateInterval_ || updateInterval_ > kLongestInterval) {
        updateInterval_ = stepSize;
        std::cout << "Warning: The Kalman Integrator needs 'HMin' to be set larger or equal to "
                     "step size."
                  << std::endl;
    }
    noFixedStep_ = stepSize < kEpsilon;
    stepsPerInterval_ = 1;
    if (stepSize > 0.0) {
        const double steps = updateInterval_ / stepSize;
        // Written as a negation so that a NaN is refused too; the cast below is defined only for
        // values that fit in uint32_t.
        if (!(steps < static_cast<double>(std::numeric_limits<uint32_t>::max())))
            throw CExceptions("CKalmanIntegrator: the update interval HMIN of " +
                              std::to_string(updateInterval_) + " spans too many steps of " +
                              std::to_string(stepSize));
        // The cast drops the fraction and the inner step is then stretched to fill the interval:
        // 1.0 with steps of 0.3 gives 3 inner steps of 1/3.
        stepsPerInterval_ = std::max<uint32_t>(1, static_cast<uint32_t>(steps));
    }
    innerStep_ = updateInterval_ / stepsPerInterval_;

    const std::vector<SimObject*> objects = model->GetSimObjects();
    const std::vector<std::string> owners = model->GetStateObjects();
    std::map<std::string, uint32_t> stateCounts;
    for (const auto& owner : owners)
        ++stateCounts[owner];
    if (n_ == 0) {
        std::string kalmanNames;
        for (SimObject* object : objects)
            if (dynamic_cast<KalmanObject*>(object) != nullptr)
                kalmanNames += (kalmanNames.empty() ? "" : ", ") + object->GetName();
        throw CExceptions("The Kalman integrator needs at least one state to estimate, but the "
                          "model with the Kalman filter objects " +
                          kalmanNames + " has none.");
    }

    // The callbacks capture this, so they hold only while the integrator stays at its address.
    functions_.propagate = [this](double t, const double* x, double& tNext, double* xNext) {
        PropagateState(t, x, tNext, xNext);
    };
    functions_.expected = [this](double t, const double* x, Eigen::VectorXd& y) {
        ExpectedMeasurements(t, x, y);
    };
    functions_.actual = [this](double t, const double* x, Eigen::VectorXd& z) {
        ActualMeasurements(t, x, z);
    };

    const estimator::KalmanModel kalmanModel =
        estimator::BuildKalmanModel(objects, stateCounts, n_);
    filter_ = std::make_unique<estimator::UKF>(kalmanModel, &functions_);
    if (debugPrint)
        filter_->SetDebugPrint(true);
    const std::vector<std::string> tags = model->GetStateTags();
    std::vector<std::string> labels(n_);
    // Either list may be shorter than n_; a missing owner or tag leaves its side of the label
    // empty.
    for (uint32_t i = 0; i < n_; ++i)
        labels[i] = (i < owners.size() ? owners[i] : std::string()) +
                    "::" + (i < tags.size() ? tags[i] : std::string());
    filter_->SetStateLabels(std::move(labels));

    objects_ = filter_->GetObjects();
    names_ = filter_->GetNames();
    m_ = filter_->NumMeasurements();
    // Summed in 64 bits so that the total cannot wrap round and match m_ by accident.
    // StackMeasurements relies on the match, since it fills a vector of m_ rows block by block.
    uint64_t stacked = 0;
    for (KalmanObject* object : objects_) {
        dimensions_.push_back(object->MeasurementDimension());
        stacked += dimensions_.back();
    }
    if (stacked != m_)
        throw CExceptions("CKalmanIntegrator: the Kalman objects' measurement dimensions changed "
                          "while the filter was set up");
    stateWork_.assign(n_, 0.0);
    output_.assign(n_, 0.0);
    error_.assign(n_, 0.0);
}

CKalmanIntegrator::~CKalmanIntegrator() = default;

// Until this is called the next update time is minus infinity, which would make the first Step
// update at once.
void CKalmanIntegrator::InitFilter(double t0, const double* X0) {
    nextUpdateTime_ = t0 + updateInterval_;
    filter_->Init(t0, X0);
}

// X and dX0 are ignored because the filter carries its own state from step to step, so changes a
// caller makes to X have no effect here. err is left unwritten.
void CKalmanIntegrator::Step(double T, double h, const double* /*X*/, double* /*dX0*/, double* Xnew,
                             double* /*err*/) {
    CountStep();
    filter_->Predict(T, h);
    // Half a step of tolerance picks the step end nearest the due time. From 0 with interval 1 and
    // h 0.3, the update comes at 0.9 (0.9 >= 0.85), and the next is due at 1.9, counted from the
    // actual update rather than from a fixed grid.
    if (T + h >= nextUpdateTime_ - 0.5 * h) {
        filter_->Update();
        nextUpdateTime_ = T + h + updateInterval_;
    }
    const Eigen::VectorXd& estimate = filter_->GetState();
    std::copy(estimate.data(), estimate.data() + n_, Xnew);
}

IntegratorErrorCode CKalmanIntegrator::Interpolate(double theta, double* out, uint16_t m,
                                                   uint16_t row, double** arrays) {
    if (noFixedStep_)
        return IntegratorErrorCode::kNoVariableStep;
    return COdeSolver::Interpolate(theta, out, m, row, arrays);
}

// Advances by one inner step, not the whole interval, and reports the time reached in tNext. x is
// copied first and xNext written last, so both may be the same array. The member buffers are
// shared between calls, so calls must not overlap. The inner solver's error estimate is not used.
void CKalmanIntegrator::PropagateState(double t, const double* x, double& tNext, double* xNext) {
    std::copy(x, x + n_, stateWork_.begin());
    Derivatives(t, stateWork_.data(), work_.data());
    innerSolver_->Step(t, innerStep_, stateWork_.data(), work_.data(), output_.data(),
                       error_.data());
    tNext = t + innerStep_;
    std::copy(output_.begin(), output_.end(), xNext);
}

void CKalmanIntegrator::ExpectedMeasurements(double t, const double* x, Eigen::VectorXd& y) {
    StackMeasurements(Measurement::kExpected, t, x, y);
}

void CKalmanIntegrator::ActualMeasurements(double t, const double* x, Eigen::VectorXd& z) {
    StackMeasurements(Measurement::kActual, t, x, z);
}

// Blocks follow the order of objects_ for both kinds, so a row means the same measurement in the
// expected and the actual vector. Dimensions 2 and 3 fill rows 0-1 and 2-4.
void CKalmanIntegrator::StackMeasurements(Measurement kind, double t, const double* x,
                                          Eigen::VectorXd& out) {
    if (out.size() != static_cast<Eigen::Index>(m_))
        out.resize(m_);
    Eigen::Index offset = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        const uint32_t e = dimensions_[i];
        const Eigen::VectorXd values = kind == Measurement::kActual
                                           ? objects_[i]->ActualMeasurementOutput(t, x)
                                           : objects_[i]->ExpectedMeasurementOutput(t, x);
        // Checked on every call, because an object chooses the length of its result anew each time
        // and a wrong one would not fit its segment.
        if (values.size() != static_cast<Eigen::Index>(e))
            throw CExceptions(
                "KalmanObject : " + names_[i] +
                " has inconsistent dimensions on measurement vector versus noise matrix R: "
                "Expected " +
                std::to_string(e) + " rows, but " +
                (kind == Measurement::kActual ? "ActualMeasurementOutput(..)"
                                              : "ExpectedMeasurementOutput(..)") +
                " returned a vector with " + std::to_string(values.size()) + " rows");
        out.segment(offset, e) = values;
        offset += e;
    }
}
