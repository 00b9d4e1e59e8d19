/*
 * Builds a simulation from a model file or XML text, advances it one integrator step at a time and
 * tears it down. The constructor makes the logger; Build then reads the records, sizes the thread
 * pool, creates the model structure and lets CreateIntegrator choose the integrator. Logger,
 * options and pool enter the registry before the model structure is built, because that gets the
 * registry. Set-up and PerformSingleStep raise their errors, while FailStep turns one into a
 * result code and keeps its text.
 */
#include "CKvSim.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CKvIntegrator.h"
#include "CKvIntegratorSundials.h"
#include "CKvSimMgr.h"
#include "CModelFileReader.h"
#include "CPrintDuringExec.h"
#include "ModelStructure.h"
#include "StopSignalGuard.h"
#include "StringUtils.h"
#include "ThreadPool.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace {

const char* const kIntegratorPrefix = "The integrator reported the following error: ";

} // namespace

// The result leaves out the calling thread, which works too. With 5 objects perSimObject gives 4,
// with 8 hardware threads perCpuCore gives 7, and the text "4" gives 3. A keyword whose count is
// below 2 gives 0, as does a number below 2.
int CKvSim::WorkerCount(const std::string& cores, int objectCount, int hardwareThreads) {
    if (cores == "perSimObject" && objectCount >= 2)
        return objectCount - 1;
    if (cores == "perCpuCore" && hardwareThreads > 1)
        return hardwareThreads - 1;
    // A keyword whose count was too small above has to end here, or it would reach StringToInt as
    // if it were a number.
    if (cores == "perSimObject" || cores == "perCpuCore")
        return 0;
    const int n = StringToInt(cores);
    return n >= 2 ? n - 1 : 0;
}

CKvSim::CKvSim(const std::string& model, bool modelIsText, const char* resultsFile,
               const char* logFile, int logLevel, int printLevel, int outputKind_)
    : CKvSim(model, modelIsText, resultsFile, logFile, logLevel, printLevel, outputKind_, true) {}

CKvSim::CKvSim(const std::string& model, bool modelIsText, const char* resultsFile,
               const char* logFile, int logLevel, int printLevel, int outputKind_, bool openResults)
    : outputKind(outputKind_) {
    // Made outside the try block because the handler needs it. For a model given as text the
    // logger gets an empty model name instead of the XML.
    logger =
        std::make_unique<CPrintDuringExec>(logLevel, printLevel, logFile != nullptr ? logFile : "",
                                           resultsFile, modelIsText ? std::string() : model);
    try {
        Build(model, modelIsText, openResults);
    } catch (const std::exception& e) {
        // Errors that their raisers did not log (a number conversion, an error of a
        // library's own) are in the log once all the same.
        logger->LogOnce(e);
        // Rethrows the same object, so callers can still tell its kind. The destructor does not
        // run for a half-built object; the members made so far release themselves.
        throw;
    }
}

