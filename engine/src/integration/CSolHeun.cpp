/*
 * Advances the states by an Euler predictor and a trapezoid corrector, with Xnew serving for both.
 */
#include "CSolHeun.h"

CSolHeun::CSolHeun(ModelStructure_Interface* model) : COdeSolver(model) {
    SetOrder(2, false);
}

void CSolHeun::Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) {
    CountStep();
    for (uint32_t i = 0; i < n_; ++i)
        Xnew[i] = X[i] + h * dX0[i];
    Derivatives(T + h, Xnew, work_.data());
    const double half = 0.5 * h;
    for (uint32_t i = 0; i < n_; ++i) {
        Xnew[i] = X[i] + half * (dX0[i] + work_[i]);
        // Euler minus trapezoid: h k1 - h/2 (k1 + k2) = h/2 (k1 - k2).
        err[i] = half * (dX0[i] - work_[i]);
    }
}
