#pragma once

#include "COdeSolver.h"

// Heun's method (explicit trapezoid), second order, with the embedded Euler step as its
// error estimate.
class CSolHeun : public COdeSolver {
public:
    explicit CSolHeun(ModelStructure_Interface* model);
    void Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) override;
};
