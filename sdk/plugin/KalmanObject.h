#pragma once

#include "KorvoExport.h"

#include <Eigen/Dense>
#include <cstdint>

// A model object that takes part in state estimation implements this beside SimObject.
// The engine reaches it by a cross-cast from the SimObject pointer. Matrices refer to the
// object's own states (g x g) and its measurements (e x e).
class KORVO_API KalmanObject {
public:
    virtual Eigen::MatrixXd InitialCovarianceMatrix() = 0;
    virtual Eigen::MatrixXd ProcessNoiseMatrix() = 0;
    virtual Eigen::MatrixXd MeasurementNoiseMatrix() = 0;
    // The measurement predicted from the whole state vector X.
    virtual Eigen::VectorXd ExpectedMeasurementOutput(double T, const double* X) = 0;
    // The measured values at T; a NaN component has no measurement now.
    virtual Eigen::VectorXd ActualMeasurementOutput(double T, const double* X) = 0;
    virtual uint32_t MeasurementDimension() = 0;

protected:
    ~KalmanObject() = default; // owned and deleted as a SimObject
};
