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
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
    // Where the handler says which signal stopped the run: the log file (empty for none)
    // and the console, as the logger's levels let a warning through.
    char logPath[kPathBuffer];
    std::atomic<bool> toConsole;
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
    struct sigaction hangup {};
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

// The classic integrator's initial-state setting, INITIALSTATESFILE. Its could-not-open texts
// have always begun with the text of code 20.
const InitialStatesSetting kInitialStates = {"InitialStatesFile",
                                             "INITIALSTATESFILE",
                                             "Engine",
                                             IntegratorErrorCode::kIllegalErrorState,
                                             true,
                                             true};

// A time of TOUTPUT: whitespace removed, one finite number, or with allowInf "Inf" in any
// letter case, which is the largest finite double. A NaN or infinite time would keep a run
// from ever ending, and a word read as 0 would end it at once.
bool TimeValue(const std::string& text, bool allowInf, double& value) {
    const std::string compact = RemoveWhitespace(text);
    if (allowInf && StringEquals(compact, "INF", true)) {
        value = DBL_MAX;
        return true;
    }
    return ReadWholeNumber(compact, value);
}

// Signal context from here: no allocation, no stdio.
struct SignalText {
    char text[256];
    size_t size = 0;
    void Add(const char* piece) {
        while (*piece != '\0' && size < sizeof text)
            text[size++] = *piece++;
    }
    void AddDigits(uint64_t value, int minDigits) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < minDigits);
        while (n > 0 && size < sizeof text)
            text[size++] = digits[--n];
    }
    // Microseconds at most, without trailing zeros: 43212.5, -0.001, 7.
    void AddTime(double t) {
        if (t < 0) {
            Add("-");
            t = -t;
        }
        if (!(t < 1e12)) {
            Add(t < 1e300 ? "more than 1e12" : "?");
            return;
        }
        const auto micro = static_cast<uint64_t>(t * 1e6 + 0.5);
        AddDigits(micro / 1000000, 1);
        uint64_t fraction = micro % 1000000;
        if (fraction == 0)
            return;
        int digits = 6;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        Add(".");
        AddDigits(fraction, digits);
    }
};

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return nullptr;
    }
}

