#include "StopSignalGuard.h"

#include "CPrintDuringExec.h"
#include "StateFile.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr size_t kPathBuffer = StopSignalGuard::kMaxPath + 1;
const char kTempSuffix[] = ".tmp";

// What the handler writes: one set per process, pointing into the run published last. The
// handler reads only these, and only while armed, so a run can withdraw them before its
// buffers go away.
struct InterruptTargets {
    char finalPath[kPathBuffer];
    char tempPath[kPathBuffer + sizeof kTempSuffix];
    std::atomic<bool> armed;
    std::atomic<const double*> time;
    std::atomic<const double*> states;
    std::atomic<uint32_t> count;
    std::atomic<const StopSignalGuard*> owner;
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

// The host's handlers, kept while any guard lives. The mutex also serialises simulations on
// different threads that publish or withdraw their targets.
struct PreviousHandlers {
    std::mutex mutex;
    int liveGuards = 0;
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction hangup {};
};

PreviousHandlers& Previous() {
    static PreviousHandlers previous;
    return previous;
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

StopSignalGuard::StopSignalGuard() {
    PreviousHandlers& previous = Previous();
    std::lock_guard<std::mutex> lock(previous.mutex);
    if (previous.liveGuards++ > 0)
        return;
    struct sigaction action {};
    action.sa_handler = &StopSignalGuard::OnSignal;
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

StopSignalGuard::~StopSignalGuard() {
    Withdraw();
    PreviousHandlers& previous = Previous();
    std::lock_guard<std::mutex> lock(previous.mutex);
    if (--previous.liveGuards > 0)
        return;
    sigaction(SIGINT, &previous.interrupt, nullptr);
    sigaction(SIGTERM, &previous.terminate, nullptr);
    sigaction(SIGHUP, &previous.hangup, nullptr);
}

void StopSignalGuard::Publish(const std::string& finalPath, const double* time,
                              const double* states, uint32_t count,
                              const CPrintDuringExec* logger) {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    gTargets.armed.store(false);
    std::memset(gTargets.finalPath, 0, sizeof gTargets.finalPath);
    std::memset(gTargets.tempPath, 0, sizeof gTargets.tempPath);
    if (!finalPath.empty() && finalPath.size() <= kMaxPath) {
        std::memcpy(gTargets.finalPath, finalPath.c_str(), finalPath.size());
        const std::string temp = StateFileTempPath(finalPath);
        std::memcpy(gTargets.tempPath, temp.c_str(), temp.size());
    }
    gTargets.time.store(time);
    gTargets.states.store(states);
    gTargets.count.store(count);
    std::memset(gTargets.logPath, 0, sizeof gTargets.logPath);
    gTargets.toConsole.store(false);
    if (logger != nullptr) {
        // Absolute: the process may change its working folder later (a co-simulation unit).
        const std::string log = ShownPath(logger->LogFileName());
        if (logger->logLevel >= LogLevel::kWarning && logger->logFile.is_open() &&
            log.size() < kPathBuffer)
            std::memcpy(gTargets.logPath, log.c_str(), log.size());
        gTargets.toConsole.store(logger->printLevel >= LogLevel::kWarning);
    }
    gTargets.owner.store(this);
    gTargets.armed.store(true);
}

void StopSignalGuard::MoveStates(const double* states) {
    if (gTargets.owner.load(std::memory_order_relaxed) == this)
        gTargets.states.store(states);
}

void StopSignalGuard::Disarm() {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    if (gTargets.owner.load() == this)
        gTargets.armed.store(false);
}

void StopSignalGuard::Withdraw() {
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
void StopSignalGuard::OnSignal(int signal) {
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
