#pragma once

#include "KalmanObject.h"
#include "examples/HydroBall.h"

// The example ball with a filter model: its position measured by "MeasuredPosition" [m].
// P0 = diag("InitialDiagP"), Q = diag(position uncertainty x3, velocity uncertainty x3),
// R = diag("MeasurementNoise" x3), all covariances (variances on the diagonal).
class KalmanHydroBall : public HydroBall, public KalmanObject {
public:
    KalmanHydroBall(std::string name_, ISimObjectCreator* creator);
    ~KalmanHydroBall() override;

    Eigen::MatrixXd InitialCovarianceMatrix() override;
    Eigen::MatrixXd ProcessNoiseMatrix() override;
    Eigen::MatrixXd MeasurementNoiseMatrix() override;
    Eigen::VectorXd ExpectedMeasurementOutput(double T, const double* X) override;
    Eigen::VectorXd ActualMeasurementOutput(double T, const double* X) override;
    uint32_t MeasurementDimension() override { return 3; }

private:
    ISignalPort* MeasuredPosition = nullptr;
    double MeasurementNoise;    // [m^2]
    double PositionUncertainty; // [m^2]
    double VelocityUncertainty; // [m^2/s^2]
    double InitialDiagP[6];
};
