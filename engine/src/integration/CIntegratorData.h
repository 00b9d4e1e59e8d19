#pragma once

#include "BOutputTimer.h"
#include "CIntegratorError.h"
#include "StopSignalGuard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIntegratorOptions;
class CPrintDuringExec;
class ModelStructure_Interface;

// The state block of the classic integrator: current time and states, the start and end
// time, the states stored while LOGSTATES is on, the output timer and the final-state file.
// While a block lives, a stop signal writes its final-state file (see StopSignalGuard).
class CIntegratorData {
public:
    // Longest final-state path the interrupt handler can hold.
    static constexpr size_t kMaxFinalStatePath = StopSignalGuard::kMaxPath;
    // Most results rows an output step may ask for over a bounded span.
    static constexpr double kMaxOutputRows = 1e10;

    CIntegratorData() = default;
    ~CIntegratorData();
    CIntegratorData(const CIntegratorData&) = delete;
    CIntegratorData& operator=(const CIntegratorData&) = delete;

    // Initial states (from the model or an initial-state file), output times, final-state
    // file. Returns kNone, kMalformedOutputTimes or kModelError (the model gave no initial
    // states); a state file that cannot be opened or has the wrong size, and a final-state
    // file that cannot be created, raise their errors through the logger.
    IntegratorErrorCode Setup(const CIntegratorOptions& options, ModelStructure_Interface* model,
                              CPrintDuringExec* logger);

    // The solver has written the new states into the scratch buffer: it becomes current,
    // the time moves on by h (or to newTime), stored states and results rows follow.
    void Advance(double h);
    void AdvanceTo(double newTime);
    // The time is strictly beyond the end time.
    bool IsFinished() const { return time_ > endTime_; }

    // Writes the final-state file once, when one is pending; a failed write is logged as an
    // error and kept for FinalStatesError.
    void WriteFinalStates();
    // Why the final states could not be written; empty while nothing failed.
    const std::string& FinalStatesError() const { return finalStatesError_; }
    // Drops a pending final-state write (a run whose set-up failed writes nothing).
    void DiscardFinalStates();

    // Keeps a copy of the states; one that would not fit in memory is an error naming
    // LOGSTATES.
    void StoreStates(double t, const double* states);
    void CopyStoredStates(double** states, double* times) const;
    int GetNumStoredSteps() const { return static_cast<int>(storedTimes_.size()); }

    double GetTime() const { return time_; }
    double GetStartTime() const { return startTime_; }
    double GetEndTime() const { return endTime_; }
    double* GetStates() { return current_.data(); }
    double* GetScratchStates() { return scratch_.data(); }
    const double* GetInitialStates() const { return initial_.data(); }
    uint32_t GetNumStates() const { return n_; }
    bool StatesFromFile() const { return statesFromFile_; }
    bool OutputOn() const { return outputOn_; }
    const std::string& GetFinalStatePath() const { return finalState_.file; }

private:
    IntegratorErrorCode ParseOutputTimes(const std::string& text);
    // LOGSTATES: refuses a run whose stored steps would not fit in memory.
    void CheckStoredStates(const CIntegratorOptions& options);
    double StoredStepBytes() const;
    template <class Refuse>
    void CheckOutputStep(double first, double step, double last, Refuse&& refuse) const;

    // First, so that it is the last to go: the handler may read the time and states below
    // until the guard has withdrawn them.
    StopSignalGuard stopGuard_;
    bool statesFromFile_ = false;
    std::vector<double> initial_;
    std::vector<double> current_;
    std::vector<double> scratch_;
    double time_ = 0.0;
    std::vector<std::vector<double>> storedStates_;
    std::vector<double> storedTimes_;
    double storedBytes_ = 0.0;        // held by the stored steps
    double storedStatesBudget_ = 0.0; // the most they may hold
    uint32_t n_ = 0;
    double startTime_ = 0.0;
    double endTime_ = 0.0;
    std::unique_ptr<BOutputTimer> timer_;
    bool logStates_ = false;
    bool outputOn_ = false;
    ModelStructure_Interface* model_ = nullptr;
    CPrintDuringExec* logger_ = nullptr;
    FinalStateTarget finalState_; // empty file: none
    bool finalStatesPending_ = false;
    std::string finalStatesError_;
};
