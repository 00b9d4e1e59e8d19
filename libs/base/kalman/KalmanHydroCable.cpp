/*
 * Builds the filter's covariances for the cable by repeating one block of six variances over its
 * points, so the parameters stay the same size however many points there are.
 */
#include "KalmanHydroCable.h"

KalmanHydroCable::KalmanHydroCable(std::string name_, ISimObjectCreator* creator)
    : HydroCable(std::move(name_), creator) {
    creator->GetDouble("ElementPositionUncertainty", &ElementPositionUncertainty);
    creator->GetDouble("ElementVelocityUncertainty", &ElementVelocityUncertainty);
    creator->GetDoubleArray("ElementInitialDiagP", ElementInitialDiagP, 6, nullptr);
}

KalmanHydroCable::~KalmanHydroCable() = default;

Eigen::MatrixXd KalmanHydroCable::PerPoint(const double* block) const {
    Eigen::VectorXd diagonal(6 * N);
    // Point p fills entries 6p to 6p + 5: with N = 2, the second point takes 6 to 11 of 12.
    for (int p = 0; p < N; ++p)
        diagonal.segment<6>(6 * p) = Eigen::Map<const Eigen::Matrix<double, 6, 1>>(block);
    return diagonal.asDiagonal();
}

Eigen::MatrixXd KalmanHydroCable::InitialCovarianceMatrix() {
    return PerPoint(ElementInitialDiagP);
}

Eigen::MatrixXd KalmanHydroCable::ProcessNoiseMatrix() {
    const double p = ElementPositionUncertainty, v = ElementVelocityUncertainty;
    const double block[6] = {p, p, p, v, v, v};
    return PerPoint(block);
}
