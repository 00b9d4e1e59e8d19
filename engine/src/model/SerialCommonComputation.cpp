#include "SerialCommonComputation.h"

SerialCommonComputation::SerialCommonComputation(CommonFn fn_, SimObject* owner_)
    : owner(owner_), fn(fn_) {}

void SerialCommonComputation::Compute(double T, const double* X) {
    if (!done.load(std::memory_order_relaxed))
        Run(T, X);
}
