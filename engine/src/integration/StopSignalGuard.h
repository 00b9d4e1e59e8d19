#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CPrintDuringExec;

// While any guard lives, SIGINT, SIGTERM and SIGHUP end the process with exit code -3 after
// writing the final-state file of the run published last (if it names one) and saying, as a
// warning on the console and in the log, which signal stopped the run at which time. The
// handlers that were installed before the first live guard are restored when the last one
// is destroyed.
//
// Each integrator holds one for as long as it lives; the handler runs in signal context, so
// what it needs (paths, the time and states it writes) is prepared beforehand by Publish.
class StopSignalGuard {
public:
    // Longest final-state path the handler can hold.
    static constexpr size_t kMaxPath = 1023;

    StopSignalGuard();
    ~StopSignalGuard();
    StopSignalGuard(const StopSignalGuard&) = delete;
    StopSignalGuard& operator=(const StopSignalGuard&) = delete;

    // From now on a signal writes `count` states at *states and the time at *time to
    // finalPath (none when empty or longer than kMaxPath) and says so in the logger's log
    // and on its console as its levels let a warning through. The time and states are
    // borrowed: they must stay valid until Withdraw or the guard's end.
    void Publish(const std::string& finalPath, const double* time, const double* states,
                 uint32_t count, const CPrintDuringExec* logger);
    // The states now live elsewhere (an integrator that swaps its buffers). No lock: it
    // runs every step.
    void MoveStates(const double* states);
    // A signal writes no final states for this run any more (they were written or dropped);
    // it still says that it stopped the run.
    void Disarm();
    // A signal neither writes nor reads anything of this run any more.
    void Withdraw();

    static void OnSignal(int signal);
};
