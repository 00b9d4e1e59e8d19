#pragma once

// Small numeric helpers on doubles and double arrays shared by the engine and libraries.

#include <cstdint>

double AbsValue(double x);
// lo when x < lo, else hi when x > hi, else x: the lower bound wins when the bounds are
// crossed, and a NaN x stays NaN.
template <class T>
T ClampValue(T x, T lo, T hi) {
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}
int32_t MinInt(int32_t a, int32_t b);
// The largest (smallest) value, a later value replacing the current one only when it
// compares greater (smaller): a NaN after the first element never wins. NaN for count < 1.
double MaxOfArray(const double values[], int32_t count);
double MinOfArray(const double values[], int32_t count);
double* ZeroMatrix(uint32_t rows, uint32_t cols, double buffer[]);
void FreeAndClear(char** array);

// Remembers the last value of a quantity and gives the change since then.
class DeltaTracker {
public:
    void Set(double x) { last_ = x; }
    double Delta(double x, bool store) {
        const double d = x - last_;
        if (store)
            last_ = x;
        return d;
    }

private:
    double last_ = 0.0;
};
