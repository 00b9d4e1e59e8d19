#include "CKvSim.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CKvIntegrator.h"
#include "CKvSimMgr.h"
#include "CModelFileReader.h"
#include "CPrintDuringExec.h"
#include "ModelStructure.h"
#include "StringUtils.h"
#include "ThreadPool.h"

#include <thread>
#include <unistd.h>

namespace {

const char* const kIntegratorPrefix = "The integrator reported the following error: ";

} // namespace

int CKvSim::WorkerCount(const std::string& cores, int objectCount, int hardwareThreads) {
    if (cores == "perSimObject" && objectCount >= 2)
        return objectCount - 1;
    if (cores == "perCpuCore" && hardwareThreads > 1)
        return hardwareThreads - 1;
    if (cores == "perSimObject" || cores == "perCpuCore")
        return 0;
    const int n = StringToInt(cores);
    return n >= 2 ? n - 1 : 0;
}

CKvSim::CKvSim(const std::string& model, bool modelIsText, const char* resultsFile,
               const char* logFile, int logLevel, int printLevel, int outputKind_)
    : outputKind(outputKind_) {
    logger = std::make_unique<CPrintDuringExec>(logLevel, printLevel,
                                                logFile != nullptr ? logFile : "", resultsFile);
    logger->Print("CPrintDuringExec instantiated in CKvSim constructor.", 4);
    registry = std::make_unique<CKvSimMgr>(logger.get());
    logger->Print("CKvSimMgr instantiated in CKvSim constructor.", 4);
    registry->RegisterResource("CPrintDuringExec", logger.get());
    logger->PrintStartBanner();

    std::vector<ObjectRecord> objects;
    std::vector<ConnectionRecord> connections;
    std::vector<InitialConditionRecord> initialConditions;
    IntegrationRecord integration;
    {
        CModelFileReader reader(model, *logger, modelIsText);
        objects = reader.GetObjects();
        connections = reader.GetConnections();
        initialConditions = reader.GetInitialConditions();
        integration = reader.GetIntegration();
        options = reader.TakeOptions();
    }
    logger->Print("CIntegratorOptions instantiated in CKvSim constructor.", 4);
    registry->RegisterResource("CIntegratorOptions", options.get());

    int hardware = static_cast<int>(std::thread::hardware_concurrency());
    if (hardware == 0)
        hardware = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const int workers = WorkerCount(options->cores, static_cast<int>(objects.size()), hardware);
    if (workers > 0) {
        threadPool = std::make_unique<ThreadPool>(workers);
        registry->RegisterResource("KvSimThreadPool", threadPool.get());
    }

    modelStructure =
        std::make_unique<ModelStructure>(objects, initialConditions, connections, registry.get(),
                                         options->outputSelection, std::string(), 0);
    logger->Print("CModelStructure instantiated in CKvSim constructor.", 4);
    registry->RegisterResource("CModelStructure",
                               static_cast<ModelStructure*>(modelStructure.get()));
    stateCount = modelStructure->GetNumStates();

    CreateIntegrator(integration);
}

void CKvSim::CreateIntegrator(const IntegrationRecord& integration) {
    const std::string& type = integration.type;
    try {
        if (type == "Engine") {
            std::unique_ptr<CIntegratorOptions> engineOptions(
                dynamic_cast<CIntegratorOptions*>(options.get()));
            if (!engineOptions)
                logger->LogAndThrow("Unknown integrator type");
            options.release();
            integrator = std::make_unique<CKvIntegrator>(modelStructure.get(),
                                                         std::move(engineOptions), registry.get());
            logger->Print("CKvIntegrator instantiated in CKvSim constructor.", 4);
        } else if (type == "Sundials") {
            if (modelStructure->HasKalmanObjects())
                logger->LogAndThrow("Simulation with Kalman filter objects not yet supported "
                                    "with Sundials integration");
            logger->LogAndThrow("Unknown integrator type");
        } else {
            logger->LogAndThrow("Unknown integrator type");
        }
    } catch (const CIntegratorError& e) {
        logger->PrintEndBanner(false);
        logger->LogAndThrow(kIntegratorPrefix + e.text);
    }
}

CKvSim::~CKvSim() {
    integrator.reset();
    modelStructure.reset();
    options.reset();
    if (logger && !logger->CloseResultsFile())
        logger->Print("Writing the results file failed when it was closed: its last rows may "
                      "be missing.",
                      1);
    logger.reset();
    registry.reset();
    threadPool.reset();
}

int CKvSim::PerformSingleStep() {
    try {
        const int result = integrator->Step();
        if (result == kEnded)
            logger->PrintEndBanner(true);
        return result;
    } catch (const CIntegratorError& e) {
        logger->PrintEndBanner(false);
        logger->LogAndThrow(kIntegratorPrefix + e.text);
    } catch (const std::exception& e) {
        logger->PrintEndBanner(false);
        const std::string what = e.what();
        logger->LogAndThrow(kIntegratorPrefix + (what.empty() ? "Unknown exception" : what));
    }
}

double CKvSim::GetTime() {
    return integrator->GetTime();
}

std::vector<std::string> CKvSim::GetStateTags() {
    return modelStructure->GetStateTags();
}

std::vector<std::string> CKvSim::GetStateObjects() {
    return modelStructure->GetStateObjects();
}
