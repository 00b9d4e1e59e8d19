#pragma once

#include "SerialCommonComputation.h"

#include <mutex>

// A common computation for derivative evaluation on the thread pool: the first caller runs the
// function under the lock, callers that arrive meanwhile wait and find it done.
class MutexedCommonComputation : public SerialCommonComputation {
public:
    MutexedCommonComputation(CommonFn fn, SimObject* owner);

    void Compute(double T, const double* X) override;

private:
    std::mutex mutex;
};
