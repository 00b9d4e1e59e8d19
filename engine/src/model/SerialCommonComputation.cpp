#include "SerialCommonComputation.h"

#include "ObjectCallError.h"

SerialCommonComputation::SerialCommonComputation(CommonFn fn_, SimObject* owner_)
    : owner(owner_), fn(fn_) {}

void SerialCommonComputation::Compute(double T, const double* X) {
    if (!done.load(std::memory_order_relaxed))
        Run(T, X);
}

void SerialCommonComputation::RaiseFromFunction() const {
    // No logger here: the step that ends on the error logs it.
    RethrowNamingObject(nullptr, owner->GetName(), "a common computation");
}