void CKvSim::Build(const std::string& model, bool modelIsText, bool openResults) {
    logger->Print("CPrintDuringExec instantiated in CKvSim constructor.", LogLevel::kDebug);
    registry = std::make_unique<CKvSimMgr>(logger.get());
    logger->Print("CKvSimMgr instantiated in CKvSim constructor.", LogLevel::kDebug);
    // The registry gets a raw pointer, here and below; ownership stays with the members.
    registry->RegisterResource("CPrintDuringExec", logger.get());
    setupGuard = std::make_unique<StopSignalGuard>();
    // No model exists yet, so apart from the logger the guard gets only empty values.
    setupGuard->Publish(FinalStateTarget{}, nullptr, nullptr, 0, logger.get());
    logger->PrintStartBanner();

    std::vector<ObjectRecord> objects;
    std::vector<ConnectionRecord> connections;
    std::vector<InitialConditionRecord> initialConditions;
    IntegrationRecord integration;
    {
        // The reader lives only in this block. The records stay in the locals above and the
        // options in their member, so the later steps do not depend on it.
        CModelFileReader reader(model, *logger, modelIsText);
        objects = reader.GetObjects();
        connections = reader.GetConnections();
        initialConditions = reader.GetInitialConditions();
        integration = reader.GetIntegration();
        options = reader.TakeOptions();
    }
    logger->Print("CIntegratorOptions instantiated in CKvSim constructor.", LogLevel::kDebug);
    registry->RegisterResource("CIntegratorOptions", options.get());

    // hardware_concurrency returns 0 when the count is unknown, and sysconf can return -1 in turn.
    // WorkerCount then gives perCpuCore no workers, and the warning about too many threads is
    // skipped.
    int hardware = static_cast<int>(std::thread::hardware_concurrency());
    if (hardware == 0)
        hardware = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const int asked = WorkerCount(options->cores, static_cast<int>(objects.size()), hardware);
    // A NUMCORES of 100000 asks for 99999 workers and gets 4096. The cut comes before the pool is
    // made, so the larger number of threads is never requested.
    const int workers = std::min(asked, kMaxWorkers);
    if (workers < asked)
        logger->Print("NUMCORES \"" + MessageExcerpt(options->cores) + "\" asks for " +
                          std::to_string(asked) +
                          " worker threads; the thread pool takes at most " +
                          std::to_string(kMaxWorkers) + ".",
                      LogLevel::kWarning);
    // With 0 workers threadPool stays null and KvSimThreadPool is not registered, so code that
    // looks for the pool must allow for its absence.
    if (workers > 0) {
        try {
            // Starting a thread can fail with std::system_error; the handler turns that into a
            // message that names the setting behind it.
            threadPool = std::make_unique<ThreadPool>(workers);
        } catch (const std::exception& e) {
            logger->LogAndThrow("NUMCORES \"" + MessageExcerpt(options->cores) + "\" asks for " +
                                std::to_string(workers) +
                                " worker threads, more than the system would start: " + e.what());
        }
        // On 8 hardware threads a NUMCORES of 8 gives 7 workers plus the caller and no warning; 9
        // gives 8 plus the caller and warns.
        registry->RegisterResource("KvSimThreadPool", threadPool.get());
        // The caller works too: workers + 1 threads run the evaluations.
        if (hardware > 0 && workers + 1 > hardware)
            logger->Print("NUMCORES \"" + MessageExcerpt(options->cores) + "\" gives " +
                              std::to_string(workers) +
                              " worker threads, which with the calling "
                              "thread are more than the " +
                              std::to_string(hardware) +
                              " hardware threads of this machine: evaluations on the pool are "
                              "then slower than on one thread.",
                          LogLevel::kWarning);
    }

    // Reads options while this object still owns it: CreateIntegrator may hand it to the
    // integrator and leave the member null.
    modelStructure =
        std::make_unique<ModelStructure>(objects, initialConditions, connections, registry.get(),
                                         options->outputSelection, std::string(), 0);
    logger->Print("CModelStructure instantiated in CKvSim constructor.", LogLevel::kDebug);
    registry->RegisterResource("CModelStructure",
                               static_cast<ModelStructure*>(modelStructure.get()));
    stateCount = modelStructure->GetNumStates();

    CreateIntegrator(integration);
    // Reached only on success. If the set-up throws, the guard is still released before the logger
    // it was given, because it is declared after it.
    setupGuard.reset();
    if (openResults)
        OpenResults();
}

// The file has to be open before the header is written, and the header comes from the model
// structure, so this can run only once that exists.
void CKvSim::OpenResults() {
    logger->OpenResultsFile();
    modelStructure->WriteResultsHeader();
}

