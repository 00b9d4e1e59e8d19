#include "KorvoCs.h"

#include "CExceptions.h"
#include "Uuid.h"

#include <algorithm>
#include <climits>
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

// Runs body; what it raises goes to the logger in the guard's format and gives false.
template <class Body>
bool Guarded(const cppfmu::Logger& logger, const GuardFormats& formats, Body&& body) {
    try {
        body();
        return true;
    } catch (const CExceptions& e) {
        logger.Log(fmi2Error, "ERROR", cppfmu::Format(formats.cexceptions, kDoStep, e.what()));
    } catch (const std::exception& e) {
        logger.Log(fmi2Error, "ERROR", cppfmu::Format(formats.standard, kDoStep, e.what()));
    } catch (...) {
        logger.Log(fmi2Error, "ERROR", cppfmu::Format(formats.unknown, kDoStep));
    }
    return false;
}

uint32_t Index(const ValueRefMap& map, fmi2ValueReference vr) {
    const auto found = map.find(vr);
    if (found == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

template <class T, class Source>
void Store(const ValueRefMap& map, std::vector<T>& array, const fmi2ValueReference vr[],
           std::size_t nvr, const Source value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        array[Index(map, vr[i])] = value[i];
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

KorvoCs::KorvoCs(const char* resourceLocation, const cppfmu::Logger& logger)
    : logger_(logger), resourceLocation_(resourceLocation != nullptr ? resourceLocation : "") {
    // The worker already runs: a failure below leaves through the members' destructors,
    // which stop and join it.
    const FmuFolders folders = FmuFolders::FromLocation(resourceLocation);
    IoMapping mapping = IoMapping::Read(folders.MappingFile());
    values_ = mapping.MakeArrays();
    inputs_ = std::move(mapping.inputs);
    outputs_ = std::move(mapping.outputs);
    variables_ = std::move(mapping.variables);
    realRefs_ = std::move(mapping.reals);
    integerRefs_ = std::move(mapping.integers);
    booleanRefs_ = std::move(mapping.booleans);
    stringRefs_ = std::move(mapping.strings);
}

KorvoCs::~KorvoCs() {
    Terminate();
}

void KorvoCs::SetupExperiment(fmi2Boolean, fmi2Real, fmi2Real startTime,
                              fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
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
    const std::string file = folders_.binaries + (visual_ ? "/kvVisDll.so" : "/kvSimDll.so");
    try {
        library_.Open(file);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        throw;
    }
    if (HostProgramName() != "proxyfmu")
        logger_.Log(fmi2Warning, "info",
                    "not running in proxyfmu, could cause segfaults/crashes due to library "
                    "conflicts!");
    engine_ = library_.Bind(visual_);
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
        worker_.RunOnWorker([&] { return engine_.Simulate(context_, 0.0, 1.0); });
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
    } catch (...) {
        // A failed start leaves nothing running: the master may set up and try again.
        StopEngine();
        library_.Close();
        engine_ = EngineApi();
        throw;
    }
}

void KorvoCs::RequireEngine(const char* function) const {
    if (context_ == nullptr)
        throw std::logic_error(std::string(function) +
                               ": the engine is not running (before "
                               "fmi2ExitInitializationMode, or after fmi2Terminate)");
}

bool KorvoCs::DoStep(fmi2Real t, fmi2Real h, fmi2Boolean, fmi2Real&) {
    RequireEngine("fmi2DoStep");
    const double end = t + h;
    // Times within this of the end count as the end: t + h rounds differently from the
    // times the engine adds up.
    const double tolerance = 1e-9 * h;
    // The engine's own step may already have passed the end of this communication step.
    if (engine_.GetTCurr(context_) >= end - tolerance)
        return true;

    const bool inputsSet = Guarded(logger_, kSetInputGuard, [&] {
        for (const SignalMapping& in : inputs_)
            worker_.RunOnWorker([&] {
                return engine_.SetInput(context_, in.objectName.c_str(), in.portName.c_str(),
                                        values_.reals.data() + in.firstIndex);
            });
    });
    if (!inputsSet)
        return false;

    bool stepped = false;
    double reached = end;
    const bool simulated = Guarded(logger_, kSimulateGuard, [&] {
        // Simulate adds dt to the target time the engine keeps (0 when it starts) and steps
        // until its time reaches the target; its last step may pass it. Aiming from that
        // target, not from the engine's time, puts the target at the end of this step
        // however far the engine's steps went, and whatever the start time.
        const double dt = std::max(end - engineTarget_, 0.0);
        stepped = worker_.RunOnWorker(
            [&] { return engine_.Simulate(context_, dt, 10000 * std::max(dt, h)); });
        engineTarget_ += dt;
        if (!stepped)
            reached = worker_.RunOnWorker([&] { return engine_.GetTCurr(context_); });
    });
    if (!simulated)
        return false;
    // A failed or ended run that still reached the end of the step is a done step.
    if (!stepped && reached < end - tolerance) {
        logger_.Log(fmi2Warning, "DoStep", "Korvo failed to perform step...");
        return false;
    }

    return Guarded(logger_, kGetOutputGuard, [&] {
        for (const SignalMapping& out : outputs_) {
            const double* values = worker_.RunOnWorker([&] {
                return engine_.GetOutput(context_, out.objectName.c_str(), out.portName.c_str());
            });
            if (values == nullptr)
                throw std::runtime_error("the engine gave no values for the port \"" +
                                         out.portName + "\" of \"" + out.objectName + "\"");
            std::copy(values, values + out.width, values_.reals.begin() + out.firstIndex);
        }
    });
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
    engineTarget_ = 0.0;
}

void KorvoCs::Terminate() {
    if (terminated_)
        return;
    // Engine first, then its thread, then its code: no engine code runs once the library
    // is gone. The value arrays stay for the getters.
    StopEngine();
    worker_.Stop();
    library_.Close();
    engine_ = EngineApi();
    terminated_ = true;
}

void KorvoCs::Reset() {
    realRefs_.clear();
    integerRefs_.clear();
    booleanRefs_.clear();
    stringRefs_.clear();
    inputs_.clear();
    outputs_.clear();
}

void KorvoCs::SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) {
    Store(realRefs_, values_.reals, vr, nvr, value);
}

void KorvoCs::SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Integer value[]) {
    Store(integerRefs_, values_.integers, vr, nvr, value);
}

