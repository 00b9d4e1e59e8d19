#pragma once

#include "ModelStructure_Interface.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace testmodels {

// x' = A x + b with a closed-form solution. The same cases can be built as model files
// (a linear-system block, or gains and integrators) to check whole models against the same
// answers.
struct LinearOde {
    std::string name;
    std::vector<double> a; // row-major n x n
    std::vector<double> b; // empty: zero
    std::vector<double> x0;
    // The exact states a time t after the states x.
    std::function<std::vector<double>(const std::vector<double>& x, double t)> flow;
    size_t Size() const { return x0.size(); }
    std::vector<double> Exact(double t) const { return flow(x0, t); }
};

// y' = -y, y(0) = 1: y = exp(-t).
LinearOde Decay();
// x' = v, v' = -w^2 x from (1, 0): x = cos wt, v = -w sin wt.
LinearOde Oscillator(double omega);
// x' = -0.5 x + 2 y, y' = -2 x - 0.5 y from (1, 0): a decaying rotation,
// (x, y) = exp(-t/2) (cos 2t, -sin 2t).
LinearOde DampedRotation();
// y' = 1, y(0) = 0: y = t, which linear interpolation reproduces exactly.
LinearOde Ramp();

// A stand-in for the built model structure: evaluates a LinearOde and records what the
// integrator asks of it.
class FakeModel : public ModelStructure_Interface {
public:
    explicit FakeModel(LinearOde ode);

    struct Row {
        double t;
        std::vector<double> x;
    };
    struct Evaluation {
        double t;
        std::vector<double> x;
        bool flag;
    };

    int GetNumStates() override { return static_cast<int>(ode_.Size()); }
    bool GetInitialStates(double* out) override;
    std::vector<std::string> GetStateTags() override;
    std::vector<std::string> GetStateObjects() override;
    std::vector<ExternalLink*> GetExternalLinks() override { return {}; }
    bool HasKalmanObjects() override { return false; }
    std::vector<SimObject*> GetSimObjects() override { return {}; }
    bool OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void WriteOutput(double T, const double* X) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root*) override {}
    void RenderUpdate(double, const double*) override {}

    const LinearOde& Ode() const { return ode_; }

    std::vector<Row> rows;
    // Filled only while recordEvaluations is set (a long run would grow it without end).
    bool recordEvaluations = false;
    std::vector<Evaluation> evaluations;
    // False: the model has no initial states to give.
    bool hasInitialStates = true;
    // Derivatives become NaN from this time on.
    double nanFrom = std::numeric_limits<double>::infinity();
    // Runs as the model's state update before each step.
    std::function<void(double, const double*, IStateUpdater*)> stateUpdate;

private:
    LinearOde ode_;
    bool initialHandedOut_ = false;
};

} // namespace testmodels
