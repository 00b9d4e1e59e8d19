#include "BOutputTimer.h"

#include "ModelStructure_Interface.h"

#include <algorithm>
#include <utility>

BOutputTimer::BOutputTimer(ModelStructure_Interface* model, uint32_t n)
    : model_(model), buffer_(n) {}

// A straight line between the two accepted states, as the model saw them: a row never holds
// a value that neither end has (an integral of a positive input stays positive), and no row
// makes the model look beyond the step's end.
void BOutputTimer::WriteInterpolated(double T, double t0, double t1, const double* x0,
                                     const double* x1) {
    if (T == t1) {
        model_->WriteOutput(T, x1);
        return;
    }
    const double theta = (T - t0) / (t1 - t0);
    for (size_t i = 0; i < buffer_.size(); ++i)
        buffer_[i] = x0[i] + theta * (x1[i] - x0[i]);
    model_->WriteOutput(T, buffer_.data());
}

COutputTimerInterval::COutputTimerInterval(ModelStructure_Interface* model, uint32_t n,
                                           double first, double step, double last)
    : BOutputTimer(model, n), first_(first), step_(step), last_(last) {
    if (!(step > 0.0) || first > last)
        status_ = IntegratorErrorCode::kMalformedOutputTimes;
}

// Each output time is first + k*step rather than a running sum, so rows land on the times
// the user asked for; the last one is due within 1e-9 steps of the last output time, since
// k*step may round just above it (3 * 0.1 > 0.3), and is then written at that time itself.
void COutputTimerInterval::Output(double t0, double t1, const double* x0, const double* x1) {
    if (status_ != IntegratorErrorCode::kNone)
        return;
    const double lastDue = last_ + 1e-9 * step_;
    for (;;) {
        const double next = first_ + static_cast<double>(next_) * step_;
        if (!(next <= lastDue))
            return;
        const double T = std::min(next, last_);
        if (T < t0) {
            // Output times before the run's start have no states to show.
            ++next_;
            continue;
        }
        if (t1 < T)
            return;
        WriteInterpolated(T, t0, t1, x0, x1);
        ++next_;
    }
}

COutputTimerPerStep::COutputTimerPerStep(ModelStructure_Interface* model, uint32_t n, double first,
                                         double last)
    : BOutputTimer(model, n), first_(first), last_(last) {
    if (first > last)
        status_ = IntegratorErrorCode::kMalformedOutputTimes;
}

void COutputTimerPerStep::Output(double t0, double t1, const double* x0, const double* x1) {
    if (!started_) {
        started_ = true;
        if (first_ <= t0 && t0 <= last_)
            model_->WriteOutput(t0, x0);
    }
    if (first_ <= t1 && t1 <= last_)
        model_->WriteOutput(t1, x1);
}

COutputTimerPreset::COutputTimerPreset(ModelStructure_Interface* model, uint32_t n,
                                       std::vector<double> times)
    : BOutputTimer(model, n), times_(std::move(times)) {
    for (size_t i = 1; i < times_.size(); ++i)
        if (!(times_[i - 1] < times_[i]))
            status_ = IntegratorErrorCode::kMalformedOutputTimes;
}

void COutputTimerPreset::Output(double t0, double t1, const double* x0, const double* x1) {
    while (next_ < times_.size() && times_[next_] < t0)
        ++next_;
    while (next_ < times_.size() && t1 >= times_[next_]) {
        WriteInterpolated(times_[next_], t0, t1, x0, x1);
        ++next_;
    }
}
