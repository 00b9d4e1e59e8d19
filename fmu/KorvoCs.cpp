#include "KorvoCs.h"

#include "CExceptions.h"
#include "TinyXmlParse.h"
#include "Uuid.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kExitInit = "KorvoCs::ExitInitializationMode";
const char* const kDoStep = "KorvoCs::DoStep";
const char* const kTerminate = "KorvoCs::Terminate";

// The log formats of one guard of DoStep: the function's name, then the error's text.
struct GuardFormats {
    const char* cexceptions;
    const char* standard;
    const char* unknown; // the function's name only
};

const GuardFormats kSetInputGuard = {"Caught CExceptions in %s for fpSetInput error %s",
                                     "Caught std::exception in %s for fpSetInput error %s.",
                                     "Caught unknown exception (...) for fpSetInput in %s"};
const GuardFormats kSimulateGuard = {
    "Caught CExceptions in %s for fpSimulate error %s",
    "Caught std::exception in %s for fpSimulate error %s.\nOgre related exception and running "
    "cosim? Check that you are using proxyfmu and not direct loading of the FMU in cosim",
    "Caught unknown exception (...) for fpSimulate in %s"};
const GuardFormats kGetOutputGuard = {"Caught CExceptions in %s for fpGetOutput error %s",
                                      "Caught std::exception in %s for fpGetOutput error %s",
                                      "Caught unknown exception (...) for fpGetOutput in %s"};

// Runs body on the worker; what it raises becomes the log line in the guard's format,
// which the master's thread hands to the logger, and gives false.
template <class Body>
bool Guarded(const GuardFormats& formats, std::string& line, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const CExceptions& e) {
        line = cppfmu::Format(formats.cexceptions, kDoStep, e.what());
    } catch (const std::exception& e) {
        line = cppfmu::Format(formats.standard, kDoStep, e.what());
    } catch (...) {
        line = cppfmu::Format(formats.unknown, kDoStep);
    }
    return false;
}

std::string Text(double value) {
    return ModelFileEditor::ShortestNumber(value);
}

