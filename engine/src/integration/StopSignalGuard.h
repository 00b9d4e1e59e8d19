#pragma once

#include "StateFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPrintDuringExec;

// While any guard lives, SIGINT, SIGTERM and SIGHUP end the process with exit code -3 after
// every live guard's run has written its final-state file (if it names one) and said, as a
// warning on its console and in its log, which signal stopped it at which time; a guard of a
// run that is still being set up (no time published) says that the signal stopped the
// set-up. The handlers that were installed before the first live guard are restored when the
// last one is destroyed.
//
// Each integrator holds one for as long as it lives, and the simulation one while it is set
// up; the handler runs in signal context, so what it needs (paths, the time and states it
// writes) is prepared beforehand by Publish, in a slot of a process-wide list that the guard
// holds until it is destroyed.
class StopSignalGuard {
public:
    // Longest final-state path the handler can hold.
    static constexpr size_t kMaxPath = kMaxFinalStatePath;

    StopSignalGuard();
    ~StopSignalGuard();
    StopSignalGuard(const StopSignalGuard&) = delete;
    StopSignalGuard& operator=(const StopSignalGuard&) = delete;

    // From now on a signal writes `count` states at *states and the time at *time to the
    // target (none when its file is empty or longer than kMaxPath) and says so in the
    // logger's log and on its console as its levels let a warning through. time null: the
    // run is being set up, and a signal only says that it stopped the set-up. The time and
    // states are borrowed: they must stay valid until Withdraw or the guard's end.
    void Publish(const FinalStateTarget& target, const double* time, const double* states,
                 uint32_t count, const CPrintDuringExec* logger);
    // The states now live elsewhere (an integrator that swaps its buffers). No lock: it
    // runs every step.
    void MoveStates(const double* states);
    // A signal writes no final states for this run any more (they were written or dropped);
    // it still says that it stopped the run.
    void Disarm();
    // A signal neither writes nor says anything for this run any more.
    void Withdraw();

    static void OnSignal(int signal);

    // A guard's entry in the process-wide list that the handler reads.
    struct Slot;

private:
    Slot* slot_ = nullptr; // taken for the guard's life
};
