/*
 * Tests the done flag before and again under the lock, since another thread may finish the run
 * while this one waits.
 */
#include "MutexedCommonComputation.h"

MutexedCommonComputation::MutexedCommonComputation(CommonFn fn_, SimObject* owner_)
    : SerialCommonComputation(fn_, owner_) {}

void MutexedCommonComputation::Compute(double T, const double* X) {
    if (done.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.load(std::memory_order_relaxed))
        Run(T, X);
}
