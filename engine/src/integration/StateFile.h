#pragma once

#include "CIntegratorError.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPrintDuringExec;

// Initial- and final-state files of both integrators: the time, then the n states in
// state-vector order, as native-endian IEEE-754 doubles with nothing before or after, so a
// valid file is exactly 8*n + 8 bytes and fits only a model with the same states in the same
// order.

// How an integrator's initial-state setting reads and what its messages call it: the
// classic integrator's "InitialStatesFile" and the SUNDIALS integrator's
// "initial_states_file" grew apart in these points, and their users' files and scripts rely
// on each.
struct InitialStatesSetting {
    const char* key;                   // in the wrong-size text
    const char* startTimeKey;          // in the text about the start time after the file name
    const char* kind;                  // the integrator's element under <INTEGRATION>
    IntegratorErrorCode openErrorCode; // whose text opens the could-not-open texts
    bool searchInputDir;               // a name not found is looked for in TRIVO_INPUT_DIR
    bool compactStartTime;             // blanks inside the start time are dropped, as in TOUTPUT
};

// Reads the file that value names, "path" or "path,start time", into time and the n states;
// a start time after the comma replaces the file's. A file that cannot be opened, is no
// regular file or has the wrong size, and a start time that is no finite number, raise
// their errors through the logger (as CExceptions without one): a run never starts from
// undefined states.
void ReadInitialStateFile(const std::string& value, const InitialStatesSetting& setting, uint32_t n,
                          double& time, double* states, CPrintDuringExec* logger);

// Where the classic integrator keeps its final states: in TRIVO_INPUT_DIR when it is set and
// not empty, else under the name as given.
std::string FinalStateFilePath(const std::string& name);

// Longest final-state path, links resolved, that the stop-signal handler can hold.
constexpr size_t kMaxFinalStatePath = 1023;

// Where the final states are written: the file that the path resolves to (symbolic links
// followed, so that a link stays a link and its target gets the states), and the start of
// the names of the temporary files beside it, which are created new (O_EXCL) with the
// process id and a count appended, so that no file that exists is ever taken for one.
struct FinalStateTarget {
    std::string file;
    std::string tempPrefix;
};

// The final-state target of path; nothing is checked.
FinalStateTarget ResolveFinalStateTarget(const std::string& path);

// Checks at set-up that the final states can be written to path and returns where; raises
// through the logger (as CExceptions without one) what stands in the way, naming the path: the
// run's model, results or log file (those the logger knows), a folder, a named pipe or other
// file that is neither a regular file nor a device, a read-only file (no write permission for
// anyone: a file made read-only is not replaced, also not by a user who may write it), a
// missing or unwritable folder, a path too long for the stop-signal handler. It touches no
// file but a temporary of its own, which it removes.
FinalStateTarget RequireFinalStatePath(const std::string& path, CPrintDuringExec* logger);

// Writes *time and n states to file, n may be 0. A regular file with a single link, or a new
// one, is written whole to a new temporary (tempPrefix + a unique ending) that then replaces
// it by rename, with the old file's permissions: a failed write never leaves a truncated file
// where a good one was, and removes only the temporary it created. A device, or a file with
// several hard links, is written in place. Uses only async-signal-safe calls, so the stop
// handler can call it. 0 when the states were written, else the errno of the failure.
int WriteStateFile(const char* file, const char* tempPrefix, const double* time,
                   const double* states, uint32_t n);

// Writes the final states to the target: "" when they were written, else "The final states
// could not be written to ..." with the system's reason.
std::string WriteFinalStateFile(const FinalStateTarget& target, const double* time,
                                const double* states, uint32_t n);
