#include "CIntegratorData.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "ModelStructure_Interface.h"
#include "StateFile.h"
#include "StringUtils.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kPathBuffer = CIntegratorData::kMaxFinalStatePath + 1;
const char kTempSuffix[] = ".tmp";

// What the interrupt handler writes: one set per process, pointing into the block set up
// last. The handler reads only these, and only while armed, so a block can withdraw them
// before its buffers go away.
struct InterruptTargets {
    char finalPath[kPathBuffer];
    char tempPath[kPathBuffer + sizeof kTempSuffix];
    std::atomic<bool> armed;
    std::atomic<const double*> time;
    std::atomic<const double*> states;
    std::atomic<uint32_t> count;
    std::atomic<const CIntegratorData*> owner;
};

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<const double*>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the interrupt handler needs lock-free atomics");

InterruptTargets gTargets{};

// The host's handlers, kept while any block lives. The mutex also serialises blocks of
// simulations on different threads that set or withdraw the interrupt targets.
struct PreviousHandlers {
    std::mutex mutex;
    int liveBlocks = 0;
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

PreviousHandlers& Previous() {
    static PreviousHandlers previous;
    return previous;
}

[[noreturn]] void Fail(CPrintDuringExec* logger, const std::string& text) {
    if (logger != nullptr)
        logger->LogAndThrow(text);
    throw CExceptions(text);
}

bool InputDir(std::string& dir) {
    const char* value = std::getenv("TRIVO_INPUT_DIR");
    if (value == nullptr || *value == '\0')
        return false;
    dir = value;
    return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

// An initial-state file is looked for under its own name first, then in TRIVO_INPUT_DIR.
std::string InitialStatePath(const std::string& name) {
    std::string dir;
    if (InputDir(dir) && !std::filesystem::exists(name))
        return JoinPath(dir, name);
    return name;
}

// A final-state file always goes to TRIVO_INPUT_DIR when it is set.
std::string FinalStatePath(const std::string& name) {
    std::string dir;
    return InputDir(dir) ? JoinPath(dir, name) : name;
}

// Whitespace removed; "Inf" in any letter case is the largest finite double.
double ParseTimeValue(const std::string& text) {
    const std::string compact = RemoveWhitespace(text);
    if (StringEquals(compact, "INF", true))
        return DBL_MAX;
    return StringToDouble(compact);
}

} // namespace

CIntegratorData::CIntegratorData() {
    PreviousHandlers& previous = Previous();
    std::lock_guard<std::mutex> lock(previous.mutex);
    if (previous.liveBlocks++ > 0)
        return;
    struct sigaction action {};
    action.sa_handler = &CIntegratorData::OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, &previous.terminate);
    sigaction(SIGINT, &action, &previous.interrupt);
}

CIntegratorData::~CIntegratorData() {
    WriteFinalStates();
    ClearInterruptTargets();
    PreviousHandlers& previous = Previous();
    std::lock_guard<std::mutex> lock(previous.mutex);
    if (--previous.liveBlocks > 0)
        return;
    sigaction(SIGINT, &previous.interrupt, nullptr);
    sigaction(SIGTERM, &previous.terminate, nullptr);
}

int CIntegratorData::Setup(const CIntegratorOptions& options, ModelStructure_Interface* model,
                           CPrintDuringExec* logger) {
    model_ = model;
    logger_ = logger;
    n_ = static_cast<uint32_t>(std::max(0, model->GetNumStates()));
    initial_.assign(n_, 0.0);

    if (!options.initialStatesFile.empty()) {
        statesFromFile_ = true;
        const auto pieces = SplitString(options.initialStatesFile, ",", true);
        const std::string path = InitialStatePath(pieces.empty() ? std::string() : pieces[0]);
        uint64_t size = 0;
        switch (ReadStateFile(path, n_, startTime_, initial_.data(), size)) {
        case StateFileStatus::CannotOpen:
            // Never run from undefined states.
            Fail(logger, CIntegratorErrorText(20) + " The initial-states file \"" + path +
                             "\" could not be opened.");
        case StateFileStatus::WrongSize:
            Fail(logger, WrongStateFileSizeText("InitialStatesFile", "Engine", path, n_, size));
        case StateFileStatus::Ok:
            break;
        }
        if (pieces.size() > 1)
            startTime_ = StringToDouble(pieces[1]);
    } else if (!model->GetInitialStates(initial_.data())) {
        return 17;
    }

    current_ = initial_;
    scratch_ = initial_;
    const int code = ParseOutputTimes(options.GetOutputTimes());
    time_ = startTime_;
    logStates_ = options.logStates;
    outputOn_ = timer_ != nullptr && !options.outputSelection.empty();

    if (!options.finalStatesFile.empty()) {
        const std::string path = FinalStatePath(options.finalStatesFile);
        if (path.size() > kMaxFinalStatePath)
            Fail(logger, "The path \"" + path + "\" for the final states has " +
                             std::to_string(path.size()) + " characters; at most " +
                             std::to_string(kMaxFinalStatePath) + " are supported.");
        // Proves at set-up that the file can be written beside its final place, without
        // touching a file that is already there.
        const std::string temp = StateFileTempPath(path);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            Fail(logger, "The file \"" + path + "\" for the final states could not be opened!");
        ::close(fd);
        ::unlink(temp.c_str());
        finalStatePath_ = path;
        finalStatesPending_ = true;
    }
    PublishInterruptTargets();
    if (logStates_)
        StoreStates(startTime_, initial_.data());
    return code;
}

