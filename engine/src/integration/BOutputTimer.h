#pragma once

#include "CIntegratorError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ModelStructure_Interface;

// Decides when results rows are written. Output is called once per accepted step from t0
// to t1 with the states at both ends and writes the rows that fall in the step.
class BOutputTimer {
public:
    BOutputTimer(ModelStructure_Interface* model, uint32_t n);
    virtual ~BOutputTimer() = default;
    BOutputTimer(const BOutputTimer&) = delete;
    BOutputTimer& operator=(const BOutputTimer&) = delete;

    // kNone, or kMalformedOutputTimes.
    virtual IntegratorErrorCode GetStatus() { return status_; }
    virtual void Output(double t0, double t1, const double* x0, const double* x1) = 0;

protected:
    // A row at T in [t0, t1], the states interpolated linearly between the step's ends.
    // Nothing of the model is evaluated beyond the row itself, whose output ports are
    // computed at T and the interpolated states.
    void WriteInterpolated(double T, double t0, double t1, const double* x0, const double* x1);

    IntegratorErrorCode status_ = IntegratorErrorCode::kNone;
    ModelStructure_Interface* model_;
    std::vector<double> buffer_;
};

// Rows at first + k*step for k = 0, 1, ... up to the last output time.
class COutputTimerInterval : public BOutputTimer {
public:
    COutputTimerInterval(ModelStructure_Interface* model, uint32_t n, double first, double step,
                         double last);
    void Output(double t0, double t1, const double* x0, const double* x1) override;

private:
    double first_;
    double step_;
    double last_;
    uint64_t next_ = 0; // k of the next row
};

// A row for the start state and one after every step, while the time lies in
// [first, last].
class COutputTimerPerStep : public BOutputTimer {
public:
    COutputTimerPerStep(ModelStructure_Interface* model, uint32_t n, double first, double last);
    void Output(double t0, double t1, const double* x0, const double* x1) override;

private:
    double first_;
    double last_;
    bool started_ = false;
};

// Rows at a strictly increasing list of times.
class COutputTimerPreset : public BOutputTimer {
public:
    COutputTimerPreset(ModelStructure_Interface* model, uint32_t n, std::vector<double> times);
    void Output(double t0, double t1, const double* x0, const double* x1) override;

private:
    size_t next_ = 0;
    std::vector<double> times_;
};
