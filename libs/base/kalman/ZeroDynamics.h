#pragma once

#include "KalmanObject.h"
#include "SimObject.h"

#include <vector>

class ICommonComputation;

// A vector of "Dimension" constant states that only the filter's corrections change:
// parameters fitted to the other objects' measurements, read through the port "State".
// P0 = diag("P0"), Q = diag("Q"); no measurements of its own.
class ZeroDynamics : public SimObject, public KalmanObject {
public:
    // The filter's covariance grows with the square of the Kalman states: "Dimension" is
    // refused above this.
    static constexpr int kMaxDimension = 1000;

    ZeroDynamics(std::string name_, ISimObjectCreator* creator);
    ~ZeroDynamics() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // Unset states start at 0.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* /*root*/, ISimObjectCreator* /*creator*/) override {}
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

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

    const double* GetState(double T, const double* X);

private:
    void CopyStates(double T, const double* X);

    ICommonComputation* computation = nullptr;
    int stateIndex = 0;
    int D = 0;
    std::vector<double> state, p0, q;
};
