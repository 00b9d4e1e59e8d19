#pragma once

#include <atomic>

// Wall-clock frame timing of the frame-timed render calls, in milliseconds of the steady
// clock (processor time would stall while the process waits on the display).
class CFrameTick {
public:
    // The frame period of a new simulation [ms].
    static constexpr double kDefaultPeriodMs = 33.0;

    // 1000 / framesPerSecond [ms]; a rate of 1e-100 or less gives 1e100, which stops
    // frame-timed rendering.
    static double PeriodForRate(double framesPerSecond);

    // Armed at construction: the next frame falls due once nowMs has passed
    // startMs + periodMs.
    CFrameTick(double startMs, double periodMs) : next_(startMs + periodMs) {}

    // True when nowMs lies beyond the tick; the tick then moves to nowMs + periodMs.
    bool Due(double nowMs, double periodMs);
    // A frame ended at nowMs: the next falls due a period later. A frame that takes longer
    // than the period so leaves the run the period to step in before the next one, rather
    // than a frame after every step.
    void FrameEnded(double nowMs, double periodMs);

    // The two process-wide ticks, one per frame-timed render call, shared by every
    // simulation of the process. The first call of each arms it and answers false.
    static bool RenderIfTime1Due(double periodMs);
    static bool RenderIfTime2Due(double periodMs);
    static void RenderIfTime1Ended(double periodMs);
    static void RenderIfTime2Ended(double periodMs);

private:
    std::atomic<double> next_;
};
