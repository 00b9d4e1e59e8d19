/*
 * Decides when a timed frame is due by comparing the steady clock with a stored due time, which a
 * granted frame and a finished frame both move to one period ahead. The static calls read the
 * clock once and use that reading both to create their tick, on the first call, and to test or
 * move it.
 */
#include "CFrameTick.h"

#include "WallClock.h"

double CFrameTick::PeriodForRate(double framesPerSecond) {
    return framesPerSecond > 1e-100 ? 1000.0 / framesPerSecond : 1e100;
}

bool CFrameTick::Due(double nowMs, double periodMs) {
    // With a tick at 33, nowMs 33 is refused; 34 with a period of 33 moves it to 67.
    if (nowMs <= next_.load(std::memory_order_relaxed))
        return false;
    next_.store(nowMs + periodMs, std::memory_order_relaxed);
    return true;
}

void CFrameTick::FrameEnded(double nowMs, double periodMs) {
    next_.store(nowMs + periodMs, std::memory_order_relaxed);
}

namespace {

CFrameTick& Tick1(double nowMs, double periodMs) {
    // Only the first call uses the arguments.
    static CFrameTick tick(nowMs, periodMs);
    return tick;
}

CFrameTick& Tick2(double nowMs, double periodMs) {
    static CFrameTick tick(nowMs, periodMs);
    return tick;
}

double Now() {
    return static_cast<double>(SteadyMilliseconds());
}

} // namespace

bool CFrameTick::RenderIfTime1Due(double periodMs) {
    const double now = Now();
    return Tick1(now, periodMs).Due(now, periodMs);
}

bool CFrameTick::RenderIfTime2Due(double periodMs) {
    const double now = Now();
    return Tick2(now, periodMs).Due(now, periodMs);
}

void CFrameTick::RenderIfTime1Ended(double periodMs) {
    const double now = Now();
    Tick1(now, periodMs).FrameEnded(now, periodMs);
}

void CFrameTick::RenderIfTime2Ended(double periodMs) {
    const double now = Now();
    Tick2(now, periodMs).FrameEnded(now, periodMs);
}
