#pragma once

#include "KalmanObject.h"
#include "examples/Pendulum.h"

class ISignalPort;

// The example pendulum with a filter model: its angle measured by the input "Angle" [rad].
// P0 = diag("InitialP"), Q = diag("AngleNoise", "AngularVelocityNoise"),
// R = ["MeasurementNoise"], all covariances.
class KalmanPendulum : public Pendulum, public KalmanObject {
public:
    KalmanPendulum(std::string name_, ISimObjectCreator* creator);
    ~KalmanPendulum() override;

    Eigen::MatrixXd InitialCovarianceMatrix() override;
    Eigen::MatrixXd ProcessNoiseMatrix() override;
    Eigen::MatrixXd MeasurementNoiseMatrix() override;
    Eigen::VectorXd ExpectedMeasurementOutput(double T, const double* X) override;
    Eigen::VectorXd ActualMeasurementOutput(double T, const double* X) override;
    uint32_t MeasurementDimension() override { return 1; }

private:
    double AngleNoise;           // [rad^2]
    double AngularVelocityNoise; // [rad^2/s^2]
    double MeasurementNoise;     // [rad^2]
    double InitialP[2];
    ISignalPort* AngleMeasurement = nullptr;
};
