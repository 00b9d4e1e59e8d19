/*
 * Runs a simulation engine, loaded at run time, as an FMI 2.0 co-simulation slave. The constructor
 * reads the mapping; the setters write into values_, and ExitInitializationMode puts the
 * parameters from there into an edited model file and starts the engine on it. DoStep hands over
 * the inputs, simulates to the end of the step and copies the outputs back into values_, where the
 * getters find them. Calls through engine_ run on the thread of worker_, while logging stays on
 * the caller's. SetupExperiment has to come before ExitInitializationMode, because it sets
 * folders_. The engine is stopped before its library is closed.
 */
#include "KorvoCs.h"

#include "CExceptions.h"
#include "TinyXmlParse.h"
#include "Uuid.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kDoStep = "KorvoCs::DoStep";
const char* const kTerminate = "KorvoCs::Terminate";

// The log formats of one guard of DoStep: the function's name, then the error's text.
struct GuardFormats {
    const char* cexceptions;
    const char* standard;
    const char* unknown; // the function's name only
};

// Guarded passes the function's name and then the error's text to the first two formats and only
// the name to the third, so each format has to keep that many %s in that order.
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
    // line is written only when something was caught, and the formats' fixed text keeps it from
    // being empty then. DoStep therefore takes a non-empty line as the sign of a failure.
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
    // The first part scales with the step, the second with the times themselves. For h = 0.1 near
    // t = 100 they are 1e-10 and about 9e-14; near t = 1e9 the second, about 9e-7, is the larger.
    return 1e-9 * h + 4.0 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

// A master names the GUID of the modelDescription.xml it read: another one belongs to
// another FMU, whose variables this unit does not have.
void CheckGuid(const std::string& file, const char* guid) {
    // Tested first because a std::string is built from guid below, which a null pointer does not
    // allow.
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
    // One side is made a std::string so that the texts are compared; between two char pointers the
    // operator would compare addresses. The match is exact, letter case included.
    if (expected != std::string(guid))
        throw std::runtime_error("fmi2Instantiate: the GUID \"" + std::string(guid) +
                                 "\" is not the GUID \"" + expected + "\" of this FMU (" + file +
                                 ")");
}

// The array index of a value reference the master names; kind is the variables' type.
uint32_t Index(const ValueRefMap& map, fmi2ValueReference vr, const char* function,
               const char* kind) {
    // Getters and setters both come through here, so an unknown reference is refused before any
    // array is indexed with it.
    const auto found = map.find(vr);
    if (found == map.end())
        throw cppfmu::CallRefused(std::string(function) + ": the value reference " +
                                  std::to_string(vr) + " is no " + kind + " variable of this FMU");
    return found->second;
}

template <class T, class Target>
void Fetch(const ValueRefMap& map, const std::vector<T>& array, const fmi2ValueReference vr[],
           std::size_t nvr, Target value[], const char* function, const char* kind) {
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = array[Index(map, vr[i], function, kind)];
}

// A failing access leaves its reason in errno, which OutputFolder reads straight afterwards.
bool Writable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

// The initial-states file named name, from resources/auto_copied: used as it is when it
// holds the start time, else copied to name.mangle, beside it or (when that folder cannot
// be written) in copyFolder, with the start time written over its first 8 bytes. Gives the
// absolute path of the file the engine is to read.
std::string PrepareInitialStates(const std::string& root, const std::string& name, double startTime,
                                 const std::string& copyFolder) {
    // Folders in name are dropped: "a/b/s.bin" is looked up as "resources/auto_copied/s.bin".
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
    // The comparison is exact: a difference in the last bit already leads to a copy.
    if (stored == startTime)
        return source.string();
    const fs::path copy = Writable(source.parent_path().string())
                              ? fs::path(source.string() + ".mangle")
                              : fs::path(copyFolder) / (source.filename().string() + ".mangle");
    // A copy left by an earlier start is replaced, so none of its old contents remain.
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    // Opened without O_TRUNC, so only the first 8 bytes change and the states behind them stay as
    // copied.
    const int out = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written =
        out >= 0 && ::pwrite(out, &startTime, sizeof startTime, 0) == sizeof startTime;
    // Closed before the result is judged, so a failed write does not leave the descriptor open.
    if (out >= 0)
        ::close(out);
    if (!written)
        throw std::runtime_error("The start time could not be written into " + copy.string());
    return copy.string();
}