void WriteText(int fd, const SignalText& message) {
    size_t done = 0;
    while (done < message.size) {
        const ssize_t n = ::write(fd, message.text + done, message.size - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// "Simulation is stopped by signal SIGINT at time 12.5 s.", as a warning on the console and
// in the log.
void SayStopped(int signal, const double* time) {
    SignalText message;
    message.Add(CPrintDuringExec::Prefix(LogLevel::kWarning));
    message.Add("Simulation is stopped by signal ");
    if (const char* name = SignalName(signal)) {
        message.Add(name);
    } else {
        message.Add("number ");
        message.AddDigits(static_cast<uint64_t>(signal), 1);
    }
    if (time != nullptr) {
        message.Add(" at time ");
        message.AddTime(*time);
        message.Add(" s");
    }
    message.Add(".\n");
    if (gTargets.toConsole.load())
        WriteText(STDOUT_FILENO, message);
    if (gTargets.logPath[0] != '\0') {
        const int fd = ::open(gTargets.logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            WriteText(fd, message);
            ::close(fd);
        }
    }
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
    sigaddset(&action.sa_mask, SIGHUP);
    // The message on a console whose reader has gone must not end the process before the
    // handler does.
    sigaddset(&action.sa_mask, SIGPIPE);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, &previous.terminate);
    sigaction(SIGINT, &action, &previous.interrupt);
    // A closed terminal ends the run too, and its final states must not be lost.
    sigaction(SIGHUP, &action, &previous.hangup);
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
    sigaction(SIGHUP, &previous.hangup, nullptr);
}

IntegratorErrorCode CIntegratorData::Setup(const CIntegratorOptions& options,
                                           ModelStructure_Interface* model,
                                           CPrintDuringExec* logger) {
    model_ = model;
    logger_ = logger;
    n_ = static_cast<uint32_t>(std::max(0, model->GetNumStates()));
    initial_.assign(n_, 0.0);

    if (!options.initialStatesFile.empty()) {
        statesFromFile_ = true;
        ReadInitialStateFile(options.initialStatesFile, kInitialStates, n_, startTime_,
                             initial_.data(), logger);
    } else if (!model->GetInitialStates(initial_.data())) {
        return IntegratorErrorCode::kModelError;
    }

    current_ = initial_;
    scratch_ = initial_;
    const IntegratorErrorCode code = ParseOutputTimes(options.GetOutputTimes());
    time_ = startTime_;
    logStates_ = options.logStates;
    outputOn_ = timer_ != nullptr && !options.outputSelection.empty();

    if (!options.finalStatesFile.empty()) {
        const std::string path = FinalStateFilePath(options.finalStatesFile);
        if (path.size() > kMaxFinalStatePath)
            Fail(logger, "The path \"" + path + "\" for the final states has " +
                             std::to_string(path.size()) + " characters; at most " +
                             std::to_string(kMaxFinalStatePath) + " are supported.");
        RequireFinalStatePath(path, logger);
        finalStatePath_ = path;
        finalStatesPending_ = true;
    }
    PublishInterruptTargets();
    if (logStates_)
        StoreStates(startTime_, initial_.data());
    return code;
}

IntegratorErrorCode CIntegratorData::ParseOutputTimes(const std::string& text) {
    const auto pieces = SplitString(text, ",", true);
    const auto refuse = [&](const std::string& detail) {
        Fail(logger_, CIntegratorErrorText(IntegratorErrorCode::kMalformedOutputTimes) +
                          " TOUTPUT \"" + MessageExcerpt(text) + "\": " + detail);
    };
    const auto time = [&](const std::string& piece, bool allowInf) {
        double value = 0.0;
        if (!TimeValue(piece, allowInf, value))
            refuse("'" + MessageExcerpt(piece) + "' is not a finite number.");
        return value;
    };
    // An initial-state file fixes the start time, whatever the text says.
    const auto setStart = [this](double t) {
        if (!statesFromFile_)
            startTime_ = t;
    };
    switch (pieces.size()) {
    case 0:
        return IntegratorErrorCode::kMalformedOutputTimes;
    case 1:
        setStart(0.0);
        endTime_ = time(pieces[0], true);
        return IntegratorErrorCode::kNone;
    case 2:
        setStart(time(pieces[0], false));
        endTime_ = time(pieces[1], true);
        return IntegratorErrorCode::kNone;
    case 3: {
        setStart(time(pieces[0], false));
        endTime_ = time(pieces[2], true);
        const std::string middle = RemoveWhitespace(pieces[1]);
        if (middle.find(':') == std::string::npos) {
            const double at = middle.empty() ? 0.0 : time(middle, false);
            timer_ = std::make_unique<COutputTimerPreset>(model_, n_, std::vector<double>{at});
            return timer_->GetStatus();
        }
        std::string first, rest;
        SplitPair(middle, "", ":", ":", first, rest);
        const double given = time(first, false);
        const double firstTime = statesFromFile_ ? startTime_ : given;
        if (rest.find(':') == std::string::npos) {
            timer_ = std::make_unique<COutputTimerPerStep>(model_, n_, firstTime, time(rest, true));
        } else {
            std::string stepText, lastText;
            SplitPair(rest, "", ":", ":", stepText, lastText);
            const double step = time(stepText, false);
            const double last = time(lastText, true);
            CheckOutputStep(firstTime, step, last, refuse);
            timer_ = std::make_unique<COutputTimerInterval>(model_, n_, firstTime, step, last);
        }
        return timer_->GetStatus();
    }
    default: {
        if (text.find(':') != std::string::npos)
            return IntegratorErrorCode::kMalformedOutputTimes;
        std::vector<double> values;
        for (size_t i = 0; i < pieces.size(); ++i)
            values.push_back(time(pieces[i], i + 1 == pieces.size()));
        setStart(values.front());
        endTime_ = values.back();
        timer_ = std::make_unique<COutputTimerPreset>(
            model_, n_, std::vector<double>(values.begin() + 1, values.end() - 1));
        return timer_->GetStatus();
    }
    }
}

// Rows every step from first up to the last output time or the end, whichever comes first.
// A step that the time cannot resolve would write rows at one time for ever, and one that
// asks for more rows than any disk holds would run without end as good as.
template <class Refuse>
void CIntegratorData::CheckOutputStep(double first, double step, double last,
                                      Refuse&& refuse) const {
    if (!(step > 0.0))
        return; // the timer reports a step of 0 or less
    const double stop = std::min(last, endTime_);
    const bool bounded = stop < DBL_MAX;
    if (first + step == first || (bounded && stop + step == stop))
        refuse("the output step " + FormatDouble("%g", step) + " does not advance the time at " +
               FormatDouble("%g", first + step == first ? first : stop) + ".");
    if (bounded && stop > first && (stop - first) / step > kMaxOutputRows)
        refuse("the output step " + FormatDouble("%g", step) + " asks for " +
               FormatDouble("%g", (stop - first) / step) + " rows from " +
               FormatDouble("%g", first) + " to " + FormatDouble("%g", stop) + "; at most " +
               FormatDouble("%g", kMaxOutputRows) + " are allowed.");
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
    finalStatesError_ = WriteFinalStateFile(finalStatePath_, &time_, current_.data(), n_);
    if (!finalStatesError_.empty()) {
        if (logger_ != nullptr)
            logger_->Print(finalStatesError_, LogLevel::kError);
    }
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
    std::memset(gTargets.logPath, 0, sizeof gTargets.logPath);
    gTargets.toConsole.store(false);
    if (logger_ != nullptr) {
        // Absolute: the process may change its working folder later (a co-simulation unit).
        const std::string log = ShownPath(logger_->LogFileName());
        if (logger_->logLevel >= LogLevel::kWarning && logger_->logFile.is_open() &&
            log.size() < kPathBuffer)
            std::memcpy(gTargets.logPath, log.c_str(), log.size());
        gTargets.toConsole.store(logger_->printLevel >= LogLevel::kWarning);
    }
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
    gTargets.logPath[0] = '\0';
    gTargets.toConsole.store(false);
}

// Runs in signal context: only lock-free atomics, the prepared buffers and
// async-signal-safe calls.
void CIntegratorData::OnInterruptSignal(int signal) {
    const double* time = gTargets.time.load();
    if (gTargets.armed.load() && gTargets.finalPath[0] != '\0') {
        const double* states = gTargets.states.load();
        const uint32_t count = gTargets.count.load();
        if (time != nullptr && (states != nullptr || count == 0))
            WriteStateFile(gTargets.tempPath, gTargets.finalPath, time, states, count);
    }
    SayStopped(signal, time);
    _exit(-3);
}
