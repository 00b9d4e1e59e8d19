// Small Kalman objects for the filter tests: a constant-velocity target and a pendulum
// measured with seeded noise, a state without a filter model, and an object whose matrix
// and vector sizes can be set wrong on purpose.
#include "KalmanObject.h"
#include "KalmanTestModels.h"
#include "KorvoExport.h"
#include "SimObject.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// A g x g matrix from g * g row-major values of the parameter.
Eigen::MatrixXd ReadMatrix(ISimObjectCreator* creator, const char* parameter, int g) {
    // Sized before the read, since GetDoubleArray is handed the raw buffer and a count of g * g.
    std::vector<double> values(static_cast<size_t>(g * g));
    creator->GetDoubleArray(parameter, values.data(), g * g, nullptr);
    Eigen::MatrixXd matrix(g, g);
    // Copied entry by entry because Eigen stores MatrixXd column by column by default; a plain Map
    // over the values would give the transpose. For g = 2 the value at position 1 lands in (0, 1).
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c)
            matrix(r, c) = values[static_cast<size_t>(r * g + c)];
    return matrix;
}

// Two states (a position and a velocity, or an angle and a rate) with their covariances,
// one measured component: the first state plus seeded Gaussian noise of "Sigma".
class MeasuredPair : public SimObject, public KalmanObject {
public:
    MeasuredPair(std::string name_, ISimObjectCreator* creator, const char* first,
                 const char* second)
        : SimObject(std::move(name_)) {
        // The filter's starting estimate, kept apart from truth0 so that it can start wrong: X0 =
        // "1,0" against TruthX0 = "0,2" starts the estimate 1 off in position and 2 off in
        // velocity.
        double x0[2];
        creator->GetDoubleArray("X0", x0, 2, nullptr);
        creator->GetDoubleArray("TruthX0", truth0, 2, nullptr);
        p0 = ReadMatrix(creator, "P0", 2);
        q = ReadMatrix(creator, "Q", 2);
        r = ReadMatrix(creator, "R", 1);
        creator->GetDouble("Sigma", &sigma);
        int seedValue = 0;
        creator->GetInt("Seed", &seedValue);
        seed = static_cast<uint64_t>(seedValue);
        // Only the first index is kept; the second state is reached as index + 1, so the two
        // registrations must stay next to each other and in this order.
        index = creator->RegisterState(first, 1, x0);
        creator->RegisterState(second, 1, x0 + 1);
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    Eigen::MatrixXd InitialCovarianceMatrix() override { return p0; }
    Eigen::MatrixXd ProcessNoiseMatrix() override { return q; }
    Eigen::MatrixXd MeasurementNoiseMatrix() override { return r; }
    // Reads the state vector it is given, not the stored truth, so each state passed in yields its
    // own predicted measurement.
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double* X) override {
        return Eigen::VectorXd::Constant(1, X[index]);
    }
    // Ignores the state and depends on T alone: the noise is a pure function of the seed and the
    // millisecond sample, so a test can recompute the same measurement. With T = 0.1 the sample
    // index is 100.
    Eigen::VectorXd ActualMeasurementOutput(double T, const double*) override {
        return Eigen::VectorXd::Constant(
            1, TrueFirst(T) + sigma * kalmantest::GaussianNoise(seed, kalmantest::SampleIndex(T)));
    }
    uint32_t MeasurementDimension() override { return 1; }

protected:
    // The noise-free first state at time T. It must not be called from the MeasuredPair
    // constructor, where the derived part does not exist yet.
    virtual double TrueFirst(double T) = 0;

    // Filled by the base constructor, so derived constructors can already use it in their bodies.
    double truth0[2] = {0.0, 0.0};
    int index = 0;

private:
    Eigen::MatrixXd p0, q, r;
    double sigma = 0.0;
    uint64_t seed = 0;
};

// Moves at constant velocity: pos' = vel, vel' = 0.
class Target : public MeasuredPair {
public:
    Target(std::string name_, ISimObjectCreator* creator)
        : MeasuredPair(std::move(name_), creator, "Pos", "Vel") {}
    void OdeFcn(double, const double* X, double* dXdT, bool) override {
        dXdT[index] = X[index + 1];
        dXdT[index + 1] = 0.0;
    }

private:
    // Closed form of the motion, free of integration error: a start of 0 and a velocity of 2 give
    // 1.0 at T = 0.5.
    double TrueFirst(double T) override { return truth0[0] + truth0[1] * T; }
};

// theta'' = -(g/L) sin(theta) with g/L from "GL".
class Pendulum : public MeasuredPair {
public:
    Pendulum(std::string name_, ISimObjectCreator* creator)
        : MeasuredPair(std::move(name_), creator, "Theta", "Omega") {
        creator->GetDouble("GL", &gl);
        // Built only after GL is read, because PendulumTruth copies g/L when constructed. It has
        // no default constructor, hence the optional.
        truth.emplace(gl, truth0[0], truth0[1]);
    }
    // The same equation as the truth, but applied to the estimated states, so the two differ
    // through start values, integration and filter corrections.
    void OdeFcn(double, const double* X, double* dXdT, bool) override {
        dXdT[index] = X[index + 1];
        dXdT[index + 1] = -gl * std::sin(X[index]);
    }

private:
    // ThetaAt advances its own grid and cannot go back, so T must not decrease between calls: a
    // time before the last grid point would get the angle at that grid point.
    double TrueFirst(double T) override { return truth->ThetaAt(T); }

