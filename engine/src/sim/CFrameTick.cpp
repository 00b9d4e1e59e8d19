#include "CFrameTick.h"

#include "WallClock.h"

double CFrameTick::PeriodForRate(double framesPerSecond) {
    return framesPerSecond > 1e-100 ? 1000.0 / framesPerSecond : 1e100;
}

bool CFrameTick::Due(double nowMs, double periodMs) {
    if (nowMs <= next_.load(std::memory_order_relaxed))
        return false;
    next_.store(nowMs + periodMs, std::memory_order_relaxed);
    return true;
}

bool CFrameTick::RenderIfTime1Due(double periodMs) {
    const double now = static_cast<double>(SteadyMilliseconds());
    static CFrameTick tick(now, periodMs);
    return tick.Due(now, periodMs);
}

bool CFrameTick::RenderIfTime2Due(double periodMs) {
    const double now = static_cast<double>(SteadyMilliseconds());
    static CFrameTick tick(now, periodMs);
    return tick.Due(now, periodMs);
}
