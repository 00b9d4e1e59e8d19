/*
 * Turns model times into wall-clock deadlines and waits for them, restarting the schedule when it
 * no longer fits.
 */
#include "RealTimePacer.h"

#include <algorithm>
#include <thread>

void RealTimePacer::Pace(double t, double tNext, double factor, PaceWaiter* waiter) {
    using Seconds = std::chrono::duration<double>;
    const Clock::time_point now = Clock::now();
    // Beyond some thirty years the clock's count of nanoseconds would overflow.
    const auto due = [this, factor](double time) {
        const double seconds = std::min(std::max((time - originTime_) / factor, -1e9), 1e9);
        return origin_ + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
    };
    if (!started_ || factor != factor_ || now - due(t) > Seconds(kMaxLag)) {
        started_ = true;
        factor_ = factor;
        origin_ = now;
        originTime_ = t;
    }
    // Uses the origin just reset, if it was: with F = 2, a first step from 10 to 10.5 falls due
    // 0.25 s after now.
    const Clock::time_point deadline = due(tNext);
    if (deadline <= now)
        return;
    if (waiter != nullptr)
        waiter->WaitUntil(deadline);
    else
        std::this_thread::sleep_until(deadline);
}
