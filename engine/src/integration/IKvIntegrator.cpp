#include "IKvIntegrator.h"

#include "CExceptions.h"

#include <algorithm>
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