// The type is compared exactly, so "engine" in lower case counts as unknown. A CIntegratorError
// gets the end banner and the prefix here; errors of other types go on to the constructor's
// handler.
void CKvSim::CreateIntegrator(const IntegrationRecord& integration) {
    const std::string& type = integration.type;
    try {
        if (type == "Engine") {
            // If the cast fails, engineOptions is null and the member still owns the object. If it
            // succeeds, both pointers own it until the release below, so nothing that can throw
            // may come between the check and that release.
            std::unique_ptr<CIntegratorOptions> engineOptions(
                dynamic_cast<CIntegratorOptions*>(options.get()));
            if (!engineOptions)
                logger->LogAndThrow("Unknown integrator type");
            options.release();
            integrator = std::make_unique<CKvIntegrator>(modelStructure.get(),
                                                         std::move(engineOptions), registry.get());
            logger->Print("CKvIntegrator instantiated in CKvSim constructor.", LogLevel::kDebug);
        } else if (type == "Sundials") {
            // Checked before the notice and the integrator, so an unsupported model stops without
            // either.
            if (modelStructure->HasKalmanObjects())
                logger->LogAndThrow("Simulation with Kalman filter objects not yet supported "
                                    "with Sundials integration");
            const std::string rule(69, '=');
            struct NoticeLine {
                const char* text;
                int level;
            };
            // Each line carries its own level: 2 for the warning itself, 4 for the parameter
            // hints.
            static const NoticeLine kNotice[] = {
                {"Korvo: USING EXPERIMENTAL SUPPORT FOR SUNDIALS INTEGRATOR ", 2},
                {"BE AWARE OF POSSIBLE FAILURES WITH: ", 2},
                {"  ", 2},
                {"* SIMOBJECTS ACCESSING CKvIntegrator via CKvSimMgr", 2},
                {"* SIMOBJECTS ACCESSING CIntegratorOptions via CKvSimMgr", 2},
                {"* SIMOBJECTS ACCESSING CIntegratorData via CKvIntegrator/CKvSimMgr", 2},
                {"  ", 2},
                {"Consult Korvo docs for details on <Contents:INTEGRATION:Sundials>", 2},
                {"Useful parameters in <Contents:INTEGRATION:Sundials>", 4},
                {"\"t_start\" and \"t_end\" to set start and stop time ", 4},
                {"\"dt\" to set time increment (not solver step size) and output interval", 4},
                {"\"file_output\" (as before) to select what is written in the output file", 4},
                {"  ", 4},
                {"\"lin_type\" to select \"SPMGR\"* or \"DENSE\" linear solvers", 4},
                {"\"nonlin_type\" to select \"newton\"*, \"fixed_point\" or \"none\" non-linear "
                 "solvers",
                 4},
                {"with \"nonlin_type=fixed_point\" use \"nonlin_fixed_point_num_accel\" and "
                 "\"nonlin_fixed_point_num_damping\" to set number of acceleration vectors and "
                 "damping for non-linear solver",
                 4},
                {"\"sundials_method\" to select \"cvodes\"* or \"arkode\" integrators", 4},
                {"\"cvode_method\" to select \"BDF\"* or \"ADAMS\" for CVODES", 4},
                {"\"arkode_method\" to select \"DIRK\" or \"ERK\" for ARKODE", 4},
                {"\"jtype\" to set Jacobi matrix type to \"dense\"*, \"sparse\" or \"none\"", 4},
                {"\"reltol\" and \"abstol\" to set error tolerances", 4},
                {"\"ERKStepSetFixedStep\" can be used to set fixed step size with ERK (but is "
                 "generally NOT recommended)",
                 4},
                {"  ", 4},
                {"  *Default choices", 4},
            };
            logger->Print(rule, LogLevel::kWarning);
            for (const NoticeLine& line : kNotice)
                logger->Print(line.text, line.level);
            logger->Print(rule, LogLevel::kWarning);

            // This integrator takes its settings from the integration record; options stays with
            // this object, unlike in the Engine branch.
            auto sundials = std::make_unique<CKvIntegratorSundials>(modelStructure.get(),
                                                                    integration, registry.get());
            // The values the integrator runs with, after its own defaults.
            logger->Print("CKvIntegratorSundials instantiated in CKvSim constructor with settings:",
                          LogLevel::kDebug);
            const std::string& family = sundials->GetFamily();
            logger->Print("sundials_method: " + family, LogLevel::kDebug);
            if (family == "cvodes")
                logger->Print("cvode_method: " + sundials->GetMethod(), LogLevel::kDebug);
            else if (family == "arkode")
                logger->Print("arkode_method: " + sundials->GetMethod(), LogLevel::kDebug);
            // ERK is an explicit method that solves no implicit system, so the solver and Jacobian
            // settings are left out of the log.
            if (sundials->GetMethod() != "ERK") {
                logger->Print("lin_type: " + sundials->GetLinearSolver(), LogLevel::kDebug);
                logger->Print("nonlin_type: " + sundials->GetNonlinearSolver(), LogLevel::kDebug);
                logger->Print("jtype: " + sundials->GetJacobianType(), LogLevel::kDebug);
            }
            logger->Print("reltol: " + FormatDouble("%f", sundials->GetRelTol()), LogLevel::kDebug);
            logger->Print("abstol: " + FormatDouble("%f", sundials->GetAbsTol()), LogLevel::kDebug);
            // Moved only after the settings are logged: the local has the concrete type, whose
            // getters the log lines above use.
            integrator = std::move(sundials);
            registry->RegisterResource("CKvIntegrator", integrator.get());
        } else {
            logger->LogAndThrow("Unknown integrator type");
        }
    } catch (const CIntegratorError& e) {
        logger->PrintEndBanner(false);
        logger->LogAndThrow(kIntegratorPrefix + e.text);
    }
}

