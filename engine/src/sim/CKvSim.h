#pragma once

#include "CExceptions.h"
#include "ModelRecords.h"
#include "StepResult.h"

#include <memory>
#include <string>
#include <vector>

class CIntegratorOptionsBase;
class CKvSimMgr;
class CPrintDuringExec;
class IKvIntegrator;
class ModelStructure;
class StopSignalGuard;
class ThreadPool;

// One simulation: logger, registry, model-file reading, thread pool, model structure and
// integrator, built in that order and torn down in the reverse.
class CKvSim {
public:
    // model is a file name, or the XML text itself when modelIsText. The results file keeps
    // what it held until the model is built.
    CKvSim(const std::string& model, bool modelIsText, const char* resultsFile, const char* logFile,
           int logLevel, int printLevel, int outputKind);
    virtual ~CKvSim();
    CKvSim(const CKvSim&) = delete;
    CKvSim& operator=(const CKvSim&) = delete;

    // One integrator step without rendering; errors pass on with the integrator prefix.
    int PerformSingleStep();
    double GetTime();
    int GetNumStates() const { return stateCount; }
    std::vector<std::string> GetStateTags();
    std::vector<std::string> GetStateObjects();
    IKvIntegrator* GetIntegrator() { return integrator.get(); }
    ModelStructure* GetModelStructure() { return modelStructure.get(); }
    CKvSimMgr* GetRegistry() { return registry.get(); }
    CPrintDuringExec* GetLogger() { return logger.get(); }
    // The error that ended the last step, as it stands in the log; "" after a step that ran
    // on or ended the run as asked (the end time, an exit block, ESC).
    const std::string& StepError() const { return stepError; }

    // No machine runs more threads than this to any gain: a larger count (NUMCORES 100000)
    // is cut down to it with a warning.
    static constexpr int kMaxWorkers = 4096;

    // Chooses the worker count from a NUMCORES text: "perSimObject", "perCpuCore" or a
    // number n (n - 1 workers; the caller joins the work). 0 means no pool.
    static int WorkerCount(const std::string& cores, int objectCount, int hardwareThreads);

protected:
    // A layer that builds more after this one (the 3-D view) passes openResults false and
    // opens the logger's results file once it is built too.
    CKvSim(const std::string& model, bool modelIsText, const char* resultsFile, const char* logFile,
           int logLevel, int printLevel, int outputKind, bool openResults);

    // Truncates the results file for this run and writes its header, so that a run whose
    // first step fails still shows what it would have written.
    void OpenResults();
    // Prints the end banner when a step has ended the run; returns the result.
    int BannerAfterStep(int result);
    // Ends a step on an error: logged unless its raiser has done so (logged), the banner of
    // an early end, and kept as the step's error. Returns StepResult::kFailed.
    int FailStep(const std::string& message, bool logged);

    // Members are destroyed in reverse order of declaration, which is the teardown order:
    // integrator, model structure, options, logger, registry, thread pool. The same order
    // releases a partly built simulation when the constructor fails.
    std::unique_ptr<ThreadPool> threadPool;
    std::unique_ptr<CKvSimMgr> registry;
    std::unique_ptr<CPrintDuringExec> logger;
    std::unique_ptr<CIntegratorOptionsBase> options;
    std::unique_ptr<ModelStructure> modelStructure;
    std::unique_ptr<IKvIntegrator> integrator;
    // Until the integrator takes the stop signals over: a signal that stops the set-up (a
    // TCP server waiting for its client) says so on the console and in the log.
    std::unique_ptr<StopSignalGuard> setupGuard;
    int stateCount = 0;
    int outputKind = 0;
    std::string stepError;
    // An error of the set-up that the first step reports (a plug-in's RenderInit failed):
    // the run was built, but cannot go on.
    HeldError setupError;

private:
    // Everything after the logger, in the order of the class comment.
    void Build(const std::string& model, bool modelIsText, bool openResults);
    void CreateIntegrator(const IntegrationRecord& integration);
};
