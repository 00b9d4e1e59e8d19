/*
 * Simulates rigid elements in time by driving a constraint solver over one flat state vector. Rig
 * owns both: AddElement appends 13 states and registers an element that refers to them by index,
 * and Step evaluates the derivative four times to advance them. Loads brings constant forces into
 * the solve as a constraint set. SolverWorkersVariable is independent of these and must be alive
 * while the code that reads the environment variable runs.
 */
#pragma once

#include "rigid_elements/ConstraintSolver.h"
#include "rigid_elements/QuaternionArray.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rigidtest {

using ZoZiRaVizivevo::ConstraintSet;
using ZoZiRaVizivevo::ConstraintSolver;
using ZoZiRaVizivevo::Vector6;

// Sets KORVO_SOLVER_WORKERS (null: unsets it) for its lifetime, then restores it.
class SolverWorkersVariable {
public:
    explicit SolverWorkersVariable(const char* value) {
        const char* old = std::getenv(kName);
        // The text is copied before Set runs, because changing the environment may invalidate the
        // pointer getenv returned.
        if (old != nullptr)
            saved = old;
        // Kept apart from the text so that a variable that was set but empty is restored as such
        // and not removed.
        wasSet = old != nullptr;
        Set(value);
    }
    ~SolverWorkersVariable() { Set(wasSet ? saved.c_str() : nullptr); }
    SolverWorkersVariable(const SolverWorkersVariable&) = delete;
    SolverWorkersVariable& operator=(const SolverWorkersVariable&) = delete;

    // The environment belongs to the whole process, and changing it can race with a getenv on
    // another thread, so call this while no other thread reads it.
    static void Set(const char* value) {
        if (value != nullptr)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr const char* kName = "KORVO_SOLVER_WORKERS";
    std::string saved;
    bool wasSet = false;
};

// Constant forces and torques (world frame) on chosen elements.
struct Loads : ConstraintSet {
    explicit Loads(ConstraintSolver* owner) : ConstraintSet(owner) {}
    // Time and state are ignored because the loads are constant. An element listed twice has both
    // loads added.
    void Evaluate(double, const double*) override {
        for (const auto& load : loads)
            AddForce(load.first, load.second.data());
    }
    std::vector<std::pair<int, Vector6>> loads;
};

// Rigid elements of 13 states each (position, velocity, orientation w first, angular
// velocity) driven as their owner drives them: inertia phase, solve and write phase in
// every evaluation, advanced by the classic Runge-Kutta method.
struct Rig {
    explicit Rig(int workers, double k = 1.0,
                 int pooledMinimum = ConstraintSolver::kPooledMinimumElements)
        : solver(k, workers, pooledMinimum) {}

    int AddElement(const double body[6], const Eigen::Vector3d& position,
                   const Eigen::Quaterniond& orientation,
                   const Eigen::Vector3d& velocity = Eigen::Vector3d::Zero(),
                   const Eigen::Vector3d& angularVelocity = Eigen::Vector3d::Zero()) {
        // The old length is the new element's base index. The third element gets 26, hence
        // position at 26, velocity at 29, orientation at 32 and angular velocity at 36. Growing x
        // may move its storage, which is harmless because elements hold indices and not pointers.
        const int b = static_cast<int>(x.size());
        x.resize(x.size() + 13);
        for (int k = 0; k < 3; ++k) {
            x[size_t(b + k)] = position[k];
            x[size_t(b + 3 + k)] = velocity[k];
            x[size_t(b + 10 + k)] = angularVelocity[k];
        }
        ZoZiRaVizivevo::QuaternionToArray(orientation, &x[size_t(b + 6)]);
        // The indices are passed as position, orientation, velocity, angular velocity, which is
        // not their order in the state vector.
        return solver.AddElement(
            std::make_unique<ZoZiRaVizivevo::StandardRigidElement>(body, b, b + 6, b + 3, b + 10));
    }

    // The phases build on one another inside the solver, so their order is fixed and all three
    // need the same state s.
    void Derivative(double t, const double* s, double* d) {
        solver.ComputeInertia(t, s);
        solver.Solve(t, s);
        solver.WriteDerivatives(s, d);
    }

    void Step(double t, double h) {
        const size_t n = x.size();
        k1.resize(n);
        k2.resize(n);
        k3.resize(n);
        k4.resize(n);
        y.resize(n);
        Derivative(t, x.data(), k1.data());
        // Each stage starts again from x, which therefore stays untouched until the final sum.
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + 0.5 * h * k1[i];
        Derivative(t + 0.5 * h, y.data(), k2.data());
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + 0.5 * h * k2[i];
        Derivative(t + 0.5 * h, y.data(), k3.data());
        for (size_t i = 0; i < n; ++i)
            y[i] = x[i] + h * k3[i];
        Derivative(t + h, y.data(), k4.data());
        // Quaternion components are summed like any other state and are not normalised here.
        for (size_t i = 0; i < n; ++i)
            x[i] += h / 6.0 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }

    // These accessors assume that the elements fill x from index 0 in the order they were added.
    Eigen::Vector3d Position(int e) const { return Vec(13 * e); }
    Eigen::Vector3d Velocity(int e) const { return Vec(13 * e + 3); }
    Eigen::Vector3d AngularVelocity(int e) const { return Vec(13 * e + 10); }
    Eigen::Quaterniond Orientation(int e) const {
        Eigen::Quaterniond q;
        return ZoZiRaVizivevo::QuaternionFromArray(q, &x[size_t(13 * e + 6)]);
    }
    Eigen::Vector3d Vec(int i) const {
        return Eigen::Vector3d(x[size_t(i)], x[size_t(i + 1)], x[size_t(i + 2)]);
    }

    ConstraintSolver solver;
    std::vector<double> x;
    std::vector<double> k1, k2, k3, k4, y;
};

} // namespace rigidtest
