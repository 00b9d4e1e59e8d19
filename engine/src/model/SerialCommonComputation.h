#pragma once

#include "ICommonComputation.h"
#include "ISimObjectCreator.h"
#include "SimObject.h"

#include <atomic>

// Runs an object's common function at most once between two resets, for the several
// functions of the object that share its results.
class SerialCommonComputation : public ICommonComputation {
public:
    SerialCommonComputation(CommonFn fn, SimObject* owner);
    SerialCommonComputation(const SerialCommonComputation&) = delete;
    SerialCommonComputation& operator=(const SerialCommonComputation&) = delete;

    // A function that raises leaves the computation not done.
    void Compute(double T, const double* X) override;

    void Reset() { done.store(false, std::memory_order_relaxed); }
    bool IsDone() const { return done.load(std::memory_order_acquire); }
    SimObject* GetOwner() const { return owner; }

protected:
    void Run(double T, const double* X) {
        try {
            (owner->*fn)(T, X);
        } catch (...) {
            RaiseFromFunction();
        }
        done.store(true, std::memory_order_release);
    }
    // In a catch block around the common function: names its object when the function
    // threw no standard exception.
    [[noreturn]] void RaiseFromFunction() const;

    // Read once without a lock by the mutexed class: it only turns true within a cycle,
    // and the reset runs before the pool's workers start.
    std::atomic<bool> done{false};

private:
    SimObject* owner;
    CommonFn fn;
};
