#include "StopSignalGuard.h"

#include "CPrintDuringExec.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr size_t kPathBuffer = StopSignalGuard::kMaxPath + 1;

} // namespace

// What the handler needs of one run, prepared by Publish. Slots are linked into one
// process-wide list and freed only with the library: a guard takes a free one for its life, so
// the handler can walk the list at any moment without a lock. It reads a slot only while it is
// published.
struct StopSignalGuard::Slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> published{false};
    std::atomic<bool> armed{false}; // final states to write
    std::atomic<const double*> time{nullptr};
    std::atomic<const double*> states{nullptr};
    std::atomic<uint32_t> count{0};
    std::atomic<bool> toConsole{false};
    char file[kPathBuffer] = {};
    char tempPrefix[kPathBuffer + 32] = {};
    // Where the handler says which signal stopped the run: the log file (empty for none) and
    // the console, as the logger's levels let a warning through.
    char logPath[kPathBuffer] = {};
    Slot* next = nullptr; // set before the slot is linked, then never changed
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<const double*>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the interrupt handler needs lock-free atomics");

using Slot = StopSignalGuard::Slot;

std::atomic<Slot*> gSlots{nullptr};

// The host's handlers, kept while any guard lives. The mutex also serialises simulations on
// different threads that take, publish or withdraw their slots.
struct PreviousHandlers {
    std::mutex mutex;
    int liveGuards = 0;
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction hangup {};

    // Runs when the engine library is unloaded or the process ends. With no guard alive the
    // handler is not installed and nothing walks the list, so the slots go with the library;
    // a host that loads and unloads the engine again and again (a co-simulation master with
    // one unit after another) would otherwise lose them at each unload.
    ~PreviousHandlers() {
        if (liveGuards != 0)
            return;
        Slot* slot = gSlots.exchange(nullptr);
        while (slot != nullptr) {
            Slot* next = slot->next;
            delete slot;
            slot = next;
        }
    }
};

PreviousHandlers& Previous() {
    static PreviousHandlers previous;
    return previous;
}

// Under the mutex.
Slot* TakeSlot() {
    for (Slot* slot = gSlots.load(); slot != nullptr; slot = slot->next)
        if (!slot->taken.load()) {
            slot->taken.store(true);
            return slot;
        }
    Slot* slot = new Slot();
    slot->taken.store(true);
    slot->next = gSlots.load();
    gSlots.store(slot);
    return slot;
}

void ClearSlot(Slot& slot) {
    slot.published.store(false);
    slot.armed.store(false);
    slot.time.store(nullptr);
    slot.states.store(nullptr);
    slot.count.store(0);
    slot.toConsole.store(false);
    slot.file[0] = '\0';
    slot.tempPrefix[0] = '\0';
    slot.logPath[0] = '\0';
}

void CopyPath(char* to, size_t size, const std::string& path) {
    std::memset(to, 0, size);
    if (path.size() < size)
        std::memcpy(to, path.c_str(), path.size());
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

// "Simulation is stopped by signal SIGINT at time 12.5 s." (or "Simulation set-up is stopped
// by signal SIGTERM." while the run is set up), as a warning on the console and in the log.
void SayStopped(int signal, const Slot& slot, const double* time) {
    SignalText message;
    message.Add(CPrintDuringExec::Prefix(LogLevel::kWarning));
    message.Add(time != nullptr ? "Simulation is stopped by signal "
                                : "Simulation set-up is stopped by signal ");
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
    if (slot.toConsole.load())
        WriteText(STDOUT_FILENO, message);
    if (slot.logPath[0] != '\0') {
        const int fd = ::open(slot.logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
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
    slot_ = TakeSlot();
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
    PreviousHandlers& previous = Previous();
    std::lock_guard<std::mutex> lock(previous.mutex);
    ClearSlot(*slot_);
    slot_->taken.store(false);
    if (--previous.liveGuards > 0)
        return;
    sigaction(SIGINT, &previous.interrupt, nullptr);
    sigaction(SIGTERM, &previous.terminate, nullptr);
    sigaction(SIGHUP, &previous.hangup, nullptr);
}

void StopSignalGuard::Publish(const FinalStateTarget& target, const double* time,
                              const double* states, uint32_t count,
                              const CPrintDuringExec* logger) {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    Slot& slot = *slot_;
    ClearSlot(slot);
    const bool fits = !target.file.empty() && target.file.size() <= kMaxPath &&
                      target.tempPrefix.size() < sizeof slot.tempPrefix;
    if (fits) {
        CopyPath(slot.file, sizeof slot.file, target.file);
        CopyPath(slot.tempPrefix, sizeof slot.tempPrefix, target.tempPrefix);
    }
    slot.time.store(time);
    slot.states.store(states);
    slot.count.store(count);
    if (logger != nullptr) {
        // Absolute: the process may change its working folder later (a co-simulation unit).
        const std::string log = ShownPath(logger->LogFileName());
        if (logger->logLevel >= LogLevel::kWarning && logger->logFile.is_open())
            CopyPath(slot.logPath, sizeof slot.logPath, log);
        slot.toConsole.store(logger->printLevel >= LogLevel::kWarning);
    }
    slot.armed.store(fits && time != nullptr);
    slot.published.store(true);
}

void StopSignalGuard::MoveStates(const double* states) {
    slot_->states.store(states);
}

void StopSignalGuard::Disarm() {
    slot_->armed.store(false);
}

void StopSignalGuard::Withdraw() {
    std::lock_guard<std::mutex> lock(Previous().mutex);
    ClearSlot(*slot_);
}

// Runs in signal context: only lock-free atomics, the prepared buffers and
// async-signal-safe calls. Every run's final states first, then every run's word.
void StopSignalGuard::OnSignal(int signal) {
    for (Slot* slot = gSlots.load(); slot != nullptr; slot = slot->next) {
        if (!slot->published.load() || !slot->armed.load() || slot->file[0] == '\0')
            continue;
        const double* time = slot->time.load();
        const double* states = slot->states.load();
        const uint32_t count = slot->count.load();
        if (time != nullptr && (states != nullptr || count == 0))
            WriteStateFile(slot->file, slot->tempPrefix, time, states, count);
    }
    for (Slot* slot = gSlots.load(); slot != nullptr; slot = slot->next)
        if (slot->published.load())
            SayStopped(signal, *slot, slot->time.load());
    _exit(-3);
}