// The master's time and the unit's may differ by the rounding of their sums.
double TimeSlack(double h, double a, double b) {
    return 1e-9 * h + 4.0 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

// A master names the GUID of the modelDescription.xml it read: another one belongs to
// another FMU, whose variables this unit does not have.
void CheckGuid(const std::string& file, const char* guid) {
    if (guid == nullptr)
        throw std::invalid_argument("fmi2Instantiate: argument fmuGUID is null");
    TiXmlDocument document(file);
    if (!LoadXmlFile(document))
        throw std::runtime_error("Could not load " + file);
    const TiXmlElement* root = document.FirstChildElement("fmiModelDescription");
    const char* expected = root != nullptr ? root->Attribute("guid") : nullptr;
    if (expected == nullptr)
        throw std::runtime_error("The model description " + file +
                                 " has no \"guid\" in its \"fmiModelDescription\" element");
    if (expected != std::string(guid))
        throw std::runtime_error("fmi2Instantiate: the GUID \"" + std::string(guid) +
                                 "\" is not the GUID \"" + expected + "\" of this FMU (" + file +
                                 ")");
}

uint32_t Index(const ValueRefMap& map, fmi2ValueReference vr) {
    const auto found = map.find(vr);
    if (found == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

template <class T, class Target>
void Fetch(const ValueRefMap& map, const std::vector<T>& array, const fmi2ValueReference vr[],
           std::size_t nvr, Target value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = array[Index(map, vr[i])];
}

// The working directory and the search for model libraries are the process's: one engine
// start at a time switches to the binaries folder, and the previous directory comes back
// on every path out.
class WorkingDirectoryWindow {
public:
    explicit WorkingDirectoryWindow(const std::string& folder) : lock_(Mutex()) {
        previous_ = fs::current_path();
        fs::current_path(folder);
    }
    ~WorkingDirectoryWindow() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    WorkingDirectoryWindow(const WorkingDirectoryWindow&) = delete;
    WorkingDirectoryWindow& operator=(const WorkingDirectoryWindow&) = delete;

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> lock_;
    fs::path previous_;
};

// The initial-states file named name, from resources/auto_copied: used as it is when it
// holds the start time, else copied to name.mangle with the start time written over its
// first 8 bytes. Gives the absolute path of the file the engine is to read.
std::string PrepareInitialStates(const std::string& root, const std::string& name,
                                 double startTime) {
    const fs::path source =
        fs::path(root) / "resources" / "auto_copied" / fs::path(name).filename();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::runtime_error("The initial-states file " + source.string() +
                                 " cannot be opened: " + std::strerror(errno));
    double stored = 0.0;
    const ssize_t got = ::read(in, &stored, sizeof stored);
    ::close(in);
    if (got != static_cast<ssize_t>(sizeof stored))
        throw std::runtime_error("The initial-states file " + source.string() +
                                 " is shorter than the 8 bytes of its start time");
    if (stored == startTime)
        return source.string();
    const fs::path copy = source.string() + ".mangle";
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written =
        out >= 0 && ::pwrite(out, &startTime, sizeof startTime, 0) == sizeof startTime;
    if (out >= 0)
        ::close(out);
    if (!written)
        throw std::runtime_error("The start time could not be written into " + copy.string());
    return copy.string();
}

std::string HostProgramName() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    return fs::path(path).filename().string();
}

} // namespace

KorvoCs::KorvoCs(const char* resourceLocation, const char* guid, const cppfmu::Logger& logger)
    : logger_(logger), resourceLocation_(resourceLocation != nullptr ? resourceLocation : "") {
    // The worker already runs: a failure below leaves through the members' destructors,
    // which stop and join it.
    const FmuFolders folders = FmuFolders::FromLocation(resourceLocation);
    CheckGuid(folders.root + "/modelDescription.xml", guid);
    IoMapping mapping = IoMapping::Read(folders.MappingFile());
    values_ = mapping.MakeArrays();
    initialValues_ = values_;
    inputs_ = std::move(mapping.inputs);
    outputs_ = std::move(mapping.outputs);
    variables_ = std::move(mapping.variables);
    entries_ = std::move(mapping.entries);
    realRefs_ = std::move(mapping.reals);
    integerRefs_ = std::move(mapping.integers);
    booleanRefs_ = std::move(mapping.booleans);
    stringRefs_ = std::move(mapping.strings);
    realOwners_ = std::move(mapping.realOwners);
    integerOwners_ = std::move(mapping.integerOwners);
    booleanOwners_ = std::move(mapping.booleanOwners);
    stringOwners_ = std::move(mapping.stringOwners);
}

KorvoCs::~KorvoCs() {
    Terminate();
}

void KorvoCs::SetupExperiment(fmi2Boolean, fmi2Real, fmi2Real startTime,
                              fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    if (started_ || terminated_)
        throw std::logic_error("fmi2SetupExperiment: the engine has already been started");
    if (!std::isfinite(startTime))
        throw std::invalid_argument("fmi2SetupExperiment: the start time must be a finite "
                                    "number, got " +
                                    Text(startTime));
    if (stopTimeDefined == fmi2True && !(stopTime >= startTime && std::isfinite(stopTime)))
        throw std::invalid_argument("fmi2SetupExperiment: the stop time " + Text(stopTime) +
                                    " is not a finite number at or after the start time " +
                                    Text(startTime));
    stopTime_ = stopTime;
    startTime_ = startTime;
    stopTimeDefined_ = stopTimeDefined == fmi2True;
    folders_ = FmuFolders::FromLocation(resourceLocation_.c_str());
    experimentSet_ = true;
}

void KorvoCs::EnterInitializationMode() {}

void KorvoCs::ReadSettings() {
    RequireSettings(booleanRefs_, stringRefs_, realRefs_, folders_.MappingFile());
    visual_ = values_.booleans[booleanRefs_.at(0)] > 0;
    initialStatesFile_ = values_.strings[stringRefs_.at(0)];
    stepSize_ = values_.reals[realRefs_.at(0)];
}

void KorvoCs::LoadEngine() {
    // The engine comes only from the FMU's own binaries folder, under its fixed name.
    try {
        library_.Open(folders_.binaries, visual_);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        throw;
    }
    if (HostProgramName() != "proxyfmu")
        logger_.Log(fmi2Warning, "info",
                    "not running in proxyfmu, could cause segfaults/crashes due to library "
                    "conflicts!");
    engine_ = library_.Functions();
}

void KorvoCs::EditModel(const std::string& modelFile) {
    model_ = std::make_unique<ModelFileEditor>(folders_.root + "/resources/model.xml");
    model_->SetTimes(startTime_, stopTimeDefined_, stopTime_, stepSize_);
    if (!initialStatesFile_.empty())
        model_->SetInitialStatesFile(
            PrepareInitialStates(folders_.root, initialStatesFile_, startTime_));
    for (const VariableRecord& record : variables_) {
        if (record.name.empty())
            continue;
        try {
            std::string text;
            for (size_t k = 0; k < record.indices.size(); ++k) {
                const uint32_t index = record.indices[k];
                if (k > 0)
                    text += ',';
                switch (record.type) {
                case ValueType::Real:
                    text += ModelFileEditor::Number(values_.reals[index]);
                    break;
                case ValueType::Integer:
                    text += std::to_string(values_.integers[index]);
                    break;
                case ValueType::Boolean:
                    text += std::to_string(values_.booleans[index]);
                    break;
                case ValueType::String:
                    text += values_.strings[index];
                    break;
                }
            }
            // Text parameters cannot choose which library the engine loads and runs.
            if (record.type == ValueType::String && model_->LibraryDependsOn(record.name))
                throw std::runtime_error("The string parameter " + record.name +
                                         " sets a variable that an object's LibName uses");
            model_->SetVariable(record.name, text);
        } catch (const CExceptions& e) {
            std::cerr << "Caught CExceptions in " << kExitInit
                      << " trying to convert variable: " << record.name << " error: " << e.what()
                      << std::endl;
            throw;
        } catch (const std::exception& e) {
            std::cerr << "Cought std::exception in " << kExitInit
                      << " trying to convert variable: " << record.name << " error: " << e.what()
                      << std::endl;
            throw std::runtime_error(e.what());
        } catch (...) {
            std::cerr << "Caught unknown exception (...) in " << kExitInit
                      << " trying to convert variable: " << record.name << std::endl;
            throw std::runtime_error("Unknown error");
        }
    }
    model_->Save(modelFile);
}

void KorvoCs::StartEngine(const std::string& modelFile, const std::string& resultsFile,
                          const std::string& logFile) {
    try {
        const WorkingDirectoryWindow window(folders_.binaries);
        const std::string resources = folders_.root + "/resources/";
        context_ = worker_.RunOnWorker([&] {
            return visual_ ? engine_.InitFromFileVis(modelFile.c_str(), resultsFile.c_str(),
                                                     logFile.c_str(), 4, 1, resources.c_str(), 0, 1)
                           : engine_.InitFromFileSim(modelFile.c_str(), resultsFile.c_str(),
                                                     logFile.c_str(), 4, 1);
        });
        if (context_ == nullptr)
            throw std::runtime_error("The engine gave no context for " + modelFile);
        // A model that fails to build leaves its text in the context.
        std::string text(4096, '\0');
        const bool failed = worker_.RunOnWorker(
            [&] { return engine_.GetErrorString(context_, &text[0], text.size()); });
        if (failed)
            throw std::runtime_error("The engine could not start the model " + modelFile +
                                     text.c_str());
        CheckPorts();
        worker_.RunOnWorker([&] {
            // No step: the engine's own target moves to its start time, a negative one too,
            // and the outputs are the started model's.
            engineTime_ = engine_.GetTCurr(context_);
            engine_.SimulateUntil(context_, engineTime_, 1.0);
            ReadOutputs();
        });
    } catch (const CExceptions& e) {
        std::cerr << "Caught CExceptions in " << kExitInit << " error: " << e.what() << std::endl;
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Caught std::exception in " << kExitInit << " error: " << e.what()
                  << std::endl;
        throw std::runtime_error(e.what());
    } catch (...) {
        std::cerr << "Caught unknown exception (...) in " << kExitInit << std::endl;
        throw std::runtime_error("Generic korvo error during initialization");
    }
}

void KorvoCs::CheckPorts() {
    worker_.RunOnWorker([&] {
        for (const SignalMapping& in : inputs_) {
            const std::string name = "\"" + in.objectName + "\" port \"" + in.portName + "\"";
            if (in.width == 0)
                continue;
            if (!engine_.SetInput(context_, in.objectName.c_str(), in.portName.c_str(),
                                  values_.reals.data() + in.firstIndex))
                throw std::runtime_error("The mapped input " + name +
                                         " is no input port of an external link of the model");
            const int width =
                engine_.GetInputSize(context_, in.objectName.c_str(), in.portName.c_str());
            if (width != static_cast<int>(in.width))
                throw std::runtime_error("The mapped input " + name + " has the width " +
                                         std::to_string(in.width) + ", the model's port " +
                                         std::to_string(width));
        }
        for (const SignalMapping& out : outputs_) {
            const std::string name = "\"" + out.objectName + "\" port \"" + out.portName + "\"";
            const int width =
                engine_.GetOutputSize(context_, out.objectName.c_str(), out.portName.c_str());
            if (width != static_cast<int>(out.width))
                throw std::runtime_error(
                    width <= 0 ? "The mapped output " + name +
                                     " is no output port of an external link of the model"
                               : "The mapped output " + name + " has the width " +
                                     std::to_string(out.width) + ", the model's port " +
                                     std::to_string(width));
        }
    });
}

void KorvoCs::ExitInitializationMode() {
    if (!experimentSet_)
        throw std::logic_error("fmi2ExitInitializationMode: fmi2SetupExperiment has not been "
                               "called");
    if (library_.IsOpen() || terminated_)
        throw std::logic_error("fmi2ExitInitializationMode: the engine has already been started");
    try {
        ReadSettings();
        LoadEngine();
        const std::string uuid = MakeUuid();
        const std::string modelFile = folders_.root + "/file_to_korvo_" + uuid + ".xml";
        EditModel(modelFile);
        StartEngine(modelFile, folders_.root + "/modeloutput_" + uuid + ".csv",
                    folders_.root + "/modellog_" + uuid + ".log");
        communicationPoint_ = startTime_;
        stepTaken_ = false;
        started_ = true;
    } catch (...) {
        // A failed start leaves nothing running: the master may set up and try again.
        StopEngine();
        library_.Close();
        engine_ = KvEngine();
        throw;
    }
}

void KorvoCs::RequireEngine(const char* function) const {
    if (context_ == nullptr)
        throw std::logic_error(std::string(function) +
                               ": the engine is not running (before "
                               "fmi2ExitInitializationMode, or after fmi2Terminate)");
}

void KorvoCs::RequireUsable(const char* function) const {
    if (!failure_.empty())
        throw std::runtime_error(std::string(function) + ": " + failure_ +
                                 "; after that only fmi2Reset, fmi2Terminate and "
                                 "fmi2FreeInstance are possible");
}

double KorvoCs::CheckStep(double t, double h) const {
    if (!std::isfinite(h) || h <= 0.0)
        throw std::invalid_argument("fmi2DoStep: the communication step size must be a finite "
                                    "number above 0, got " +
                                    Text(h));
    const double slack = TimeSlack(h, t, communicationPoint_);
    if (!std::isfinite(t) || std::fabs(t - communicationPoint_) > slack)
        throw std::invalid_argument(
            "fmi2DoStep: the communication point " + Text(t) + " is not " +
            (stepTaken_ ? "the end of the last step, " : "the start time, ") +
            Text(communicationPoint_));
    const double end = t + h;
    if (end == t)
        throw std::invalid_argument("fmi2DoStep: the communication step size " + Text(h) +
                                    " does not advance the time at " + Text(t));
    if (stopTimeDefined_ && end > stopTime_ + slack)
        throw std::invalid_argument("fmi2DoStep: the step from " + Text(t) + " to " + Text(end) +
                                    " passes the stop time " + Text(stopTime_) +
                                    " given to fmi2SetupExperiment");
    if (end < engineTime_ - slack)
        throw std::invalid_argument("fmi2DoStep: the engine has already reached the time " +
                                    Text(engineTime_) + ", after the end of the step at " +
                                    Text(end));
    return end;
}

void KorvoCs::ConnectInputs() {
    for (const SignalMapping& in : inputs_)
        engine_.SetInput(context_, in.objectName.c_str(), in.portName.c_str(),
                         values_.reals.data() + in.firstIndex);
}

void KorvoCs::ReadOutputs() {
    for (const SignalMapping& out : outputs_) {
        const double* values =
            engine_.GetOutput(context_, out.objectName.c_str(), out.portName.c_str());
        if (values == nullptr)
            throw std::runtime_error("the engine gave no values for the port \"" + out.portName +
                                     "\" of \"" + out.objectName + "\"");
        std::copy(values, values + out.width, values_.reals.begin() + out.firstIndex);
    }
}

KorvoCs::StepResult KorvoCs::StepEngine(double end, double budget) {
    StepResult result;
    result.reached = engineTime_;
    if (!Guarded(kSetInputGuard, result.guardError, [&] { ConnectInputs(); }))
        return result;
    const bool simulated = Guarded(kSimulateGuard, result.guardError, [&] {
        result.simulated = engine_.SimulateUntil(context_, end, budget);
        result.reached = engine_.GetTCurr(context_);
        if (!result.simulated) {
            std::string text(4096, '\0');
            result.engineFailed = engine_.GetErrorString(context_, &text[0], text.size());
            result.engineError = text.c_str();
            // An exit block or the model's own end time ended the run, which is no engine
            // error; but the step cannot reach its end any more.
            if (!result.engineFailed && result.reached != end) {
                result.engineFailed = true;
                result.engineError = " : the model's run ended at t = " + Text(result.reached);
            }
        }
    });
    // Outputs only at the end of the step: elsewhere they would belong to another time.
    if (simulated && !result.engineFailed && result.reached == end)
        Guarded(kGetOutputGuard, result.guardError, [&] { ReadOutputs(); });
    return result;
}

bool KorvoCs::DoStep(fmi2Real t, fmi2Real h, fmi2Boolean, fmi2Real&) {
    RequireEngine("fmi2DoStep");
    RequireUsable("fmi2DoStep");
    const double end = CheckStep(t, h);
    const StepResult result = worker_.RunOnWorker([&] { return StepEngine(end, 10000.0 * h); });
    engineTime_ = result.reached;
    if (!result.guardError.empty()) {
        logger_.Log(fmi2Error, "ERROR", result.guardError);
        return false;
    }
    if (result.engineFailed) {
        failure_ = "the engine failed in the step from " + Text(t) + " to " + Text(end) +
                   result.engineError;
        throw std::runtime_error("fmi2DoStep: " + failure_);
    }
    if (result.reached != end) {
        // The master may take the step again from t: the engine goes on from where it is.
        if (result.simulated)
            logger_.Log(fmi2Warning, "DoStep",
                        "Korvo did not finish the step from " + Text(t) + " to " + Text(end) +
                            " within its wall-clock budget of " + Text(10000.0 * h) +
                            " s: the engine reached " + Text(result.reached));
        else
            logger_.Log(fmi2Warning, "DoStep", "Korvo failed to perform step...");
        return false;
    }
    communicationPoint_ = end;
    stepTaken_ = true;
    return true;
}

void KorvoCs::StopEngine() noexcept {
    if (context_ == nullptr)
        return;
    try {
        worker_.RunOnWorker([&] { return engine_.StopSim(context_); });
        worker_.RunOnWorker([&] { engine_.FreeContext(context_); });
    } catch (const CExceptions& e) {
        std::cerr << "Caught CExceptions in " << kTerminate << " error: " << e.what() << std::endl;
        logger_.Log(fmi2Error, "ERROR",
                    cppfmu::Format("Caught CExceptions in %s for fpSimulate error %s", kTerminate,
                                   e.what()));
    } catch (const std::exception& e) {
        std::cerr << "Cought std::exception in " << kTerminate << " error: " << e.what()
                  << std::endl;
        logger_.Log(fmi2Error, "ERROR",
                    cppfmu::Format("Caught CExceptions in %s for fpSimulate error %s", kTerminate,
                                   e.what()));
    } catch (...) {
        std::cerr << "Caught unknown exception (...) in " << kTerminate << std::endl;
        logger_.Log(fmi2Error, "ERROR", cppfmu::Format("Caught CExceptions in %s", kTerminate));
    }
    context_ = nullptr;
}

void KorvoCs::Terminate() {
    if (terminated_)
        return;
    // Engine first, then its thread, then its code: no engine code runs once the library
    // is gone. The value arrays stay for the getters.
    StopEngine();
    worker_.Stop();
    library_.Close();
    engine_ = KvEngine();
    terminated_ = true;
}

// Back to the instance as fmi2Instantiate left it: no engine, no experiment, the mapping's
// initial values.
void KorvoCs::Reset() {
    StopEngine();
    library_.Close();
    engine_ = KvEngine();
    model_.reset();
    worker_.Start();
    values_ = initialValues_;
    visual_ = true;
    initialStatesFile_.clear();
    stepSize_ = -1.0;
    stopTime_ = startTime_ = 0.0;
    stopTimeDefined_ = false;
    folders_ = FmuFolders();
    experimentSet_ = started_ = terminated_ = false;
    communicationPoint_ = engineTime_ = 0.0;
    stepTaken_ = false;
    failure_.clear();
}

void KorvoCs::RequireSettable(const OwnerMap& owners, fmi2ValueReference vr,
                              const char* function) const {
    const auto owner = owners.find(vr);
    if (owner == owners.end())
        return;
    const MappingEntry& entry = entries_[owner->second];
    const std::string variable = "\"" + entry.ElementName(vr - entry.base) +
                                 "\" (value reference " + std::to_string(vr) + ")";
    if (entry.causality == "output")
        throw std::invalid_argument(std::string(function) + ": " + variable +
                                    " is an output, which the model calculates");
    // The engine read the parameters from the model file when it started.
    if (entry.causality == "parameter" && (started_ || terminated_))
        throw std::invalid_argument(std::string(function) + ": the parameter " + variable +
                                    " is fixed: it can be set only before "
                                    "fmi2ExitInitializationMode");
}

template <class T, class Source>
void KorvoCs::Store(const char* function, const ValueRefMap& map, const OwnerMap& owners,
                    std::vector<T>& array, const fmi2ValueReference vr[], std::size_t nvr,
                    const Source value[]) {
    RequireUsable(function);
    for (std::size_t i = 0; i < nvr; ++i) {
        const uint32_t index = Index(map, vr[i]);
        RequireSettable(owners, vr[i], function);
        array[index] = value[i];
    }
}

void KorvoCs::SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) {
    Store("fmi2SetReal", realRefs_, realOwners_, values_.reals, vr, nvr, value);
}

