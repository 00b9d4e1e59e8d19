/*
 * Supplies linear systems x' = a x + b with their exact solutions, and a model that serves them to
 * an integrator. The model evaluates the derivative from the stored matrix and can record its
 * calls, run a state update hook or turn to NaN from a chosen time, so that tests can watch and
 * disturb a run.
 */
#include "FakeModel.h"

#include <cmath>
#include <utility>

namespace testmodels {

LinearOde Decay() {
    return {"decay", {-1.0}, {}, {1.0}, [](const std::vector<double>& x, double t) {
                return std::vector<double>{x[0] * std::exp(-t)};
            }};
}

// Written as x0' = x1 and x1' = -omega^2 x0. The exact solution divides by omega, so omega must
// not be 0.
LinearOde Oscillator(double omega) {
    return {
        "oscillator",
        {0.0, 1.0, -omega * omega, 0.0},
        {},
        {1.0, 0.0},
        [omega](const std::vector<double>& x, double t) {
            const double c = std::cos(omega * t), s = std::sin(omega * t);
            return std::vector<double>{x[0] * c + x[1] / omega * s, -x[0] * omega * s + x[1] * c};
        }};
}

LinearOde DampedRotation() {
    return {"rotation",
            {-0.5, 2.0, -2.0, -0.5},
            {},
            {1.0, 0.0},
            [](const std::vector<double>& x, double t) {
                const double d = std::exp(-0.5 * t);
                const double c = std::cos(2.0 * t), s = std::sin(2.0 * t);
                return std::vector<double>{d * (x[0] * c + x[1] * s), d * (-x[0] * s + x[1] * c)};
            }};
}

LinearOde Ramp() {
    return {"ramp", {0.0}, {1.0}, {0.0}, [](const std::vector<double>& x, double t) {
                return std::vector<double>{x[0] + t};
            }};
}

FakeModel::FakeModel(LinearOde ode) : ode_(std::move(ode)) {}

// Succeeds once; later calls return false and leave the buffer untouched.
bool FakeModel::GetInitialStates(double* out) {
    if (!hasInitialStates || initialHandedOut_)
        return false;
    initialHandedOut_ = true;
    for (size_t i = 0; i < ode_.Size(); ++i)
        out[i] = ode_.x0[i];
    return true;
}

std::vector<std::string> FakeModel::GetStateTags() {
    std::vector<std::string> tags;
    for (size_t i = 0; i < ode_.Size(); ++i)
        tags.push_back("x[" + std::to_string(i) + "]");
    return tags;
}

std::vector<std::string> FakeModel::GetStateObjects() {
    return std::vector<std::string>(ode_.Size(), ode_.name);
}

// The matrix is stored row by row, and an empty b counts as zero. The return value stays true even
// for NaN derivatives, so the integrator has to notice them itself.
bool FakeModel::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    const size_t n = ode_.Size();
    if (recordEvaluations)
        evaluations.push_back({T, std::vector<double>(X, X + n), flag});
    for (size_t i = 0; i < n; ++i) {
        double sum = ode_.b.empty() ? 0.0 : ode_.b[i];
        for (size_t j = 0; j < n; ++j)
            sum += ode_.a[i * n + j] * X[j];
        dXdT[i] = T >= nanFrom ? std::nan("") : sum;
    }
    return true;
}

void FakeModel::WriteOutput(double T, const double* X) {
    rows.push_back({T, std::vector<double>(X, X + ode_.Size())});
}

// The hook is optional, and calling an empty std::function would throw.
void FakeModel::StateUpdate(double T, const double* X, IStateUpdater* updater) {
    if (stateUpdate)
        stateUpdate(T, X, updater);
}

} // namespace testmodels
