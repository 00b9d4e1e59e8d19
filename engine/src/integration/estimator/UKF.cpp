/*
 * Does the covariance arithmetic of the unscented Kalman filter. GenerateSigmaPoints spreads
 * points by a root of P. PredictCovariance, InnovationCovariance, ComputeGain and UpdateCovariance
 * then belong in this order, since they pass on weightedState_, measDev_, S and K through members.
 */
#include "UKF.h"

#include "CExceptions.h"
#include "RobustCholesky.h"

#include <iostream>
#include <sstream>

namespace estimator {

UKF::UKF(const KalmanModel& model, const KalmanFunctions* functions_)
    : KalmanFilter(model, functions_), Q(model.Q), R(model.R), P(model.P0),
      S(Eigen::MatrixXd::Zero(model.m, model.m)) {
    PrintTrace(false);
}

void UKF::Symmetrize(Eigen::MatrixXd& matrix) {
    // Works in place without a temporary: the entries written lie above the diagonal, those read
    // below it.
    matrix.triangularView<Eigen::StrictlyUpper>() = matrix.transpose();
}

void UKF::GenerateSigmaPoints(Eigen::MatrixXd& points, const Eigen::VectorXd& centre,
                              double spread) {
    try {
        RobustCholesky(P, ldltP_, root_);
    } catch (const RobustCholeskyError& e) {
        std::ostringstream text;
        text << e.what() << " The covariance of " << StateLabel(e.state)
             << " has no real square root (pivot " << e.pivot << ") at time " << filterTime << ".";
        throw CExceptions(text.str());
    }
    const Eigen::Index states = centre.size();
    // Column 0 is the centre, then come the plus points, then the minus points: with 2 states,
    // columns 1 and 2 are plus, 3 and 4 minus.
    points.col(0) = centre;
    for (Eigen::Index i = 0; i < states; ++i) {
        points.col(1 + i) = centre + spread * root_.col(i);
        points.col(1 + states + i) = centre - spread * root_.col(i);
    }
}

void UKF::PredictCovariance() {
    stateDev_ = X.colwise() - x;
    weightedState_.noalias() = stateDev_ * covarianceWeights.asDiagonal();
    P.noalias() = weightedState_ * stateDev_.transpose();
    P += Q;
    Symmetrize(P);
}

void UKF::InnovationCovariance() {
    measDev_ = Y.colwise() - y;
    weightedMeas_.noalias() = measDev_ * covarianceWeights.asDiagonal();
    S.noalias() = weightedMeas_ * measDev_.transpose();
    // S covers the measured components, R all of them: with indices {0, 2}, S(0, 1) receives R(0,
    // 2).
    const auto used = static_cast<Eigen::Index>(measurementIndices.size());
    for (Eigen::Index c = 0; c < used; ++c)
        for (Eigen::Index r = 0; r < used; ++r)
            S(r, c) += R(measurementIndices[static_cast<size_t>(r)],
                         measurementIndices[static_cast<size_t>(c)]);
    Symmetrize(S);
}

void UKF::ComputeGain() {
    // weightedState_ still holds the deviations PredictCovariance left, so Q has no part in this
    // product.
    crossCov_.noalias() = weightedState_ * measDev_.transpose();
    ldltS_.compute(S);
    if (ldltS_.info() != Eigen::Success || !S.allFinite()) {
        std::ostringstream text;
        text << "KalmanFilter: the innovation covariance could not be decomposed at time "
             << filterTime << ".";
        throw CExceptions(text.str());
    }
    // K = Pxy S^-1 without an inverse: S is symmetric, so S K^T = Pxy^T gives K transposed.
    gainT_ = ldltS_.solve(crossCov_.transpose());
    K = gainT_.transpose();
}

void UKF::UpdateCovariance() {
    gainS_.noalias() = K * S;
    P.noalias() -= gainS_ * K.transpose();
    Symmetrize(P);
}

void UKF::PrintTrace(bool print) {
    traceP = P.trace();
    if (print)
        std::cout << "tr(P) = " << traceP << std::endl;
}

} // namespace estimator
