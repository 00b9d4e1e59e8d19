/*
 * Adds a filter model to the pendulum: diagonal covariances for its two states and a single scalar
 * measurement, the angle. The filter can compare the angle predicted from X with the one arriving
 * at the input port.
 */
#include "KalmanPendulum.h"

#include "ISignalPort.h"

KalmanPendulum::KalmanPendulum(std::string name_, ISimObjectCreator* creator)
    : Pendulum(std::move(name_), creator) {
    creator->GetDouble("AngleNoise", &AngleNoise);
    creator->GetDouble("AngularVelocityNoise", &AngularVelocityNoise);
    creator->GetDouble("MeasurementNoise", &MeasurementNoise);
    creator->GetDoubleArray("InitialP", InitialP, 2, nullptr);
    // The input shares its name with the pendulum's state and output port.
    creator->RegisterInputPort("Angle", 1, &AngleMeasurement);
}

KalmanPendulum::~KalmanPendulum() = default;

Eigen::MatrixXd KalmanPendulum::InitialCovarianceMatrix() {
    // Angle first, then rate, as Pendulum registers its states; swapping them would give each
    // state the other's variance.
    return Eigen::Vector2d(InitialP[0], InitialP[1]).asDiagonal();
}

Eigen::MatrixXd KalmanPendulum::ProcessNoiseMatrix() {
    return Eigen::Vector2d(AngleNoise, AngularVelocityNoise).asDiagonal();
}

Eigen::MatrixXd KalmanPendulum::MeasurementNoiseMatrix() {
    return Eigen::MatrixXd::Constant(1, 1, MeasurementNoise);
}

Eigen::VectorXd KalmanPendulum::ExpectedMeasurementOutput(double, const double* X) {
    // Must be the same quantity, in the same unit, as ActualMeasurementOutput returns.
    return Eigen::VectorXd::Constant(1, X[angleIndex]);
}

Eigen::VectorXd KalmanPendulum::ActualMeasurementOutput(double T, const double* X) {
    return Eigen::VectorXd::Constant(1, AngleMeasurement->GetValues(T, X)[0]);
}
