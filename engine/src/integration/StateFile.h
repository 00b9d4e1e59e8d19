#pragma once

#include <cstdint>
#include <string>

// Initial- and final-state files: the time, then the n states in state-vector order, as
// native-endian IEEE-754 doubles with nothing before or after, so a valid file is exactly
// 8*n + 8 bytes and fits only a model with the same states in the same order.

uint64_t StateFileSize(uint32_t n);

enum class StateFileStatus { Ok, CannotOpen, NotRegular, WrongSize };

// Reads time and n states. On WrongSize nothing is read and size holds the file's size; a
// folder or a device is NotRegular.
StateFileStatus ReadStateFile(const std::string& path, uint32_t n, double& time, double* states,
                              uint64_t& size);

// The name a state file is first written under before it is renamed into place, so a failed
// write never leaves a truncated file where a good one was: path + ".tmp" for a regular
// file or a new one, "" for a target that is neither (a device), which is written in place
// rather than replaced.
std::string StateFileTempPath(const std::string& path);

class CPrintDuringExec;

// Checks at set-up, without touching a file that is already there, that the final states
// can be written to path: "" when they can, else what stands in the way. The run's model,
// results and log file (those the logger knows) stand in the way too.
std::string CheckFinalStatePath(const std::string& path, const CPrintDuringExec* logger);

// Writes *time and n states to tempPath and renames it to path, or straight into path when
// tempPath is empty. Uses only async-signal-safe calls (open, write, close, rename,
// unlink), so the interrupt handler can call it. 0 when the states were written, else the
// errno of the failure; a regular file at path is then left as it was.
int WriteStateFile(const char* tempPath, const char* path, const double* time, const double* states,
                   uint32_t n);

// "The final states could not be written to ..." with the system's reason for errno.
std::string FinalStatesWriteError(const std::string& path, int error);

// The wrong-size error for the initial-state file named by the setting key of the
// integrator kind.
std::string WrongStateFileSizeText(const std::string& key, const std::string& kind,
                                   const std::string& path, uint32_t n, uint64_t size);
