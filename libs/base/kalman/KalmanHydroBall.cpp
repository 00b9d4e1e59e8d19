/*
 * Adds to the simulated ball what a Kalman filter asks for: covariances built from parameters, and
 * a predicted and a measured position to compare. The base constructor runs first and sets up the
 * ball itself.
 */
#include "KalmanHydroBall.h"

#include "ISignalPort.h"

KalmanHydroBall::KalmanHydroBall(std::string name_, ISimObjectCreator* creator)
    : HydroBall(std::move(name_), creator) {
    creator->RegisterInputPort("MeasuredPosition", 3, &MeasuredPosition);
    // The noise and uncertainty values go onto the diagonals unsquared, so a standard deviation of
    // 0.1 m is entered as 0.01.
    creator->GetDouble("MeasurementNoise", &MeasurementNoise);
    creator->GetDouble("PositionUncertainty", &PositionUncertainty);
    creator->GetDouble("VelocityUncertainty", &VelocityUncertainty);
    creator->GetDoubleArray("InitialDiagP", InitialDiagP, 6, nullptr);
}

KalmanHydroBall::~KalmanHydroBall() = default;

Eigen::MatrixXd KalmanHydroBall::InitialCovarianceMatrix() {
    return Eigen::Map<const Eigen::VectorXd>(InitialDiagP, 6).asDiagonal();
}

Eigen::MatrixXd KalmanHydroBall::ProcessNoiseMatrix() {
    Eigen::VectorXd q(6);
    // Three position entries, then three velocity entries, matching the order of the ball's
    // states.
    q << PositionUncertainty, PositionUncertainty, PositionUncertainty, VelocityUncertainty,
        VelocityUncertainty, VelocityUncertainty;
    return q.asDiagonal();
}

Eigen::MatrixXd KalmanHydroBall::MeasurementNoiseMatrix() {
    return Eigen::VectorXd::Constant(3, MeasurementNoise).asDiagonal();
}

Eigen::VectorXd KalmanHydroBall::ExpectedMeasurementOutput(double, const double* X) {
    return Eigen::Map<const Eigen::VectorXd>(X + positionIndex, 3);
}

Eigen::VectorXd KalmanHydroBall::ActualMeasurementOutput(double T, const double* X) {
    // The result owns a copy of the three values, so it stays valid when the port's buffer
    // changes.
    return Eigen::Map<const Eigen::VectorXd>(MeasuredPosition->GetValues(T, X), 3);
}
