#pragma once

#include "CIntegratorData.h"
#include "COdeSolver.h"
#include "IKvIntegrator.h"
#include "RealTimePacer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIntegratorOptions;
class CKvSimMgr;
class CPrintDuringExec;
class ModelStructure_Interface;

// The integrator of the kind "Engine": advances the model's joint state vector with a
// one-step solver, with the fixed step STEPSIZE (> 0) or with error-controlled steps, and
// hands every accepted step to the state block's output timer. Every error is logged at
// as an error and thrown as CExceptions with the text of its integrator error code.
class CKvIntegrator : public IKvIntegrator {
public:
    // Registers itself as "CKvIntegrator" and looks up the logger "CPrintDuringExec" in the
    // registry; owns the options from here on (also when construction fails). The model
    // must outlive the integrator.
    CKvIntegrator(ModelStructure_Interface* model, std::unique_ptr<CIntegratorOptions> options,
                  CKvSimMgr* registry);
    ~CKvIntegrator() override;
    CKvIntegrator(const CKvIntegrator&) = delete;
    CKvIntegrator& operator=(const CKvIntegrator&) = delete;

    // 1 while the run goes on, 3 once the time is beyond the end time (the final-state file
    // is then written).
    int Step() override;
    int RunToEnd() override;
    double GetProgress() override;
    void CopyStoredStates(double** states, double* times) override;
    int GetNumStoredSteps() override;
    bool IsFinished() override;
    double* GetStates() override;
    double GetTime() override;
    double GetEndTime() const override;
    void PrintStates() override;
    void WriteFinalStates() override;
    void SetStepLimit(double time) override { stepLimit_ = time; }
    void SetPaceWaiter(PaceWaiter* waiter) override { paceWaiter_ = waiter; }

    // The scaled error of a trial step: the largest component or, with
    // USERSSNORMINSTEADOFINFNORM, the root of the sum of squares; at least 2^-52.
    double ErrorNorm(const double* errors, const double* states);
    // The states, their errors and the state with the largest error, as a warning.
    void PrintStateTable(const double* states, const double* errors);
    [[noreturn]] void RaiseError(IntegratorErrorCode code);
    // A fixed step from t of h reached a non-finite state: the state table, then an error
    // naming the step and the first such state.
    [[noreturn]] void RaiseNonFiniteState(double t, double h, const double* states, uint32_t first);

    CIntegratorData& GetData() { return data_; }
    const CIntegratorOptions& GetOptions() const { return *options_; }
    COdeSolver& GetSolver() { return *solver_; }
    // The size of the next step.
    double GetStepSize() const { return h_; }
    bool IsFixedStep() const { return fixedStep_; }

private:
    void Construct(CKvSimMgr* registry);
    double InitialStepSize();
    void CheckFixedStep();
    // True when the step ends beyond the end time.
    bool TakeStep();

    CIntegratorData data_;
    ModelStructure_Interface* model_;
    CPrintDuringExec* logger_ = nullptr;
    CKvSimMgr* registry_ = nullptr;
    uint32_t n_ = 0;
    std::vector<double> derivatives_; // at the start of the step, step flag set
    std::vector<double> errors_;      // estimates of the last trial step
    std::vector<double> absTol_;
    std::vector<double> relTol_;
    double hmax_ = 0.0;
    double hmin_ = 0.0;
    double hInitial_ = 0.0; // the fixed step, or the first controlled one
    double h_ = 0.0;
    bool fixedStep_ = false;
    double stepLimit_ = HUGE_VAL; // no step ends beyond it
    RealTimePacer pacer_;
    PaceWaiter* paceWaiter_ = nullptr; // borrowed; null sleeps
    bool useRssNorm_ = false;
    std::unique_ptr<COdeSolver> solver_;
    std::unique_ptr<CIntegratorOptions> options_;
};
