#pragma once

#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelRecords.h"
#include "RealTimePacer.h"
#include "StopSignalGuard.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nonlinearsolver.h>
#include <sundials/sundials_nvector.h>
#include <utility>
#include <vector>

class CIntegratorOptionsBase;
class CKvSimMgr;
class CPrintDuringExec;
class ModelStructure_Interface;

namespace sunhandle {

// Owns one SUNDIALS handle and frees it with Release; move-only.
template <class Handle, void (*Release)(Handle)>
class Owner {
public:
    Owner() = default;
    explicit Owner(Handle handle) : handle_(handle) {}
    ~Owner() { Reset(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset() {
        if (handle_ != nullptr)
            Release(std::exchange(handle_, nullptr));
    }

private:
    Handle handle_ = nullptr;
};

void FreeContext(SUNContext context);
void FreeVector(N_Vector vector);
void FreeMatrix(SUNMatrix matrix);
void FreeLinearSolver(SUNLinearSolver solver);
void FreeNonlinearSolver(SUNNonlinearSolver solver);
void FreeCvode(void* memory);
void FreeArkStep(void* memory);
void FreeErkStep(void* memory);

using Context = Owner<SUNContext, FreeContext>;
using Vector = Owner<N_Vector, FreeVector>;
using Matrix = Owner<SUNMatrix, FreeMatrix>;
using LinearSolver = Owner<SUNLinearSolver, FreeLinearSolver>;
using NonlinearSolver = Owner<SUNNonlinearSolver, FreeNonlinearSolver>;
using CvodeMemory = Owner<void*, FreeCvode>;
using ArkStepMemory = Owner<void*, FreeArkStep>;
using ErkStepMemory = Owner<void*, FreeErkStep>;

} // namespace sunhandle

// The integrator of the kind "Sundials": one step advances the time by "dt" with CVODES
// (BDF or Adams), ARKODE's ARKStep (implicit Runge-Kutta) or ERKStep (explicit), which take
// as many internal steps as their error control needs. Each step writes the results row of
// the state it starts from, runs the objects' state update, advances, and evaluates the
// derivatives once with the step flag set at the state reached.
//
// The settings are the attributes of the model file's Sundials element, by exact name. A
// model without states creates no SUNDIALS objects; its steps only move the time on.
class CKvIntegratorSundials : public IKvIntegrator {
public:
    // Looks up the logger "CPrintDuringExec" in the registry; the model must outlive the
    // integrator. Setting errors are raised through the logger as CExceptions, except a
    // missing "t_end", which is the standard library's runtime error.
    CKvIntegratorSundials(ModelStructure_Interface* model, IntegrationRecord integration,
                          CKvSimMgr* registry);
    // Writes the final-state file when one is named. While the integrator lives, a stop
    // signal writes it and ends the process (see StopSignalGuard).
    ~CKvIntegratorSundials() override;
    CKvIntegratorSundials(const CKvIntegratorSundials&) = delete;
    CKvIntegratorSundials& operator=(const CKvIntegratorSundials&) = delete;

    // 1 while the run goes on, 3 once the end time is reached, 0 after a failed SUNDIALS
    // call. An error of the model inside the solver is rethrown here as CExceptions.
    int Step() override;
    std::string FailureText() const override { return failureText_; }
    int RunToEnd() override;
    double GetProgress() override;
    void CopyStoredStates(double** states, double* times) override;
    int GetNumStoredSteps() override { return 1; }
    bool IsFinished() override;
    double* GetStates() override { return X_; }
    double GetTime() override { return t_; }
    void PrintStates() override;
    void WriteFinalStates() override;
    void SetStepLimit(double time) override;
    void SetPaceWaiter(PaceWaiter* waiter) override { paceWaiter_ = waiter; }

    // What the integrator runs with, after defaults: "cvodes" or "arkode"; "BDF", "ADAMS",
    // "DIRK" or "ERK"; "SPGMR" or "DENSE"; "newton", "fixed_point" or "none"; the Jacobian
    // matrix handed to the solver, "dense", "sparse" or "none" (CVODES' SPGMR takes none).
    const std::string& GetFamily() const { return family_; }
    const std::string& GetMethod() const { return method_; }
    const std::string& GetLinearSolver() const { return linearSolver_; }
    const std::string& GetNonlinearSolver() const { return nonlinearSolver_; }
    const std::string& GetJacobianType() const { return jacobianType_; }
    double GetRelTol() const { return relTol_; }
    double GetAbsTol() const { return absTol_; }
    double GetStartTime() const { return t0_; }
    double GetEndTime() const override { return tEnd_; }
    double GetIncrement() const { return dt_; }
    // Internal steps SUNDIALS has taken so far (0 without states).
    long GetNumSolverSteps() const;

