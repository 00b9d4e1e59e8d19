#pragma once

#include "CIntegratorError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ModelStructure_Interface;

// A one-step solver: advances the joint state vector by one step and, where it can,
// estimates the error of that step. The integrator evaluates the derivatives at the start
// of each step itself (with the step flag set); the solver's own stages call the model with
// the flag clear. The step-size rules that the integrator applies after a trial step live
// here, so every solver shares them.
class COdeSolver {
public:
    // The one-step solver of a method name ("Euler1", "RKCK45", "Heun", "StableSolver");
    // null for any other name.
    static std::unique_ptr<COdeSolver> ForMethod(const std::string& method,
                                                 ModelStructure_Interface* model);

    explicit COdeSolver(ModelStructure_Interface* model);
    virtual ~COdeSolver() = default;
    COdeSolver(const COdeSolver&) = delete;
    COdeSolver& operator=(const COdeSolver&) = delete;

    // One step from T to T + h. X are the states at T, dX0 their derivatives; the new states
    // go to Xnew and the per-state error estimates to err (left untouched by solvers without
    // an estimate). Allocates nothing.
    virtual void Step(double T, double h, const double* X, double* dX0, double* Xnew,
                      double* err) = 0;
    // Linear interpolation in a ring of m stored state vectors: theta = 1 gives
    // arrays[row], theta = 0 the next one (arrays[0] after the last). kNoStepYet before any
    // step.
    virtual IntegratorErrorCode Interpolate(double theta, double* out, uint16_t m, uint16_t row,
                                            double** arrays);
    virtual double DecreaseStepSize(double h, double err, double hmin, double hmax);
    virtual double IncreaseStepSize(double h, double err, double hmin, double hmax);
    virtual void UpdateExponent();

    // kNoVariableStep when variable steps are asked of a solver that supports only fixed
    // steps.
    IntegratorErrorCode SetVariableStep(bool variable);

    double Exponent() const { return exponent_; }
    uint16_t Order() const { return order_; }
    uint32_t NumStates() const { return n_; }
    uint32_t StepsTaken() const { return stepsTaken_; }
    bool FixedStepOnly() const { return fixedStepOnly_; }
    bool VariableStep() const { return variableStep_; }

protected:
    // Derivatives of one stage, flag clear.
    void Derivatives(double t, const double* x, double* dxdt);
    void SetOrder(uint16_t order, bool fixedStepOnly);
    void CountStep() { ++stepsTaken_; }

    ModelStructure_Interface* model_;
    double exponent_ = 0.0; // 1 / (order + 1)
    uint32_t n_;
    bool fixedStepOnly_ = true;
    bool variableStep_ = false;
    uint32_t stepsTaken_ = 0;
    uint16_t order_ = 0;
    std::vector<double> work_; // one stage derivative
};
