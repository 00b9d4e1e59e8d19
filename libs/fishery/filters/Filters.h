#pragma once

#include <vector>

namespace nrv {
namespace filters {

// A weighted moving average over a ring of the last N samples of size doubles each.
// Weight 0 belongs to the newest sample. Kind 0 weighs all samples alike; kind 1 falls
// off linearly, w_k = 2 (N - k) / (N (N + 1)). A filter made without an initial sample
// takes its first sample as every frame, so that first output is unsmoothed.
class FIR {
public:
    virtual ~FIR() = default;
    // Kinds other than 0 and 1 raise std::invalid_argument.
    void Init(int size, int frames, int kind, const double* initial);
    virtual void AddSample(const double* sample);
    virtual void Compute();
    void FillFrames(const double* sample);
    const double* CurrentOutput();
    void Filter(double* out);
    int Size() const { return size; }

private:
    int size = 0;
    int frameCount = 0;
    int ringPosition = 0; // where the next sample goes
    std::vector<double> frames;
    std::vector<double> weights;
    std::vector<double> output;
    bool filled = false;
};

// A first-order recursive filter, state += b (input - state), on vector samples. After
// the start-up, a sample whose change from the previous input, or distance from the
// state, reaches the threshold (Euclidean norms) is rejected, and a step longer than the
// limit is cut to it. During the first S + 1 steps the coefficient blends from 1 to b0 and
// the limit from 2e7 to the given one, so the state starts at the first input.
class IIR {
public:
    virtual ~IIR() = default;
    // Arrays, size and start-up length are set by the first call only; a start-up length
    // below 0 counts as 0.
    virtual void Init(int n, double b0, double threshold, double limit, int startupFrames,
                      const double* initial);
    virtual const double* Step(const double* input);
    void CopyState(double* out) const;
    double LastStepLength() const { return lastStepLength; }

private:
    int size = 0;
    double b0 = 1.0;
    double b = 1.0;
    double threshold = 0.0;
    double limit = 0.0;
    double effectiveLimit = 0.0;
    int startupFrames = 0;
    int counter = 0;
    std::vector<double> state;
    std::vector<double> previousInput;
    std::vector<double> inputChange;
    std::vector<double> distance;
    std::vector<double> step;
    double lastStepLength = 0.0;
    bool allocated = false;
};

} // namespace filters
} // namespace nrv
