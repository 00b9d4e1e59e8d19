#pragma once

#include "KalmanModel.h"

#include <Eigen/Dense>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class KalmanObject;

namespace estimator {

// What the filter asks of its owner. State arrays hold n values; measurement vectors are
// sized to m by the callee.
struct KalmanFunctions {
    // Advances the states x from t by one step into xNext, and the time into tNext.
    std::function<void(double t, const double* x, double& tNext, double* xNext)> propagate;
    // The measurement that the states x would give at t.
    std::function<void(double t, const double* x, Eigen::VectorXd& y)> expected;
    // The measured values at t; a NaN component has no measurement now, an empty vector
    // none at all.
    std::function<void(double t, const double* x, Eigen::VectorXd& z)> actual;
};

// A sigma-point filter over the whole model state: the estimate x is carried by 2n + 1
// sigma points that the owner's process model propagates; a measurement update corrects x
// and the covariance. Sigma points are drawn afresh from (x, P) only at the first Predict
// and after each Update, so several steps between two updates propagate the same points.
//
// The scaling is alpha = 1, beta = 2, kappa = 0 (lambda = 0): the centre point has mean
// weight 0 and covariance weight 2, the others 1/(2n), and the spread is sqrt(n).
class KalmanFilter {
public:
    KalmanFilter(const KalmanFilter&) = delete;
    KalmanFilter& operator=(const KalmanFilter&) = delete;

    // The estimate starts at x0 (n values) at t0.
    void Init(double t0, const double* x0);
    // Time update across one integrator step from t to t + h; the process model's time must
    // arrive within 0.5 h of t + h.
    void Predict(double t, double h);
    // Measurement update at the filter time. Components measured as NaN are left out;
    // without any measured component the prediction stands.
    void Update();

    const Eigen::VectorXd& GetState() const { return x; }
    double GetTime() const { return filterTime; }
    const Eigen::MatrixXd& GetSigmaPoints() const { return X; }
    const Eigen::MatrixXd& GetGain() const { return K; }
    bool MeasurementAvailable() const { return measurementAvailable; }
    double GetTrace() const { return traceP; }
    uint32_t NumStates() const { return n; }
    uint32_t NumMeasurements() const { return m; }
    const std::vector<std::string>& GetNames() const { return names; }
    const std::vector<KalmanObject*>& GetObjects() const { return objects; }

    // Console lines with the trace of P before and after each update.
    void SetDebugPrint(bool on) { debugPrint = on; }
    // Names of the states ("Object::tag") for error messages.
    void SetStateLabels(std::vector<std::string> labels) { stateLabels = std::move(labels); }

    virtual void GenerateSigmaPoints(Eigen::MatrixXd& points, const Eigen::VectorXd& centre,
                                     double spread) = 0;
    virtual void PredictCovariance() = 0;
    virtual void InnovationCovariance() = 0;
    virtual void ComputeGain() = 0;
    virtual void UpdateCovariance() = 0;
    // Stores the trace of P; prints "tr(P) = " and the trace when asked.
    virtual void PrintTrace(bool print) = 0;

protected:
    // functions: borrowed, must outlive the filter. Refuses n = 0 (the weights would
    // divide by zero).
    KalmanFilter(const KalmanModel& model, const KalmanFunctions* functions);
    // Owned and destroyed as the concrete filter only.
    ~KalmanFilter() = default;

    // The label of state i for messages.
    std::string StateLabel(Eigen::Index i) const;

    double alpha = 1.0;
    double beta = 2.0;
    double kappa = 0.0;
    double gamma = 0.0; // sqrt(n + lambda)
    double Wm0 = 0.0;   // mean weight of the centre point
    double Wc0 = 0.0;   // covariance weight of the centre point
    double Wm = 0.0;    // mean weight of the other points
    double Wc = 0.0;    // covariance weight of the other points
    double filterTime = 0.0;
    std::vector<KalmanObject*> objects;
    std::vector<std::string> names;
    const KalmanFunctions* functions;
    bool debugPrint = false;
    uint32_t n;
    uint32_t m;
    Eigen::MatrixXd K;                       // n x (measured components)
    std::vector<int32_t> measurementIndices; // measured components of the current update
    bool measurementAvailable = false;
    bool regenerate = true;
    Eigen::VectorXd x; // state estimate
    Eigen::VectorXd y; // expected measurement: weighted mean of Y
    Eigen::VectorXd z; // measured components, in index order
    double traceP = 0.0;
    Eigen::MatrixXd X; // sigma points, column 0 the centre
    Eigen::MatrixXd Y; // expected measurements of the sigma points, measured rows only

    Eigen::VectorXd meanWeights;       // Wm0, Wm, ..., Wm
    Eigen::VectorXd covarianceWeights; // Wc0, Wc, ..., Wc
    std::vector<std::string> stateLabels;

private:
    void ReadMeasurement();
    void PredictMeasurements();

    Eigen::VectorXd next_;        // one propagated sigma point
    Eigen::VectorXd measurement_; // one full measurement vector (m values)
    Eigen::VectorXd innovation_;  // z - y
};

} // namespace estimator
