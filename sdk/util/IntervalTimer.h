#pragma once

// An update gate that the caller embeds: it opens when time has moved more than the
// interval past the time of the last opening. With interval 0 and lastTime at the most
// negative finite double it opens once for every new, strictly later time. The integrators
// ask for times out of order and for other states at one time, so a value an output or a
// derivative returns must not hang on it; it suits side work such as logging.
struct IntervalTimer {
    double lastTime; // time of the last opening with update [s]
    double interval; // [s]

    IntervalTimer& Set(double interval_, double lastTime_) {
        interval = interval_;
        lastTime = lastTime_;
        return *this;
    }

    bool IsDue(double t, bool update) {
        if (t - lastTime > interval) {
            if (update)
                lastTime = t;
            return true;
        }
        return false;
    }
};
