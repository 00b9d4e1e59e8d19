#pragma once

#include "COdeSolver.h"

// Explicit Euler, fixed steps only, no error estimate.
class CEuler1 : public COdeSolver {
public:
    explicit CEuler1(ModelStructure_Interface* model);
    void Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) override;
};
