#pragma once

#include "KalmanObject.h"
#include "examples/HydroCable.h"

// The example cable with a filter model of its points and no measurements: P0 and Q are
// block diagonal, one 6 x 6 block per internal point in its state order (position, then
// velocity), diag("ElementInitialDiagP") and diag(position uncertainty x3, velocity
// uncertainty x3).
class KalmanHydroCable : public HydroCable, public KalmanObject {
public:
    KalmanHydroCable(std::string name_, ISimObjectCreator* creator);
    ~KalmanHydroCable() override;

    Eigen::MatrixXd InitialCovarianceMatrix() override;
    Eigen::MatrixXd ProcessNoiseMatrix() override;
    Eigen::MatrixXd MeasurementNoiseMatrix() override { return Eigen::MatrixXd(0, 0); }
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd(0);
    }
    Eigen::VectorXd ActualMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd(0);
    }
    uint32_t MeasurementDimension() override { return 0; }

private:
    // The 6N x 6N diagonal matrix repeating block on every point.
    Eigen::MatrixXd PerPoint(const double* block) const;

    double ElementPositionUncertainty; // [m^2]
    double ElementVelocityUncertainty; // [m^2/s^2]
    double ElementInitialDiagP[6];
};
