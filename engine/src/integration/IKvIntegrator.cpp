#include "IKvIntegrator.h"

#include "CExceptions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

void IKvIntegrator::DirectStateUpdater::SetStates(int firstIndex, const double* values, int count) {
    if (count <= 0)
        return;
    if (firstIndex < 0 || firstIndex > count_ - count)
        throw CExceptions("State update of " + std::to_string(count) + " values from index " +
                          std::to_string(firstIndex) + " lies outside the state vector of " +
                          std::to_string(count_) + " states");
    std::copy(values, values + count, states_ + firstIndex);
}

double IKvIntegrator::LimitSlack(double h, double limit) {
    // A step end that rounding leaves a hair short of the limit would otherwise be followed
    // by a step of almost nothing.
    return 1e-9 * std::fabs(h) + 4.0 * DBL_EPSILON * std::fabs(limit);
}

bool IKvIntegrator::ReachesLimit(double t, double h, double limit) {
    return std::isfinite(limit) && t + h >= limit - LimitSlack(h, limit);
}