std::string HostProgramName() {
    char path[PATH_MAX];
    // readlink does not end the text with a NUL, hence the byte kept free for it. A failure gives
    // an empty name, which LoadEngine treats like any host other than proxyfmu.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    return fs::path(path).filename().string();
}

} // namespace

// A null location is stored as an empty text because std::string cannot be built from null;
// FromLocation still gets the raw pointer and refuses it with its own message. The stored text
// serves SetupExperiment later.
KorvoCs::KorvoCs(const char* resourceLocation, const char* guid, const cppfmu::Logger& logger)
    : logger_(logger), resourceLocation_(resourceLocation != nullptr ? resourceLocation : "") {
    // The worker already runs: a failure below leaves through the members' destructors,
    // which stop and join it.
    const FmuFolders folders = FmuFolders::FromLocation(resourceLocation);
    // Comes before the mapping is read, so a master with the wrong FMU hears about the GUID and
    // not about some mapping error.
    CheckGuid(folders.root + "/modelDescription.xml", guid);
    IoMapping mapping = IoMapping::Read(folders.MappingFile());
    for (const std::string& warning : mapping.warnings)
        logger_.Log(fmi2Warning, "info", warning);
    // MakeArrays needs the records and counts of mapping, so it runs before they are moved out.
    // The second copy is what Reset goes back to.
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

// The edited model files are this instance's: the engine read each when it started. The
// results and logs are the user's and stay.
KorvoCs::~KorvoCs() {
    // Comes before the files are removed, so that no engine is running by then. The list also
    // holds the model files of starts made before a Reset.
    Terminate();
    for (const std::string& file : editedModels_) {
        // The error_code form of remove does not throw for a file that is already gone or cannot
        // be deleted, as a destructor must not.
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void KorvoCs::SetupExperiment(fmi2Boolean, fmi2Real, fmi2Real startTime,
                              fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    if (!std::isfinite(startTime))
        throw cppfmu::CallRefused("fmi2SetupExperiment: the start time must be a finite "
                                  "number, got " +
                                  Text(startTime));
    // The stop time is looked at only when the master defined one. The negation also refuses NaN,
    // for which >= is false; a stop time equal to the start time passes.
    if (stopTimeDefined == fmi2True && !(stopTime >= startTime && std::isfinite(stopTime)))
        throw cppfmu::CallRefused("fmi2SetupExperiment: the stop time " + Text(stopTime) +
                                  " is not a finite number at or after the start time " +
                                  Text(startTime));
    stopTime_ = stopTime;
    startTime_ = startTime;
    stopTimeDefined_ = stopTimeDefined == fmi2True;
    // Worked out again for each experiment, since Reset clears folders_. ExitInitializationMode
    // needs them to find the model and the libraries.
    folders_ = FmuFolders::FromLocation(resourceLocation_.c_str());
}

// Nothing happens here: settings and parameters are read when the mode is left, so values set
// before and during it count alike.
void KorvoCs::EnterInitializationMode() {}

void KorvoCs::ReadSettings() {
    // Once this returns, the three at(0) lookups cannot fail. They read values_, so whatever the
    // master has set by now replaces the mapping's initial values.
    RequireSettings(booleanRefs_, stringRefs_, realRefs_, folders_.MappingFile());
    visual_ = values_.booleans[booleanRefs_.at(0)] > 0;
    initialStatesFile_ = values_.strings[stringRefs_.at(0)];
    stepSize_ = values_.reals[realRefs_.at(0)];
}

void KorvoCs::CheckStepSize() const {
    // ReadSettings must have run first: it sets stepSize_ and makes sure that real reference 0 is
    // mapped. MapElements records an owner with each mapped reference, so at(0) succeeds here.
    const MappingEntry& entry = entries_[realOwners_.at(0)];
    const std::string setting =
        "fmi2ExitInitializationMode: the step size \"" + entry.name + "\" (value reference 0) ";
    if (!std::isfinite(stepSize_))
        throw cppfmu::CallRefused(setting +
                                  "must be a finite number (negative for the model's "
                                  "own step size), got " +
                                  Text(stepSize_));
    if (stepSize_ == 0.0)
        throw cppfmu::CallRefused(setting + "must be above 0 (or negative for the model's own "
                                            "step size), got 0");
    // The engine steps from the start time on; a step that is lost in the rounding of the
    // run's times (or of a time of 1 s) never gets the engine anywhere.
    const double scale =
        std::max({1.0, std::fabs(startTime_), stopTimeDefined_ ? std::fabs(stopTime_) : 0.0});
    // A number below the rounding of scale disappears in the sum. With a stop time of 1e16, where
    // neighbouring doubles are 2 apart, a step of 0.5 is refused; at a scale of 1 a step of 1e-17
    // is. Negative steps skip this test.
    if (stepSize_ > 0.0 && scale + stepSize_ == scale)
        throw cppfmu::CallRefused(setting + Text(stepSize_) + " does not advance the time at " +
                                  Text(scale));
}

void KorvoCs::LoadEngine() {
    // The engine comes only from the FMU's own binaries folder, under its fixed name.
    library_.Open(folders_.binaries, visual_);
    if (HostProgramName() != "proxyfmu")
        logger_.Log(fmi2Warning, "info",
                    "not running in proxyfmu, could cause segfaults/crashes due to library "
                    "conflicts!");
    // Fetched after Open because the functions lie in the library. For the same reason each Close
    // in this class is followed by clearing engine_.
    engine_ = library_.Functions();
}

const std::string& KorvoCs::OutputFolder() {
    // The choice is made once per instance, so its files stay together and the notice below is
    // logged once.
    if (!outputFolder_.empty())
        return outputFolder_;
    if (Writable(folders_.root))
        return outputFolder_ = folders_.root;
    // Taken at once, before getenv, the string building or mkdtemp can change errno.
    const std::string reason = std::strerror(errno);
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
        "/korvo-fmu-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the new folder's name afterwards.
    if (::mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("Could not write the model file into the FMU folder " +
                                 folders_.root + " (" + reason + ") nor make a folder " + pattern +
                                 ": " + std::strerror(errno));
    logger_.Log(fmi2OK, "info",
                "The FMU folder " + folders_.root + " cannot be written (" + reason +
                    "): the edited model files, the results and the logs of this instance go "
                    "to " +
                    pattern);
    return outputFolder_ = pattern;
}

void KorvoCs::EditModel(const std::string& modelFile) {
    model_ = std::make_unique<ModelFileEditor>(folders_.root + "/resources/model.xml");
    model_->SetTimes(startTime_, stopTimeDefined_, stopTime_, stepSize_);
    if (!initialStatesFile_.empty())
        model_->SetInitialStatesFile(
            PrepareInitialStates(folders_.root, initialStatesFile_, startTime_, OutputFolder()));
    // Takes the values as they are now. Once the start has succeeded, RequireSettable refuses
    // further changes to parameters.
    model_->SetParameters(variables_, values_);
    // Listed before it is written, so the destructor also removes a file that Save left half done.
    editedModels_.push_back(modelFile);
    model_->Save(modelFile);
}

void KorvoCs::StartEngine(const std::string& modelFile, const std::string& resultsFile,
                          const std::string& logFile) {
    try {
        // Model libraries come from the FMU's own binaries folder, by absolute path: the
        // process's working directory stays the master's, and instances of other FMUs
        // start beside this one.
        const std::string resources = folders_.root + "/resources/";
        const std::string& libraries = folders_.binaries;
        // RunOnWorker hands back the result, so the strings captured by reference outlive the
        // call. The context is kept in the member at once: if a later step fails, StopEngine can
        // still free it.
        context_ = worker_.RunOnWorker([&] {
            return visual_
                       ? engine_.InitFromFileWithLibrariesVis(
                             modelFile.c_str(), resultsFile.c_str(), logFile.c_str(), 4, -1,
                             resources.c_str(), 0, 1, libraries.c_str())
                       : engine_.InitFromFileWithLibrariesSim(modelFile.c_str(),
                                                              resultsFile.c_str(), logFile.c_str(),
                                                              4, -1, libraries.c_str());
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
        // The order matters: the ports are checked before their names are used, the inputs are
        // connected before the engine calculates, and the outputs come last, so fmi2GetReal has
        // values before the first step.
        worker_.RunOnWorker([&] {
            CheckMappedPorts(engine_, context_, entries_, folders_.MappingFile());
            ConnectInputs();
            // No step: the engine's own target moves to its start time, a negative one too,
            // and the outputs are the started model's.
            engineTime_ = engine_.GetTCurr(context_);
            // engineTime_ is the time the engine itself reports and need not equal startTime_.
            // CheckStep compares a step with it as well as with the communication point.
            engine_.SimulateUntil(context_, engineTime_, 1.0);
            ReadOutputs();
        });
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        // Standard exceptions keep their own text above; anything else that is thrown becomes a
        // std::runtime_error here.
        throw std::runtime_error("Generic korvo error during initialization");
    }
}

void KorvoCs::ExitInitializationMode() {
    // The settings are read and checked outside the try block: nothing has been loaded or written
    // yet, so there is nothing to undo.
    ReadSettings();
    // Refused before anything happens: the master may set another step size and try again.
    CheckStepSize();
    try {
        LoadEngine();
        // The model, results and log files of one start share this identifier, which shows what
        // belongs together and keeps instances that use the same folder apart.
        const std::string uuid = MakeUuid();
        const std::string& folder = OutputFolder();
        const std::string modelFile = folder + "/file_to_korvo_" + uuid + ".xml";
        EditModel(modelFile);
        StartEngine(modelFile, folder + "/modeloutput_" + uuid + ".csv",
                    folder + "/modellog_" + uuid + ".log");
        // Reached only when the engine runs. From started_ on the parameters are fixed, and that
        // lasts through Terminate until Reset.
        communicationPoint_ = startTime_;
        stepTaken_ = false;
        started_ = true;
    } catch (...) {
        // A failed start leaves nothing running.
        StopEngine();
        // StopEngine has returned at once if the failure came before a context existed. started_
        // is not set on this path, so parameters can still be changed before another try.
        library_.Close();
        engine_ = KvEngine();
        throw;
    }
}

// Changes nothing and gives the end of the step, so a refused step can be corrected and asked for
// again. The step size is tested first because the slack is worked out from it.
double KorvoCs::CheckStep(double t, double h) const {
    if (!std::isfinite(h) || h <= 0.0)
        throw cppfmu::CallRefused("fmi2DoStep: the communication step size must be a finite "
                                  "number above 0, got " +
                                  Text(h));
    const double slack = TimeSlack(h, t, communicationPoint_);
    // Example: the master may name 0.30000000000000004 where the unit holds 0.3; with h = 0.1 the
    // slack of about 1e-10 lets that pass.
    if (!std::isfinite(t) || std::fabs(t - communicationPoint_) > slack)
        throw cppfmu::CallRefused("fmi2DoStep: the communication point " + Text(t) + " is not " +
                                  (stepTaken_ ? "the end of the last step, " : "the start time, ") +
                                  Text(communicationPoint_));
    // Computed from the master's t and not from communicationPoint_, so the small differences
    // allowed above do not add up from step to step.
    const double end = t + h;
    // A step below the spacing of doubles is lost: at t = 1e17 adding 1 gives 1e17 again.
    if (end == t)
        throw cppfmu::CallRefused("fmi2DoStep: the communication step size " + Text(h) +
                                  " does not advance the time at " + Text(t));
    if (stopTimeDefined_ && end > stopTime_ + slack)
        throw cppfmu::CallRefused("fmi2DoStep: the step from " + Text(t) + " to " + Text(end) +
                                  " passes the stop time " + Text(stopTime_) +
                                  " given to fmi2SetupExperiment");
    // The engine can be ahead of communicationPoint_ after an unfinished step. If it stopped at
    // 1.4 on the way from 1 to 2, a repeat with h = 1 goes on from 1.4, but one with h = 0.2 would
    // end at 1.2 and is refused.
    if (end < engineTime_ - slack)
        throw cppfmu::CallRefused("fmi2DoStep: the engine has already reached the time " +
                                  Text(engineTime_) + ", after the end of the step at " +
                                  Text(end));
    return end;
}

// Runs on the worker, once at the start and again at the head of each step, so what fmi2SetReal
// stored reaches the engine with the next step.
void KorvoCs::ConnectInputs() {
    // The engine gets a pointer to the input's first slot, without its width. An input of width 0
    // is left out, since its firstIndex may lie past the end of the array.
    for (const SignalMapping& in : inputs_)
        if (in.width > 0)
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
        // GetOutput gives a pointer without a length, so the port has to supply at least width
        // values. Each signal has slots of its own, so the copy cannot overwrite an input.
        std::copy(values, values + out.width, values_.reals.begin() + out.firstIndex);
    }
}

KorvoCs::StepResult KorvoCs::StepEngine(double end, double budget) {
    // This runs on the worker, so it logs nothing and leaves engineTime_ alone: what happened goes
    // back in the result, and DoStep does the logging and the bookkeeping.
    StepResult result;
    // Starts as the old engine time, so DoStep keeps the last known time when a guard catches
    // something before GetTCurr has answered.
    result.reached = engineTime_;
    if (!Guarded(kSetInputGuard, result.guardError, [&] { ConnectInputs(); }))
        return result;
    const bool simulated = Guarded(kSimulateGuard, result.guardError, [&] {
        // A false result can mean that the engine failed or that the run ended by itself;
        // GetErrorString tells the two apart. The time is read in either case, since the engine
        // may have stopped on the way.
        result.simulated = engine_.SimulateUntil(context_, end, budget);
        result.reached = engine_.GetTCurr(context_);
        if (!result.simulated) {
            std::string text(4096, '\0');
            result.engineFailed = engine_.GetErrorString(context_, &text[0], text.size());
            result.engineError = text.c_str();
        }
    });
    // Outputs only at the end of the step: elsewhere they would belong to another time.
    if (simulated && !result.engineFailed && result.reached == end)
        Guarded(kGetOutputGuard, result.guardError, [&] { ReadOutputs(); });
    return result;
}

bool KorvoCs::DoStep(fmi2Real t, fmi2Real h, fmi2Boolean, fmi2Real&) {
    // There is no context before ExitInitializationMode has succeeded, and none after Terminate or
    // Reset.
    if (context_ == nullptr)
        throw std::logic_error("fmi2DoStep: the engine is not running");
    const double end = CheckStep(t, h);
    // The wall-clock budget is 10000 times the step size: 100 s for h = 0.01.
    const StepResult result = worker_.RunOnWorker([&] { return StepEngine(end, 10000.0 * h); });
    // Stored before any failure is reported: the engine may have moved even though the step did
    // not succeed, and CheckStep needs its real time.
    engineTime_ = result.reached;
    // Looked at first, because after a caught exception the other fields may not have been filled
    // in.
    if (!result.guardError.empty()) {
        logger_.Log(fmi2Error, "ERROR", result.guardError);
        return false;
    }
    if (result.engineFailed)
        throw std::runtime_error("fmi2DoStep: the engine failed in the step from " + Text(t) +
                                 " to " + Text(end) + result.engineError);
    // An exit block (or, with the view, a closed window) ended the run, which is no engine
    // error; the model has no values beyond that time.
    if (!result.simulated)
        simulationEnded_ = true;
    // A run that ended exactly at the end of the step still counts as a full step with outputs.
    // The two warnings tell a used-up budget, after which the same step can be asked for again,
    // from a run that is over.
    if (result.reached != end) {
        if (result.simulated)
            logger_.Log(fmi2Warning, "DoStep",
                        "Korvo did not finish the step from " + Text(t) + " to " + Text(end) +
                            " within its wall-clock budget of " + Text(10000.0 * h) +
                            " s: the engine reached " + Text(result.reached));
        else
            logger_.Log(fmi2Warning, "DoStep",
                        "Korvo failed to perform step... The model's run ended at t = " +
                            Text(result.reached) + ", before the end of the step at " + Text(end));
        return false;
    }
    // Moves on only after a full step; after a false result the next step has to start from the
    // same communication point.
    communicationPoint_ = end;
    stepTaken_ = true;
    return true;
}

// Set by DoStep and kept through Terminate; Reset clears it.
bool KorvoCs::SimulationEnded() const {
    return simulationEnded_;
}

// Without a context it returns at once, even when the worker has been stopped. With one, the
// worker must still be running, which is why Terminate calls this before worker_.Stop().
void KorvoCs::StopEngine() noexcept {
    if (context_ == nullptr)
        return;
    try {
        // Stopped and freed on the thread that also created the context. Exceptions end in the
        // log, since the destructor and the clean-up of a failed start both come through here.
        worker_.RunOnWorker([&] { return engine_.StopSim(context_); });
        worker_.RunOnWorker([&] { engine_.FreeContext(context_); });
    } catch (const std::exception& e) {
        logger_.Log(fmi2Error, "ERROR",
                    cppfmu::Format("Caught CExceptions in %s for fpSimulate error %s", kTerminate,
                                   e.what()));
    } catch (...) {
        logger_.Log(fmi2Error, "ERROR", cppfmu::Format("Caught CExceptions in %s", kTerminate));
    }
    // Forgotten even when stopping failed, so a later call does not touch the same context again.
    context_ = nullptr;
}

void KorvoCs::Terminate() {
    // The destructor calls this even when the master already has; the flag makes the second call
    // do nothing.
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
// initial values. The folder the files go to stays the one chosen before.
void KorvoCs::Reset() {
    StopEngine();
    library_.Close();
    engine_ = KvEngine();
    // editedModels_ is not cleared along with the editor: the destructor still has to remove those
    // files.
    model_.reset();
    // Terminate stops the worker, and the next start needs it running again.
    worker_.Start();
    values_ = initialValues_;
    visual_ = true;
    initialStatesFile_.clear();
    // Negative stands for the model's own step size. ReadSettings overwrites this, the visual flag
    // and the file name when initialization mode is next left.
    stepSize_ = -1.0;
    stopTime_ = startTime_ = 0.0;
    stopTimeDefined_ = false;
    // Left empty until SetupExperiment is called again.
    folders_ = FmuFolders();
    started_ = terminated_ = simulationEnded_ = false;
    communicationPoint_ = engineTime_ = 0.0;
    stepTaken_ = false;
}

void KorvoCs::RequireSettable(const OwnerMap& owners, fmi2ValueReference vr,
                              const char* function) const {
    // The setters call Index first, so vr is known to be mapped here, and MapElements gave each
    // mapped reference an owner.
    const auto owner = owners.find(vr);
    if (owner == owners.end())
        return;
    const MappingEntry& entry = entries_[owner->second];
    // The distance from the base is the element's number: with base 10, reference 12 is element 2,
    // whose name ends in "[3]".
    const std::string variable = "\"" + entry.ElementName(vr - entry.base) +
                                 "\" (value reference " + std::to_string(vr) + ")";
    // An input passes both tests and can be set at any time, a parameter only until the engine has
    // started.
    if (entry.causality == "output")
        throw cppfmu::CallRefused(std::string(function) + ": " + variable +
                                  " is an output, which the model calculates");
    // The engine read the parameters from the model file when it started.
    if (entry.causality == "parameter" && started_)
        throw cppfmu::CallRefused(std::string(function) + ": the parameter " + variable +
                                  " is fixed: it can be set only before "
                                  "fmi2ExitInitializationMode");
}

template <class T, class Source>
void KorvoCs::Store(const char* function, const char* kind, const ValueRefMap& map,
                    const OwnerMap& owners, std::vector<T>& array, const fmi2ValueReference vr[],
                    std::size_t nvr, const Source value[]) {
    // Checked and stored one by one: values ahead of a refused reference are already in the array,
    // while the refused element and those behind it stay unchanged.
    for (std::size_t i = 0; i < nvr; ++i) {
        const uint32_t index = Index(map, vr[i], function, kind);
        RequireSettable(owners, vr[i], function);
        array[index] = value[i];
    }
}

void KorvoCs::SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) {
    // Inputs, outputs and real parameters share the real references, so this is the setter that
    // can meet an input or an output.
    Store("fmi2SetReal", "real", realRefs_, realOwners_, values_.reals, vr, nvr, value);
}

void KorvoCs::SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Integer value[]) {
    // Integer references belong to parameters alone, so once the engine has started each one given
    // here is refused. The same holds for booleans and strings.
    Store("fmi2SetInteger", "integer", integerRefs_, integerOwners_, values_.integers, vr, nvr,
          value);
}

void KorvoCs::SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Boolean value[]) {
    // Reference 0 is the visual flag, which takes effect when ReadSettings picks it up.
    Store("fmi2SetBoolean", "boolean", booleanRefs_, booleanOwners_, values_.booleans, vr, nvr,
          value);
}

void KorvoCs::SetString(const fmi2ValueReference vr[], std::size_t nvr, const fmi2String value[]) {
    for (std::size_t i = 0; i < nvr; ++i) {
        const uint32_t index = Index(stringRefs_, vr[i], "fmi2SetString", "string");
        RequireSettable(stringOwners_, vr[i], "fmi2SetString");
        // A null pointer is replaced, because a std::string cannot be assigned from one.
        values_.strings[index] = value[i] != nullptr ? value[i] : "";
    }
}

void KorvoCs::GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const {
    // Reads the copy in values_ without asking the engine: an output has the value ReadOutputs
    // last stored. This still works after Terminate, which leaves the arrays alone.
    Fetch(realRefs_, values_.reals, vr, nvr, value, "fmi2GetReal", "real");
}

void KorvoCs::GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Integer value[]) const {
    // The engine does not write integers or booleans back, so these getters give the initial value
    // or the one last set.
    Fetch(integerRefs_, values_.integers, vr, nvr, value, "fmi2GetInteger", "integer");
}

void KorvoCs::GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Boolean value[]) const {
    Fetch(booleanRefs_, values_.booleans, vr, nvr, value, "fmi2GetBoolean", "boolean");
}

void KorvoCs::GetString(const fmi2ValueReference vr[], std::size_t nvr, fmi2String value[]) const {
    // The pointers lead straight into values_.strings: each holds until that string is set again,
    // Reset replaces the arrays or the instance is destroyed.
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = values_.strings[Index(stringRefs_, vr[i], "fmi2GetString", "string")].c_str();
}

namespace cppfmu {

UniqueSlave CreateSlave(fmi2String, fmi2String fmuGUID, fmi2String fmuResourceLocation, fmi2String,
                        fmi2Real, fmi2Boolean, fmi2Boolean, Memory memory, const Logger& logger) {
    // The object is built inside storage obtained from memory, so a plain delete cannot release
    // it. SlaveDeleter gets both the allocator and the storage for that.
    void* storage = memory.Allocate(1, sizeof(KorvoCs));
    KorvoCs* slave = nullptr;
    try {
        slave = new (storage) KorvoCs(fmuResourceLocation, fmuGUID, logger);
    } catch (...) {
        // The constructor threw, so there is no object and no deleter owns the storage yet: it is
        // given back here before the error goes on.
        memory.Free(storage);
        throw;
    }
    return UniqueSlave(slave, SlaveDeleter{memory, storage});
}

} // namespace cppfmu
