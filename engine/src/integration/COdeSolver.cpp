#include "COdeSolver.h"

#include "CEuler1.h"
#include "CSolHeun.h"
#include "CSolRK45.h"
#include "CStableSolver.h"
#include "ModelStructure_Interface.h"

#include <algorithm>
#include <cmath>

COdeSolver::COdeSolver(ModelStructure_Interface* model)
    : model_(model), n_(static_cast<uint32_t>(std::max(0, model->GetNumStates()))), work_(n_) {}

void COdeSolver::Derivatives(double t, const double* x, double* dxdt) {
    model_->OdeFcn(t, x, dxdt, false);
}

void COdeSolver::SetOrder(uint16_t order, bool fixedStepOnly) {
    order_ = order;
    fixedStepOnly_ = fixedStepOnly;
    UpdateExponent();
}

IntegratorErrorCode COdeSolver::SetVariableStep(bool variable) {
    if (fixedStepOnly_ && variable)
        return IntegratorErrorCode::kNoVariableStep;
    variableStep_ = variable;
    return IntegratorErrorCode::kNone;
}

IntegratorErrorCode COdeSolver::Interpolate(double theta, double* out, uint16_t m, uint16_t row,
                                            double** arrays) {
    if (stepsTaken_ == 0)
        return IntegratorErrorCode::kNoStepYet;
    if (n_ == 0)
        return IntegratorErrorCode::kNone;
    const double* q = arrays[row];
    const double* r = row + 1 >= m ? arrays[0] : arrays[row + 1];
    for (uint32_t i = 0; i < n_; ++i)
        out[i] = (q[i] - r[i]) * theta + r[i];
    return IntegratorErrorCode::kNone;
}

namespace {

double LimitStep(double h, double hmin, double hmax) {
    if (hmin > std::fabs(h))
        return hmin;
    if (std::fabs(h) > hmax)
        return hmax;
    return h;
}

} // namespace

// The usual safety factor 0.9 on the asymptotic step ratio err^(-1/(order+1)); growth is
// capped at a factor 5 and a rejection shrinks the step to no less than a tenth.
double COdeSolver::IncreaseStepSize(double h, double err, double hmin, double hmax) {
    const double factor = std::min(5.0, 0.9 * std::pow(err, -exponent_));
    return LimitStep(factor * h, hmin, hmax);
}

// The exponent is 1.2 times the growth exponent so that a rejected step shrinks a little
// more than the error model asks for, which avoids a second rejection.
double COdeSolver::DecreaseStepSize(double h, double err, double hmin, double hmax) {
    const double factor = std::max(0.1, 0.9 * std::pow(err, -1.2 * exponent_));
    return LimitStep(factor * h, hmin, hmax);
}

void COdeSolver::UpdateExponent() {
    exponent_ = 1.0 / (order_ + 1.0);
}

std::unique_ptr<COdeSolver> COdeSolver::ForMethod(const std::string& method,
                                                  ModelStructure_Interface* model) {
    if (method == "Euler1")
        return std::make_unique<CEuler1>(model);
    if (method == "RKCK45")
        return std::make_unique<CSolRK45>(model);
    if (method == "Heun")
        return std::make_unique<CSolHeun>(model);
    if (method == "StableSolver")
        return std::make_unique<CStableSolver>(model);
    return nullptr;
}
