#pragma once

#include <cstdint>
#include <string>

// Initial- and final-state files: the time, then the n states in state-vector order, as
// native-endian IEEE-754 doubles with nothing before or after, so a valid file is exactly
// 8*n + 8 bytes and fits only a model with the same states in the same order.

uint64_t StateFileSize(uint32_t n);

enum class StateFileStatus { Ok, CannotOpen, WrongSize };

// Reads time and n states. On WrongSize nothing is read and size holds the file's size.
StateFileStatus ReadStateFile(const std::string& path, uint32_t n, double& time, double* states,
                              uint64_t& size);

// The name a state file is first written under before it is renamed into place, so a failed
// write never leaves a truncated file where a good one was.
std::string StateFileTempPath(const std::string& path);

// Writes *time and n states to tempPath and renames it to path. Uses only async-signal-safe
// calls (open, write, close, rename, unlink), so the interrupt handler can call it. False
// when the file could not be written; path is then left as it was.
bool WriteStateFile(const char* tempPath, const char* path, const double* time,
                    const double* states, uint32_t n);

// The wrong-size error for the initial-state file named by the setting key of the
// integrator kind.
std::string WrongStateFileSizeText(const std::string& key, const std::string& kind,
                                   const std::string& path, uint32_t n, uint64_t size);
