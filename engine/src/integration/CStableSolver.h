#pragma once

#include "COdeSolver.h"

// Five equally spaced sub-stages whose derivatives are averaged with rising weights
// (1, 2, 3, 4, 5)/15: a first-order scheme that damps stiff components more than Euler
// does. Fixed steps only, no error estimate.
class CStableSolver : public COdeSolver {
public:
    explicit CStableSolver(ModelStructure_Interface* model);
    // Uses dX0 as its accumulator: it returns holding dX0 + 2 k1 + 3 k2 + 4 k3 + 5 k4.
    void Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) override;
};