void KorvoCs::SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Integer value[]) {
    Store("fmi2SetInteger", integerRefs_, integerOwners_, values_.integers, vr, nvr, value);
}

void KorvoCs::SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Boolean value[]) {
    Store("fmi2SetBoolean", booleanRefs_, booleanOwners_, values_.booleans, vr, nvr, value);
}

void KorvoCs::SetString(const fmi2ValueReference vr[], std::size_t nvr, const fmi2String value[]) {
    RequireUsable("fmi2SetString");
    for (std::size_t i = 0; i < nvr; ++i) {
        const uint32_t index = Index(stringRefs_, vr[i]);
        RequireSettable(stringOwners_, vr[i], "fmi2SetString");
        values_.strings[index] = value[i] != nullptr ? value[i] : "";
    }
}

void KorvoCs::GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const {
    RequireUsable("fmi2GetReal");
    Fetch(realRefs_, values_.reals, vr, nvr, value);
}

void KorvoCs::GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Integer value[]) const {
    RequireUsable("fmi2GetInteger");
    Fetch(integerRefs_, values_.integers, vr, nvr, value);
}

void KorvoCs::GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Boolean value[]) const {
    RequireUsable("fmi2GetBoolean");
    Fetch(booleanRefs_, values_.booleans, vr, nvr, value);
}

void KorvoCs::GetString(const fmi2ValueReference vr[], std::size_t nvr, fmi2String value[]) const {
    RequireUsable("fmi2GetString");
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = values_.strings[Index(stringRefs_, vr[i])].c_str();
}

namespace cppfmu {

UniqueSlave CreateSlave(fmi2String, fmi2String fmuGUID, fmi2String fmuResourceLocation, fmi2String,
                        fmi2Real, fmi2Boolean, fmi2Boolean, Memory memory, const Logger& logger) {
    void* storage = memory.Allocate(1, sizeof(KorvoCs));
    KorvoCs* slave = nullptr;
    try {
        slave = new (storage) KorvoCs(fmuResourceLocation, fmuGUID, logger);
    } catch (...) {
        memory.Free(storage);
        throw;
    }
    return UniqueSlave(slave, SlaveDeleter{memory, storage});
}

} // namespace cppfmu