void KorvoCs::SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Boolean value[]) {
    Store(booleanRefs_, values_.booleans, vr, nvr, value);
}

void KorvoCs::SetString(const fmi2ValueReference vr[], std::size_t nvr, const fmi2String value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        values_.strings[Index(stringRefs_, vr[i])] = value[i] != nullptr ? value[i] : "";
}

void KorvoCs::GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const {
    Fetch(realRefs_, values_.reals, vr, nvr, value);
}

void KorvoCs::GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Integer value[]) const {
    Fetch(integerRefs_, values_.integers, vr, nvr, value);
}

void KorvoCs::GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Boolean value[]) const {
    Fetch(booleanRefs_, values_.booleans, vr, nvr, value);
}

void KorvoCs::GetString(const fmi2ValueReference vr[], std::size_t nvr, fmi2String value[]) const {
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = values_.strings[Index(stringRefs_, vr[i])].c_str();
}

namespace cppfmu {

UniqueSlave CreateSlave(fmi2String, fmi2String, fmi2String fmuResourceLocation, fmi2String,
                        fmi2Real, fmi2Boolean, fmi2Boolean, Memory memory, const Logger& logger) {
    void* storage = memory.Allocate(1, sizeof(KorvoCs));
    KorvoCs* slave = nullptr;
    try {
        slave = new (storage) KorvoCs(fmuResourceLocation, logger);
    } catch (...) {
        memory.Free(storage);
        throw;
    }
    return UniqueSlave(slave, SlaveDeleter{memory, storage});
}

} // namespace cppfmu
