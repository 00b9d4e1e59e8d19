#pragma once

#include <chrono>

// Where a paced run waits for the wall clock: the engine with a view keeps drawing frames
// and answering its window meanwhile; without a waiter the run sleeps.
class PaceWaiter {
public:
    using Clock = std::chrono::steady_clock;
    // Returns once the steady clock has reached the deadline, or raises CExceptions to end
    // the run (ESC, a closed window).
    virtual void WaitUntil(Clock::time_point deadline) = 0;

protected:
    ~PaceWaiter() = default;
};

// Paces simulated time to F times the wall clock. Model time t falls due at the wall time
// origin + (t - t0) / F, the schedule starting when pacing starts or F changes; every step
// waits for the due time of its end. So the time spent drawing, logging or in the host
// between steps is made up by the next waits instead of adding up, and steps far below a
// millisecond are paced on average too. A run that falls more than kMaxLag behind its
// schedule (a host that paused, a debugger, a stretch slower than F) starts a new schedule
// at the current time rather than racing to catch up.
class RealTimePacer {
public:
    using Clock = PaceWaiter::Clock;
    static constexpr double kMaxLag = 1.0; // [s] of wall time

    // Once a step from model time t to tNext [s] is known to be kept, before it is published,
    // at factor F > 0: waits until tNext is due, through the waiter when there is one.
    void Pace(double t, double tNext, double factor, PaceWaiter* waiter);

private:
    bool started_ = false;
    double factor_ = 0.0;
    double originTime_ = 0.0; // model time at the origin [s]
    Clock::time_point origin_;
};