    // The SUNDIALS integrator in use.
    enum class Solver { Cvode, ArkStep, ErkStep };

private:
    // Takes the first setting of that name out of the list; false when there is none.
    bool TakeSetting(const std::string& name, std::string& value);
    // The value, or the default when absent; required settings without default throw.
    std::string ReadSetting(const std::string& name, const char* defaultValue);
    std::string ReadRequiredSetting(const std::string& name);

    void ReadInitialStates();
    // Refuses an end before the start and an increment that cannot move the time on.
    void CheckTimes(const std::string& dtText);
    void ReadFinalStatePath();
    void BuildLinearAndNonlinearSolvers();
    void BuildNonlinearSolver();
    void BuildCvode();
    void BuildArkode();
    void ApplySetting(const std::string& name, const std::string& value);
    void ApplyTableNum(const std::string& name, const std::string& value);
    void PrintStepInfo();
    void SetSolverStopTime(double time);
    // The time has reached the grid time tGrid (within rounding): the increment is whole.
    bool OnGrid(double tGrid) const;
    [[noreturn]] void FailCall(const char* function, int flag);
    [[noreturn]] void FailNull(const char* function);
    // A word-valued setting outside its words: the rule, then the value given.
    [[noreturn]] void RefuseWord(const std::string& rule, const std::string& value);
    // A setting's value as a number; an unreadable, NaN or (unless allowed) infinite one is
    // an error naming it.
    double NumberSetting(const std::string& name, const std::string& value,
                         bool allowInfinite = false);
    // Routes SUNDIALS' own messages through this integrator instead of the standard error
    // stream: errors are kept for the message that the failed call raises, warnings logged.
    void CatchSundialsMessages(void* memory);
    static void OnSundialsMessage(int code, const char* module, const char* function, char* msg,
                                  void* userData) noexcept;
    // The message SUNDIALS gave for the last failed call, taken (empty when none).
    std::string TakeSundialsMessage();

    // SUNDIALS' right-hand side: model errors are kept for Step, never unwound through C.
    static int Rhs(double t, N_Vector y, N_Vector ydot, void* userData) noexcept;

    // First, so that it is the last to go: a stop signal writes the time and states below
    // to the final-state file until the guard has withdrawn them.
    StopSignalGuard stopGuard_;
    ModelStructure_Interface* model_;
    CPrintDuringExec* logger_ = nullptr;
    std::vector<std::pair<std::string, std::string>> settings_;

    uint32_t n_ = 0;
    double t_ = 0.0;
    double dt_ = 0.1;
    double t0_ = 0.0;
    double tEnd_ = 0.0;
    // Increments taken: step k ends at t0 + k*dt, so rounding does not pile up.
    uint64_t increments_ = 0;
    bool printStepInfo_ = true;
    double stepLimit_ = HUGE_VAL; // no increment ends beyond it
    bool solverStopSet_ = false;  // the solver's stop time has been set
    // A stop time among the settings; the step that passes it ends there once.
    double settingStopTime_ = HUGE_VAL;
    // The shared options record (borrowed, may be null): its real-time factor paces the
    // steps, as the host sets it while the run goes on.
    const CIntegratorOptionsBase* options_ = nullptr;
    RealTimePacer pacer_;
    PaceWaiter* paceWaiter_ = nullptr; // borrowed; null sleeps
    bool finalRowWritten_ = false;

    std::string family_;
    std::string method_;
    std::string linearSolver_;
    std::string nonlinearSolver_;
    std::string jacobianType_ = "none";
    double relTol_ = 1e-6;
    double absTol_ = 1e-6;
    Solver solver_ = Solver::Cvode;
    FinalStateTarget finalState_; // empty file: none
    bool finalStatesWritten_ = false;
    std::string finalStatesError_;

    bool modelFailed_ = false;
    ErrorKind modelErrorKind_ = ErrorKind::kError;
    std::string modelError_;
    std::string failureText_; // of the last failed SUNDIALS call, as logged
    std::string sundialsMessage_;

    // Declared so that they are freed in reverse: solver memories first, the context last.
    sunhandle::Context context_;
    sunhandle::Vector y_;
    sunhandle::Vector dy_;
    sunhandle::Matrix jacobian_;
    sunhandle::LinearSolver linear_;
    sunhandle::NonlinearSolver nonlinear_;
    sunhandle::ErkStepMemory erk_;
    sunhandle::ArkStepMemory ark_;
    sunhandle::CvodeMemory cvode_;

    double* X_ = nullptr;  // data of y_: the state at t_
    double* dX_ = nullptr; // data of dy_: the derivatives of the last flag-set evaluation
    DirectStateUpdater updater_{nullptr, 0};
};
