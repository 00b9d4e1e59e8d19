#pragma once

#include "COdeSolver.h"

#include <vector>

// The Runge-Kutta-Fehlberg 4(5) pair: the fourth-order solution is kept, the difference to
// the fifth-order one is the error estimate.
class CSolRK45 : public COdeSolver {
public:
    explicit CSolRK45(ModelStructure_Interface* model);
    void Step(double T, double h, const double* X, double* dX0, double* Xnew, double* err) override;

private:
    std::vector<double> k2_, k3_, k4_, k5_, k6_;
    std::vector<double> stage_; // state at which the next stage is evaluated
};
