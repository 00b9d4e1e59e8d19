/*
 * Takes one embedded Runge-Kutta step. The derivatives at the start come from the caller as dX0,
 * so a step costs five model calls; each stage state is built in stage_ from X and the slopes
 * found so far, which fixes the order of the stages. The six slopes are then combined twice, into
 * Xnew and into err.
 */
#include "CSolRK45.h"

namespace {

// Fehlberg's coefficients (E. Fehlberg, NASA TR R-315, 1969).
constexpr double kA2 = 1.0 / 4.0;
constexpr double kA3 = 3.0 / 8.0;
constexpr double kA4 = 12.0 / 13.0;
constexpr double kA6 = 1.0 / 2.0;

// Each row adds up to the node of its stage, for example 3/32 + 9/32 = 3/8 = kA3.
constexpr double kB21 = 1.0 / 4.0;
constexpr double kB31 = 3.0 / 32.0, kB32 = 9.0 / 32.0;
constexpr double kB41 = 1932.0 / 2197.0, kB42 = -7200.0 / 2197.0, kB43 = 7296.0 / 2197.0;
constexpr double kB51 = 439.0 / 216.0, kB52 = -8.0, kB53 = 3680.0 / 513.0, kB54 = -845.0 / 4104.0;
constexpr double kB61 = -8.0 / 27.0, kB62 = 2.0, kB63 = -3544.0 / 2565.0, kB64 = 1859.0 / 4104.0,
                 kB65 = -11.0 / 40.0;

// The kC weights add up to 1 and the kE weights to 0, so a constant slope is integrated exactly
// and gives a zero error estimate.
constexpr double kC1 = 25.0 / 216.0, kC3 = 1408.0 / 2565.0, kC4 = 2197.0 / 4104.0, kC5 = -1.0 / 5.0;
constexpr double kE1 = 1.0 / 360.0, kE3 = -128.0 / 4275.0, kE4 = -2197.0 / 75240.0,
                 kE5 = 1.0 / 50.0, kE6 = 2.0 / 55.0;

} // namespace

CSolRK45::CSolRK45(ModelStructure_Interface* model)
    : COdeSolver(model), k2_(n_), k3_(n_), k4_(n_), k5_(n_), k6_(n_), stage_(n_) {
    SetOrder(5, false);
}

void CSolRK45::Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) {
    CountStep();
    const double* k1 = dX0;
    double* y = stage_.data();
    const uint32_t n = n_;

    for (uint32_t i = 0; i < n; ++i)
        y[i] = X[i] + h * (kB21 * k1[i]);
    Derivatives(T + kA2 * h, y, k2_.data());

    for (uint32_t i = 0; i < n; ++i)
        y[i] = X[i] + h * (kB31 * k1[i] + kB32 * k2_[i]);
    Derivatives(T + kA3 * h, y, k3_.data());

    for (uint32_t i = 0; i < n; ++i)
        y[i] = X[i] + h * (kB41 * k1[i] + kB42 * k2_[i] + kB43 * k3_[i]);
    Derivatives(T + kA4 * h, y, k4_.data());

    for (uint32_t i = 0; i < n; ++i)
        y[i] = X[i] + h * (kB51 * k1[i] + kB52 * k2_[i] + kB53 * k3_[i] + kB54 * k4_[i]);
    Derivatives(T + h, y, k5_.data());

    for (uint32_t i = 0; i < n; ++i)
        y[i] = X[i] +
               h * (kB61 * k1[i] + kB62 * k2_[i] + kB63 * k3_[i] + kB64 * k4_[i] + kB65 * k5_[i]);
    Derivatives(T + kA6 * h, y, k6_.data());

    // k2_ has weight zero in both sums, and k6_ enters the estimate alone.
    for (uint32_t i = 0; i < n; ++i) {
        Xnew[i] = X[i] + h * (kC1 * k1[i] + kC3 * k3_[i] + kC4 * k4_[i] + kC5 * k5_[i]);
        err[i] = h * (kE1 * k1[i] + kE3 * k3_[i] + kE4 * k4_[i] + kE5 * k5_[i] + kE6 * k6_[i]);
    }
}
