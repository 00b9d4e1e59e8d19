#include "CEuler1.h"

// The order takes no part in step control (fixed steps only); it keeps the value the
// method table has always given it.
CEuler1::CEuler1(ModelStructure_Interface* model) : COdeSolver(model) {
    SetOrder(4, true);
}

void CEuler1::Step(double /*T*/, double h, const double* X, double* dX0, double* Xnew,
                   double* /*err*/) {
    CountStep();
    for (uint32_t i = 0; i < n_; ++i)
        Xnew[i] = X[i] + h * dX0[i];
}
