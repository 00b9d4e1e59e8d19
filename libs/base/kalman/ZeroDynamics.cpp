/*
 * Holds a vector of states with zero derivative, so integration alone leaves them at their
 * starting values. The constructor checks the dimension, then registers the port and the state and
 * sizes the buffers. The port returns a copy of the states made by CopyStates, and the two
 * covariance methods put the parameter vectors on a diagonal.
 */
#include "ZeroDynamics.h"

#include "ICommonComputation.h"
#include "ParameterChecks.h"

#include <cmath>

ZeroDynamics::ZeroDynamics(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetInt("Dimension", &D);
    // The limits come before the registrations and allocations that use D as a size.
    if (D < 1)
        creator->RaiseParameterError("Dimension", "Must be at least 1.");
    RequireCountAtMost(*creator, "Dimension", D, kMaxDimension);
    creator->RegisterOutputPort("State", D, AsOutputFn(&ZeroDynamics::GetState));
    stateIndex = creator->RegisterState("State", D, nullptr);
    creator->RegisterCommonComputation(AsCommonFn(&ZeroDynamics::CopyStates), &computation);
    const size_t n = static_cast<size_t>(D);
    // Sized before the reads below, which write D values through the raw data pointers.
    state.assign(n, 0.0);
    p0.assign(n, 0.0);
    q.assign(n, 0.0);
    creator->GetDoubleArray("P0", p0.data(), D, nullptr);
    creator->GetDoubleArray("Q", q.data(), D, nullptr);
}

ZeroDynamics::~ZeroDynamics() = default;

void ZeroDynamics::OdeFcn(double, const double*, double* dXdT, bool) {
    for (int i = 0; i < D; ++i)
        dXdT[stateIndex + i] = 0.0;
}

void ZeroDynamics::InitialConditionSetup(double, const double* X0, double* values,
                                         ISimObjectCreator*) {
    // The vector is one registered state, and its first element decides for all of it: NaN there
    // sets all D elements to 0.
    if (!std::isnan(X0[stateIndex]))
        return;
    for (int i = 0; i < D; ++i)
        values[stateIndex + i] = 0.0;
}

void ZeroDynamics::CopyStates(double, const double* X) {
    for (int i = 0; i < D; ++i)
        state[i] = X[stateIndex + i];
}

const double* ZeroDynamics::GetState(double T, const double* X) {
    computation->Compute(T, X);
    return state.data();
}

Eigen::MatrixXd ZeroDynamics::InitialCovarianceMatrix() {
    return Eigen::Map<const Eigen::VectorXd>(p0.data(), D).asDiagonal();
}

Eigen::MatrixXd ZeroDynamics::ProcessNoiseMatrix() {
    return Eigen::Map<const Eigen::VectorXd>(q.data(), D).asDiagonal();
}
