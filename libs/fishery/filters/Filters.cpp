/*
 * Smooths vector samples in two ways: a weighted average over a ring of recent frames, and a
 * recursive follower that rejects jumps and limits its step. Both need Init first. The average
 * stores samples in AddSample and is evaluated only when output is asked for, while the follower
 * does all its work in Step. The pointers they return refer to internal arrays that later calls
 * overwrite.
 */
#include "filters/Filters.h"

#include "VectorHelpers.h"

#include <stdexcept>
#include <string>

namespace nrv {
namespace filters {

void FIR::Init(int size_, int frames_, int kind, const double* initial) {
    // Both checks come before any member is written, so a refused call leaves the filter as it
    // was.
    if (kind != 0 && kind != 1)
        throw std::invalid_argument("FIR filter: unknown weight kind " + std::to_string(kind) +
                                    " (0: equal weights, 1: linearly falling weights)");
    if (size_ < 0 || frames_ < 1)
        throw std::invalid_argument("FIR filter: needs at least one frame and a size of 0 or "
                                    "more, got " +
                                    std::to_string(frames_) + " frames of size " +
                                    std::to_string(size_));
    size = size_;
    frameCount = frames_;
    const double n = frameCount;
    weights.assign(static_cast<size_t>(frameCount), 1.0 / n);
    // The weights sum to 1, so a constant input passes unchanged. Three frames give 1/2, 1/3 and
    // 1/6.
    if (kind == 1)
        for (int k = 0; k < frameCount; ++k)
            weights[static_cast<size_t>(k)] = 2.0 * (n - k) / (n * (n + 1.0));
    frames.assign(static_cast<size_t>(size) * static_cast<size_t>(frameCount), 0.0);
    output.assign(static_cast<size_t>(size), 0.0);
    ringPosition = 0;
    filled = false;
    if (initial != nullptr) {
        FillFrames(initial);
        filled = true;
    }
}

// Leaves ringPosition alone, since with equal frames it does not matter which is replaced first.
// It does not set filled either; the callers do that.
void FIR::FillFrames(const double* sample) {
    for (int i = 0; i < size; ++i)
        output[static_cast<size_t>(i)] = sample[i];
    for (int k = 0; k < frameCount; ++k)
        for (int i = 0; i < size; ++i)
            frames[static_cast<size_t>(k * size + i)] = sample[i];
}

void FIR::AddSample(const double* sample) {
    if (!filled) {
        FillFrames(sample);
        filled = true;
        return;
    }
    for (int i = 0; i < size; ++i)
        frames[static_cast<size_t>(ringPosition * size + i)] = sample[i];
    // The position now points at the oldest frame, which the next sample overwrites.
    ringPosition = (ringPosition + 1) % frameCount;
}

void FIR::Compute() {
    for (int i = 0; i < size; ++i)
        output[static_cast<size_t>(i)] = 0.0;
    for (int k = 0; k < frameCount; ++k) {
        // Steps back from the newest frame. The remainder of a negative number is negative in C++,
        // hence the added frameCount: with 4 frames, ringPosition 1 and k = 2, -2 becomes slot 2.
        const int frame = ((ringPosition - 1 - k) % frameCount + frameCount) % frameCount;
        const double w = weights[static_cast<size_t>(k)];
        for (int i = 0; i < size; ++i)
            output[static_cast<size_t>(i)] += w * frames[static_cast<size_t>(frame * size + i)];
    }
}

// Recomputes from the stored frames without advancing the ring, so repeated calls between samples
// give the same result.
const double* FIR::CurrentOutput() {
    Compute();
    return output.data();
}

void FIR::Filter(double* out) {
    Compute();
    for (int i = 0; i < size; ++i)
        out[i] = output[static_cast<size_t>(i)];
}

void IIR::Init(int n, double b0_, double threshold_, double limit_, int startupFrames_,
               const double* initial) {
    b0 = b0_;
    b = b0_;
    threshold = threshold_;
    limit = limit_;
    const bool first = !allocated;
    // A later call keeps the state, the previous input and the start-up counter, so the filter
    // carries on from where it was unless initial is given. That array must match the size set by
    // the first call.
    if (first) {
        size = n;
        startupFrames = startupFrames_ < 0 ? 0 : startupFrames_;
        counter = 0;
        for (std::vector<double>* v : {&state, &previousInput, &inputChange, &distance, &step})
            v->assign(static_cast<size_t>(size), 0.0);
    }
    if (initial != nullptr) {
        for (int i = 0; i < size; ++i) {
            state[static_cast<size_t>(i)] = initial[i];
            previousInput[static_cast<size_t>(i)] = initial[i];
        }
    }
    for (std::vector<double>* v : {&inputChange, &distance, &step})
        v->assign(static_cast<size_t>(size), 0.0);
    allocated = true;
}

const double* IIR::Step(const double* input) {
    const unsigned n = static_cast<unsigned>(size);
    SubtractArrays(input, previousInput.data(), inputChange.data(), n);
    SubtractArrays(input, state.data(), distance.data(), n);
    // With S = 4 the counter values 0 to 4 take the start-up branch, five steps in which jumps are
    // not tested.
    if (startupFrames < counter) {
        // Both tests are needed: a jump that persists shows no change at the second sample, but
        // its distance from the state still rejects it until the input comes back within the
        // threshold.
        if (Norm(inputChange.data(), size) >= threshold ||
            Norm(distance.data(), size) >= threshold) {
            // A jump: taken as the reference for the next sample, not followed now.
            for (int i = 0; i < size; ++i)
                previousInput[static_cast<size_t>(i)] = input[i];
            return state.data();
        }
        b = b0;
    } else {
        // For S = 4 and b0 = 0.2, c runs 0, 0.25, 0.5, 0.75, 1 and b falls from 1 through 0.6 at
        // the third step to 0.2. S = 0 gives c = 1 at once, which also avoids dividing by zero.
        const double c = startupFrames <= 0 ? 1.0 : static_cast<double>(counter) / startupFrames;
        ++counter;
        b = c * b0 + (1.0 - c);
        effectiveLimit = c * limit + (1.0 - c) * 2e7;
    }
    ScaledCopy(distance.data(), b, step.data(), n);
    const double length = Norm(step.data(), size);
    // The whole vector is scaled, so the direction is kept: a step (3, 4) under a limit of 2
    // becomes (1.2, 1.6). lastStepLength records the length before the cut, here 5, and keeps its
    // old value when nothing is cut.
    if (length > effectiveLimit) {
        lastStepLength = length;
        ScaleArray(step.data(), effectiveLimit / length, n);
    }
    AddArray(state.data(), step.data(), n);
    for (int i = 0; i < size; ++i)
        previousInput[static_cast<size_t>(i)] = input[i];
    return state.data();
}

void IIR::CopyState(double* out) const {
    for (int i = 0; i < size; ++i)
        out[i] = state[static_cast<size_t>(i)];
}

} // namespace filters
} // namespace nrv