int CIntegratorData::ParseOutputTimes(const std::string& text) {
    const auto pieces = SplitString(text, ",", true);
    // An initial-state file fixes the start time, whatever the text says.
    const auto setStart = [this](double t) {
        if (!statesFromFile_)
            startTime_ = t;
    };
    switch (pieces.size()) {
    case 0:
        return 6;
    case 1:
        setStart(0.0);
        endTime_ = ParseTimeValue(pieces[0]);
        return 0;
    case 2:
        setStart(StringToDouble(pieces[0]));
        endTime_ = ParseTimeValue(pieces[1]);
        return 0;
    case 3: {
        setStart(StringToDouble(pieces[0]));
        endTime_ = ParseTimeValue(pieces[2]);
        const std::string middle = ToUpperNoSpaces(pieces[1]);
        if (middle.find(':') == std::string::npos) {
            timer_ = std::make_unique<COutputTimerPreset>(
                model_, n_, std::vector<double>{StringToDouble(pieces[1])});
            return timer_->GetStatus();
        }
        std::string first, rest;
        SplitPair(middle, "", ":", ":", first, rest);
        const double firstTime = statesFromFile_ ? startTime_ : StringToDouble(first);
        if (rest.find(':') == std::string::npos) {
            timer_ =
                std::make_unique<COutputTimerPerStep>(model_, n_, firstTime, ParseTimeValue(rest));
        } else {
            std::string step, last;
            SplitPair(rest, "", ":", ":", step, last);
            timer_ = std::make_unique<COutputTimerInterval>(
                model_, n_, firstTime, StringToDouble(step), ParseTimeValue(last));
        }
        return timer_->GetStatus();
    }
    default: {
        if (text.find(':') != std::string::npos)
            return 6;
        const std::vector<double> values = SplitToDoubles(text, ",");
        setStart(values.front());
        endTime_ = ParseTimeValue(pieces.back());
        timer_ = std::make_unique<COutputTimerPreset>(
            model_, n_, std::vector<double>(values.begin() + 1, values.end() - 1));
        return timer_->GetStatus();
    }
    }
}

void CIntegratorData::SetStartDerivatives(const double* derivatives) {
    if (timer_)
        timer_->SetStartDerivatives(derivatives);
}

void CIntegratorData::Advance(double h) {
    AdvanceTo(time_ + h);
}

void CIntegratorData::AdvanceTo(double newTime) {
    std::swap(current_, scratch_);
    if (gTargets.owner.load(std::memory_order_relaxed) == this)
        gTargets.states.store(current_.data());
    const double oldTime = time_;
    time_ = newTime;
    if (logStates_)
        StoreStates(time_, current_.data());
    if (outputOn_)
        timer_->Output(oldTime, time_, scratch_.data(), current_.data());
}

void CIntegratorData::StoreStates(double t, const double* states) {
    storedStates_.emplace_back(states, states + n_);
    storedTimes_.push_back(t);
}

void CIntegratorData::CopyStoredStates(double** states, double* times) const {
    for (size_t i = 0; i < storedTimes_.size(); ++i) {
        times[i] = storedTimes_[i];
        std::copy(storedStates_[i].begin(), storedStates_[i].end(), states[i]);
    }
}

void CIntegratorData::WriteFinalStates() {
    if (!finalStatesPending_)
        return;
    finalStatesPending_ = false;
    // Only the first write counts: from here on an interrupt writes nothing more.
    Disarm();
    const std::string temp = StateFileTempPath(finalStatePath_);
    if (!WriteStateFile(temp.c_str(), finalStatePath_.c_str(), &time_, current_.data(), n_) &&
        logger_ != nullptr)
        logger_->Print("The final states could not be written to \"" + finalStatePath_ + "\".", 2);
}

void CIntegratorData::DiscardFinalStates() {
    finalStatesPending_ = false;
    Disarm();
}

void CIntegratorData::Disarm() {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    if (gTargets.owner.load() == this)
        gTargets.armed.store(false);
}

void CIntegratorData::PublishInterruptTargets() {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    gTargets.armed.store(false);
    std::memset(gTargets.finalPath, 0, sizeof gTargets.finalPath);
    std::memset(gTargets.tempPath, 0, sizeof gTargets.tempPath);
    if (finalStatesPending_) {
        std::memcpy(gTargets.finalPath, finalStatePath_.c_str(), finalStatePath_.size());
        const std::string temp = StateFileTempPath(finalStatePath_);
        std::memcpy(gTargets.tempPath, temp.c_str(), temp.size());
    }
    gTargets.time.store(&time_);
    gTargets.states.store(current_.data());
    gTargets.count.store(n_);
    gTargets.owner.store(this);
    gTargets.armed.store(true);
}

void CIntegratorData::ClearInterruptTargets() {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    if (gTargets.owner.load() != this)
        return;
    gTargets.armed.store(false);
    gTargets.owner.store(nullptr);
    gTargets.time.store(nullptr);
    gTargets.states.store(nullptr);
    gTargets.count.store(0);
    gTargets.finalPath[0] = '\0';
}

// Runs in signal context: only lock-free atomics, the prepared buffers and
// async-signal-safe calls.
void CIntegratorData::OnInterruptSignal(int /*signal*/) {
    if (gTargets.armed.load() && gTargets.finalPath[0] != '\0') {
        const double* time = gTargets.time.load();
        const double* states = gTargets.states.load();
        const uint32_t count = gTargets.count.load();
        if (time != nullptr && (states != nullptr || count == 0))
            WriteStateFile(gTargets.tempPath, gTargets.finalPath, time, states, count);
    }
    _exit(-3);
}
