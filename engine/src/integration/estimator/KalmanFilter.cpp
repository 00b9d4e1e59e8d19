/*
 * Runs the part of a sigma-point filter that does not depend on how the covariance is represented:
 * weights, time propagation, choice of measured components and state correction. The covariance
 * steps are virtual calls that a concrete filter fills in, sharing x, X, Y, K and the weights with
 * this class. Init sets time and estimate, each Predict moves the points on and averages them into
 * x, and Update corrects x at the time Predict reached.
 */
#include "KalmanFilter.h"

#include "CExceptions.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace estimator {

KalmanFilter::KalmanFilter(const KalmanModel& model, const KalmanFunctions* functions_)
    : objects(model.objects), names(model.names), functions(functions_), n(model.n), m(model.m) {
    if (n == 0)
        throw CExceptions("KalmanFilter: the model has no states to estimate; the filter needs "
                          "at least one");
    if (functions == nullptr || !functions->propagate || !functions->expected || !functions->actual)
        throw CExceptions("KalmanFilter: the process model and the measurement functions "
                          "must be given");
    // With n = 4 and the default scaling, lambda is 0, gamma 2, Wm0 0, Wc0 2 and Wm 1/8, so the
    // eight outer mean weights sum to 1.
    const double states = n;
    const double lambda = alpha * alpha * (states + kappa) - states;
    gamma = std::sqrt(states + lambda);
    Wm0 = lambda / (states + lambda);
    Wc0 = lambda / (states + lambda) + 1.0 - alpha * alpha + beta;
    Wm = 1.0 / (2.0 * (states + lambda));
    Wc = Wm;

    const Eigen::Index points = 2 * static_cast<Eigen::Index>(n) + 1;
    meanWeights = Eigen::VectorXd::Constant(points, Wm);
    meanWeights(0) = Wm0;
    covarianceWeights = Eigen::VectorXd::Constant(points, Wc);
    covarianceWeights(0) = Wc0;

    x = Eigen::VectorXd::Zero(n);
    y = Eigen::VectorXd::Zero(m);
    X = Eigen::MatrixXd::Zero(n, points);
    Y = Eigen::MatrixXd::Zero(m, points);
    K = Eigen::MatrixXd::Zero(n, m);
    measurementIndices.reserve(m);
    next_ = Eigen::VectorXd::Zero(n);
    measurement_ = Eigen::VectorXd::Zero(m);
}

// Falls back to the bare number when no label was set for i; the sign is tested before the cast,
// which would turn a negative index into a huge one.
std::string KalmanFilter::StateLabel(Eigen::Index i) const {
    const std::string index = std::to_string(i);
    if (i >= 0 && static_cast<size_t>(i) < stateLabels.size())
        return stateLabels[static_cast<size_t>(i)] + " (state " + index + ")";
    return "state " + index;
}

void KalmanFilter::Init(double t0, const double* x0) {
    filterTime = t0;
    x = Eigen::Map<const Eigen::VectorXd>(x0, n);
    functions->expected(t0, x.data(), measurement_);
    y = measurement_;
    X.colwise() = x;
}

void KalmanFilter::Predict(double t, double h) {
    if (regenerate) {
        GenerateSigmaPoints(X, x, gamma);
        regenerate = false;
    }
    // Every point starts from the same filterTime, so the member moves on only after the loop.
    double tNext = filterTime;
    for (Eigen::Index i = 0; i < X.cols(); ++i) {
        functions->propagate(filterTime, X.col(i).data(), tNext, next_.data());
        X.col(i) = next_;
    }
    filterTime = tNext;
    x.noalias() = X * meanWeights;
    // With t = 1 and h = 0.1, a filter time of 1.2 gives about -0.1, beyond the 0.05 allowed, and
    // throws; x, X and filterTime have already advanced by then.
    const double difference = t + h - filterTime;
    if (std::fabs(difference) > 0.5 * h) {
        std::ostringstream text;
        text << "Inconsistent time between integrator and Kalman filter with difference "
                "t_integrator - t_kalman: "
             << difference;
        throw CExceptions(text.str());
    }
}

// Packs the measured components: with m = 3, the values (5, NaN, 7) give the indices 0 and 2 and z
// = (5, 7). An empty vector leaves before the size check, with z unchanged.
void KalmanFilter::ReadMeasurement() {
    measurementAvailable = false;
    measurementIndices.clear();
    functions->actual(filterTime, x.data(), measurement_);
    if (measurement_.size() == 0)
        return;
    if (measurement_.size() != static_cast<Eigen::Index>(m))
        throw CExceptions("KalmanFilter: the measurement has " +
                          std::to_string(measurement_.size()) + " components, expected " +
                          std::to_string(m));
    for (Eigen::Index i = 0; i < measurement_.size(); ++i)
        if (!std::isnan(measurement_(i)))
            measurementIndices.push_back(static_cast<int32_t>(i));
    const auto used = static_cast<Eigen::Index>(measurementIndices.size());
    if (z.size() != used)
        z.resize(used);
    for (Eigen::Index r = 0; r < used; ++r)
        z(r) = measurement_(measurementIndices[static_cast<size_t>(r)]);
    measurementAvailable = used > 0;
}

// Picks rows by the indices ReadMeasurement stored, so y lines up with z entry by entry. It reuses
// measurement_ as scratch, which is fine once z has been copied out.
void KalmanFilter::PredictMeasurements() {
    const auto used = static_cast<Eigen::Index>(measurementIndices.size());
    if (Y.rows() != used)
        Y.resize(used, X.cols());
    for (Eigen::Index i = 0; i < X.cols(); ++i) {
        functions->expected(filterTime, X.col(i).data(), measurement_);
        if (measurement_.size() != static_cast<Eigen::Index>(m))
            throw CExceptions("KalmanFilter: the expected measurement has " +
                              std::to_string(measurement_.size()) + " components, expected " +
                              std::to_string(m));
        for (Eigen::Index r = 0; r < used; ++r)
            Y(r, i) = measurement_(measurementIndices[static_cast<size_t>(r)]);
    }
    if (y.size() != used)
        y.resize(used);
    y.noalias() = Y * meanWeights;
}

void KalmanFilter::Update() {
    // Set before the early return, so the next Predict redraws the points even when nothing was
    // measured.
    regenerate = true;
    PredictCovariance();
    if (debugPrint) {
        std::cout << "Before measurement: ";
        PrintTrace(true);
    }
    ReadMeasurement();
    if (!measurementAvailable)
        return;
    PredictMeasurements();
    InnovationCovariance();
    ComputeGain();
    innovation_ = z - y;
    // K needs n rows and one column per measured component here. UpdateCovariance runs after this
    // and so finds x already corrected.
    x.noalias() += K * innovation_;
    UpdateCovariance();
    if (debugPrint) {
        std::cout << "After measurement : ";
        PrintTrace(true);
    }
}

} // namespace estimator
