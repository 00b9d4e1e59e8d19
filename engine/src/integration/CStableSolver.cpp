#include "CStableSolver.h"

CStableSolver::CStableSolver(ModelStructure_Interface* model) : COdeSolver(model) {
    SetOrder(1, true);
}

void CStableSolver::Step(double T, double h, const double* X, double* dX0, double* Xnew,
                         double* /*err*/) {
    CountStep();
    double* sum = dX0;
    double* y = Xnew;
    for (uint32_t j = 0; j < n_; ++j)
        y[j] = X[j] + 0.2 * h * sum[j];
    for (int i = 1; i <= 4; ++i) {
        Derivatives(T + 0.2 * i * h, y, work_.data());
        // The weights 1 .. i+1 add up to (i+2)(i+1)/2, so y is X plus the weighted mean
        // slope times the elapsed (i+1)/5 of the step.
        const double advance = (i + 1) * 0.2 * h;
        const double weights = (i + 2) * 0.5 * (i + 1);
        for (uint32_t j = 0; j < n_; ++j) {
            sum[j] = sum[j] + (i + 1) * work_[j];
            y[j] = X[j] + sum[j] * advance / weights;
        }
    }
}