// The integrator goes first because it was given a pointer to the model structure. The pool goes
// last, after everything that could have found it through the registry. With the Engine integrator
// options is already null and its reset does nothing.
CKvSim::~CKvSim() {
    integrator.reset();
    modelStructure.reset();
    options.reset();
    // Closing can reveal a failed write, and the logger must still exist to report it.
    if (logger && !logger->CloseResultsFile())
        logger->Print("Writing the results file failed when it was closed: its last rows may "
                      "be missing.",
                      LogLevel::kError);
    logger.reset();
    registry.reset();
    threadPool.reset();
}

// A step that leaves the run going passes through without a banner. The end time gets the normal
// banner, a solver failure the early one.
int CKvSim::BannerAfterStep(int result) {
    if (result == StepResult::kEnded) {
        logger->PrintEndBanner(true);
    } else if (result == StepResult::kSolverFailed) {
        logger->PrintEndBanner(false); // a SUNDIALS call failed and logged why
        // The fallback text keeps stepError from staying empty, which would read as a step without
        // an error.
        stepError = integrator->FailureText();
        if (stepError.empty())
            stepError = "The integrator's step failed.";
    }
    return result;
}

// Does not raise: the caller gets kFailed and finds the reason in stepError. The message is logged
// ahead of the banner.
int CKvSim::FailStep(const std::string& message, bool logged) {
    if (!logged)
        logger->Print(message, LogLevel::kError);
    logger->PrintEndBanner(false);
    stepError = message;
    return StepResult::kFailed;
}

int CKvSim::PerformSingleStep() {
    stepError.clear();
    try {
        // Raised inside the try block, so an error held since the set-up gets the same banner and
        // prefix as one from the step itself.
        setupError.RaiseIfHeld();
        return BannerAfterStep(integrator->Step());
    } catch (const CIntegratorError& e) {
        // What is thrown from this handler leaves the method; the handler below does not catch it,
        // so the prefix is added once.
        logger->PrintEndBanner(false);
        logger->LogAndThrow(kIntegratorPrefix + e.text);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        const std::string message = kIntegratorPrefix + (what.empty() ? "Unknown exception" : what);
        // The error goes on with the prefix and keeps its kind: one that its raiser logged is
        // not logged again, nor is an end that was asked for (an exit block), which the log
        // holds as information.
        const ErrorKind kind = what.empty() ? ErrorKind::kError : KindOf(e);
        logger->PrintEndBanner(false);
        if (kind == ErrorKind::kError)
            logger->LogAndThrow(message);
        RaiseAs(kind, message);
    }
}

// Asks the integrator on each call, unlike GetNumStates, which returns the count stored by Build.
double CKvSim::GetTime() {
    return integrator->GetTime();
}

std::vector<std::string> CKvSim::GetStateTags() {
    return modelStructure->GetStateTags();
}

std::vector<std::string> CKvSim::GetStateObjects() {
    return modelStructure->GetStateObjects();
}
