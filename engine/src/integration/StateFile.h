#pragma once

#include "CIntegratorError.h"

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

// Checks at set-up, without touching a file that is already there, that the final states can
// be written to path, and raises through the logger (as CExceptions without one) what stands
// in the way. The run's model, results and log file (those the logger knows) stand in the
// way too.
void RequireFinalStatePath(const std::string& path, CPrintDuringExec* logger);

// The name a state file is first written under before it is renamed into place, so a failed
// write never leaves a truncated file where a good one was: path + ".tmp" for a regular
// file or a new one, "" for a target that is neither (a device), which is written in place
// rather than replaced.
std::string StateFileTempPath(const std::string& path);

// Writes *time and n states to tempPath and renames it to path, or straight into path when
// tempPath is empty. Uses only async-signal-safe calls (open, write, close, rename,
// unlink), so the interrupt handler can call it. 0 when the states were written, else the
// errno of the failure; a regular file at path is then left as it was.
int WriteStateFile(const char* tempPath, const char* path, const double* time, const double* states,
                   uint32_t n);

// Writes the final states to path through its temporary name: "" when they were written,
// else "The final states could not be written to ..." with the system's reason.
std::string WriteFinalStateFile(const std::string& path, const double* time, const double* states,
                                uint32_t n);
