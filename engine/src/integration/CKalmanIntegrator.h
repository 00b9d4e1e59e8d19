#pragma once

#include "COdeSolver.h"
#include "estimator/KalmanFilter.h"

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIntegratorOptions;
class KalmanObject;

namespace estimator {
class UKF;
}

// The classic integrator's solver for models with Kalman objects. A step does not
// integrate the model state itself: it advances the unscented Kalman filter, whose 2n + 1
// sigma points are each propagated through the model by the inner solver (chosen by the
// method name), corrects the estimate with the Kalman objects' measurements once every
// update interval, and returns the filter's estimate as the new state.
//
// The update interval is HMIN (STEPSIZE when HMIN is smaller or above 1000); a negative
// HMIN means its magnitude and switches the filter's trace print on. The interval must be
// a whole multiple of STEPSIZE. Fixed steps only.
class CKalmanIntegrator final : public COdeSolver {
public:
    // Builds the Kalman model from the model's objects; size mismatches, a model without
    // states and an unknown inner method raise CExceptions. The model and the options must
    // outlive the integrator.
    CKalmanIntegrator(ModelStructure_Interface* model, const CIntegratorOptions* options);
    ~CKalmanIntegrator() override;

    // The estimate starts at the initial states X0; the first update is due one interval
    // after t0.
    void InitFilter(double t0, const double* X0);

    // X, dX0 and err are not read: the filter carries its own state between steps.
    void Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) override;
    IntegratorErrorCode Interpolate(double theta, double* out, uint16_t m, uint16_t row,
                                    double** arrays) override;

    // The filter's process model: one inner-solver step of the inner step size from t.
    void PropagateState(double t, const double* x, double& tNext, double* xNext);
    // The stacked measurement vectors of the Kalman objects, in model order.
    void ExpectedMeasurements(double t, const double* x, Eigen::VectorXd& y);
    void ActualMeasurements(double t, const double* x, Eigen::VectorXd& z);

    const estimator::UKF& GetFilter() const { return *filter_; }
    double GetUpdateInterval() const { return updateInterval_; }
    double GetInnerStep() const { return innerStep_; }
    uint32_t GetStepsPerInterval() const { return stepsPerInterval_; }

private:
    enum class Measurement { kExpected, kActual };
    void StackMeasurements(Measurement kind, double t, const double* x, Eigen::VectorXd& out);

    std::unique_ptr<estimator::UKF> filter_;
    std::unique_ptr<COdeSolver> innerSolver_;
    std::vector<double> stateWork_; // input of the process model
    std::vector<double> output_;    // result of the inner step
    std::vector<double> error_;     // error estimate of the inner step (not used)
    std::vector<KalmanObject*> objects_;
    std::vector<std::string> names_;
    std::vector<uint32_t> dimensions_; // measurement dimension per Kalman object
    estimator::KalmanFunctions functions_;
    double nextUpdateTime_;
    double updateInterval_ = 0.0;
    double innerStep_ = 0.0;
    bool noFixedStep_ = false; // STEPSIZE below 2^-52
    uint32_t stepsPerInterval_ = 1;
    uint32_t m_ = 0;
};
