#pragma once

#include "KalmanFilter.h"

namespace estimator {

// The unscented Kalman filter on a Kalman model: P starts as P0, and the measurement noise
// R enters with the rows and columns of the components measured in that update. The
// process noise Q of an interval is added to P at its update, while the innovation and
// cross covariances come from the propagated sigma points alone: Q first spreads the
// points of the next interval, as for the linear model x(k+1) = F (x(k) + w(k)).
class UKF final : public KalmanFilter {
public:
    UKF(const KalmanModel& model, const KalmanFunctions* functions);
    ~UKF() = default;

    void GenerateSigmaPoints(Eigen::MatrixXd& points, const Eigen::VectorXd& centre,
                             double spread) override;
    void PredictCovariance() override;
    void InnovationCovariance() override;
    void ComputeGain() override;
    void UpdateCovariance() override;
    void PrintTrace(bool print) override;

    const Eigen::MatrixXd& GetCovariance() const { return P; }
    const Eigen::MatrixXd& GetInnovationCovariance() const { return S; }

protected:
    Eigen::MatrixXd Q;
    Eigen::MatrixXd R;
    Eigen::MatrixXd P; // state covariance
    Eigen::MatrixXd S; // innovation covariance of the measured components

private:
    // Rounding leaves the products slightly asymmetric; the decompositions read only the
    // lower triangle, so that one is kept.
    static void Symmetrize(Eigen::MatrixXd& matrix);

    Eigen::LDLT<Eigen::MatrixXd> ldltP_;
    Eigen::LDLT<Eigen::MatrixXd> ldltS_;
    Eigen::MatrixXd root_;          // A with A A^T = P
    Eigen::MatrixXd stateDev_;      // X - x 1^T
    Eigen::MatrixXd measDev_;       // Y - y 1^T
    Eigen::MatrixXd weightedState_; // (X - x 1^T) diag(Wc)
    Eigen::MatrixXd weightedMeas_;  // (Y - y 1^T) diag(Wc)
    Eigen::MatrixXd crossCov_;      // Pxy
    Eigen::MatrixXd gainT_;         // K^T, the solution of S W = Pxy^T
    Eigen::MatrixXd gainS_;         // K S
};

} // namespace estimator