    double gl = 0.0; // [1/s^2]
    std::optional<kalmantest::PendulumTruth> truth;
};

// x' = -x; no part in the estimation.
class Drift : public SimObject {
public:
    // Starts at 1, so the exact solution is exp(-t), which a test can compare against while the
    // filter works on the states beside it.
    Drift(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        const double one = 1.0;
        index = creator->RegisterState("x", 1, &one);
    }
    void OdeFcn(double, const double* X, double* dXdT, bool) override { dXdT[index] = -X[index]; }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    int index = 0;
};

// "States" constant states (0 when absent: none registered) and "Measurements"
// components; "P0" is the diagonal of P0 (its length sets the size, default "States"
// ones); "QSide", "RSide", "ExpectedLength" and "ActualLength" set the other sizes.
class Shape : public SimObject, public KalmanObject {
public:
    Shape(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
        // These two are read first because they serve as defaults for the sizes below.
        creator->GetIntDefault("States", &states, 1);
        creator->GetIntDefault("Measurements", &measurements, 1);
        const int diagonal = creator->GetParameterSize("P0");
        // A given P0 overrides the state count: States = 3 with P0 = "1,1" yields a 2 x 2 matrix
        // for an object with three states.
        p0Diagonal.assign(static_cast<size_t>(diagonal > 0 ? diagonal : states), 1.0);
        if (diagonal > 0)
            creator->GetDoubleArray("P0", p0Diagonal.data(), diagonal, nullptr);
        creator->GetIntDefault("QSide", &qSide, states);
        creator->GetIntDefault("RSide", &rSide, measurements);
        creator->GetIntDefault("ExpectedLength", &expectedLength, measurements);
        creator->GetIntDefault("ActualLength", &actualLength, measurements);
        // With no states nothing is registered and index stays 0, which then belongs to no state
        // of this object; ExpectedMeasurementOutput checks for that before it reads X.
        if (states > 0) {
            const std::vector<double> zeros(static_cast<size_t>(states), 0.0);
            index = creator->RegisterState("x", states, zeros.data());
        }
    }
    // With zero derivatives the integration leaves the states alone, so any change in them comes
    // from the filter's update.
    void OdeFcn(double, const double*, double* dXdT, bool) override {
        for (int i = 0; i < states; ++i)
            dXdT[index + i] = 0.0;
    }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // The return type turns the diagonal expression into a full matrix with zeros off the
    // diagonal, independent of p0Diagonal. Values pass through unchecked, so "1,-0.5" gives a
    // negative variance for the second state.
    Eigen::MatrixXd InitialCovarianceMatrix() override {
        return Eigen::Map<const Eigen::VectorXd>(p0Diagonal.data(),
                                                 static_cast<Eigen::Index>(p0Diagonal.size()))
            .asDiagonal();
    }
    Eigen::MatrixXd ProcessNoiseMatrix() override {
        return 0.01 * Eigen::MatrixXd::Identity(qSide, qSide);
    }
    Eigen::MatrixXd MeasurementNoiseMatrix() override {
        return Eigen::MatrixXd::Identity(rSide, rSide);
    }
    // The length may disagree with MeasurementDimension, as with Measurements = 3 and
    // ExpectedLength = 2. Every component repeats the first state, or 0 when there is none.
    Eigen::VectorXd ExpectedMeasurementOutput(double, const double* X) override {
        return Eigen::VectorXd::Constant(expectedLength, states > 0 ? X[index] : 0.0);
    }
    // Differs from the initial state value of 0, so the first update has a residual of 0.5 to work
    // on.
    Eigen::VectorXd ActualMeasurementOutput(double, const double*) override {
        return Eigen::VectorXd::Constant(actualLength, 0.5);
    }
    uint32_t MeasurementDimension() override { return static_cast<uint32_t>(measurements); }

private:
    int states = 1, measurements = 1, qSide = 1, rSide = 1;
    int expectedLength = 1, actualLength = 1;
    std::vector<double> p0Diagonal;
    int index = 0;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name. The object comes
// from new and no pointer to it is kept here, so its release is left to the caller; an unknown key
// yields null.
extern "C" KORVO_API SimObject* getSimObject(std::string classKey, std::string objectName,
                                             ISimObjectCreator* creator) {
    if (classKey == "KalmanTest/Target")
        return new Target(std::move(objectName), creator);
    if (classKey == "KalmanTest/Pendulum")
        return new Pendulum(std::move(objectName), creator);
    if (classKey == "KalmanTest/Drift")
        return new Drift(std::move(objectName), creator);
    if (classKey == "KalmanTest/Shape")
        return new Shape(std::move(objectName), creator);
    return nullptr;
}
