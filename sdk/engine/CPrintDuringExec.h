#pragma once

#include "LogLevel.h"
#include "RunFiles.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// The engine's logger. Model libraries find the live object through the shared resource
// "CPrintDuringExec" and run their own compiled copy of this class on it, so the fields
// keep one order and one type in every deliverable.
//
// Level L (LogLevel) reaches the console when printLevel >= L and the log file when
// logLevel >= L.
class CPrintDuringExec {
public:
    // A results-file name claims the file at once: it is created when missing and locked
    // against other writers, but keeps its contents until OpenResultsFile. The log file is
    // locked the same way. A model file name, when the model is read from a file, is noted
    // with the other two as a file that nothing else the run writes may be (RunFileRole);
    // the log and the results file must not be it or each other either.
    CPrintDuringExec(int32_t logLevel, int32_t printLevel, const std::string& logFileName,
                     const char* resultsFileName, const std::string& modelFileName = "");
    ~CPrintDuringExec();
    CPrintDuringExec(const CPrintDuringExec&) = delete;
    CPrintDuringExec& operator=(const CPrintDuringExec&) = delete;

    void Print(const std::string& message, int level, bool withPrefix = true);
    void Print(const char* message, int level, bool withPrefix = true);
    // Prints message as an error and throws it as CLoggedError.
    [[noreturn]] void LogAndThrow(const std::string& message);
    [[noreturn]] void LogAndThrow(const char* message);
    // Prints message as information and throws it as CEndRequest: an end that was asked for
    // (the ESC key, a closed window, an exit block), which is no error.
    [[noreturn]] void LogInfoAndThrow(const char* message);
    void PrintVector(const std::string& label, const std::vector<double>& values, int level,
                     bool withPrefix = true);
    // Raw text without prefix or wrapping, followed by lineEnds line ends. Returns false
    // when the results file was to be written and its stream has failed.
    bool WriteResults(const char* text, uint16_t lineEnds, bool toConsole, bool toResultsFile);
    // Truncates the claimed results file and opens it for the rows: the simulation calls
    // this once the model is built, so a failed build leaves an old file as it was.
    void OpenResultsFile();
    // Closes the results file; false when a write or the close failed.
    bool CloseResultsFile();
    void PrintStartBanner();
    void PrintEndBanner(bool success);

    // The role ("the results file") of the run's model, results or log file that path
    // names; "" when it names none of them.
    std::string RunFileRole(const std::string& path) const;
    // Notes an object's output file (or series of files, RunFiles::ClaimSeries) for owner,
    // unless it is a file of the run or another object's output, which the result names.
    // Objects claim their files while the model is set up, on the engine's thread.
    RunFiles::Clash ClaimObjectOutput(const std::string& path, const std::string& owner) {
        return runFiles_.Claim(path, owner);
    }
    RunFiles::Clash ClaimObjectSeries(const std::string& prefix, const std::string& suffix,
                                      const std::string& owner) {
        return runFiles_.ClaimSeries(prefix, suffix, owner);
    }
    // Prints the message of error as an error unless error is a CLoggedError, which its
    // raiser has printed: an error is not logged twice.
    void LogOnce(const std::exception& error);
    // The log file's name as it was given.
    const std::string& LogFileName() const { return logFileName_; }
    // A host that keeps a line of its own open on the terminal (a progress line rewritten
    // in place) has it ended before each of the logger's console texts: close(data) runs
    // under the logger's lock, first, and must not log. Null removes it.
    void SetConsoleLineCloser(void (*close)(void* data), void* data);

    // The 13-character prefix of a level; 13 blanks for a level outside 0..4.
    static const char* Prefix(int level);

    int32_t printLevel;
    int32_t logLevel;
    bool hasResultsFile;
    std::ofstream logFile;
    std::ofstream resultsFile;
    int64_t startWallTime = 0; // calendar time [s]
    int32_t startClock = 0;    // processor time [ms]
    bool started = false;

private:
    void WriteLocked(const std::string& text, int level);
    // Before console text, with mutex_ held: lets the host end its open line.
    void EndHostLine();
    // Opens the log file for this run; false, with the file left alone, when another run
    // holds it.
    bool ClaimLogFile();
    void ReleaseLogFile();
    void ClaimResultsFile();
    // Refuses a file of the run (what: "The log file") that is one of those noted before.
    void RefuseClash(const std::string& what, const std::string& name);
    // Drops the claim; a file the claim created and no row was meant for goes again.
    void ReleaseResultsFile();

    // Serialises writers: model code may log from thread-pool tasks.
    std::mutex mutex_;
    std::string logFileName_;
    std::string resultsFileName_;
    int resultsLock_ = -1;        // descriptor holding the exclusive lock on the results file
    int logLock_ = -1;            // the same for the log file
    bool createdResults_ = false; // the claim created the file
    bool resultsOpened_ = false;  // OpenResultsFile truncated it for this run
    bool logWriteFailed_ = false; // the one console warning about the log was given
    RunFiles runFiles_;
    void (*lineCloser_)(void*) = nullptr; // guarded by mutex_, as is its data
    void* lineCloserData_ = nullptr;
};

// Processor time of the process in milliseconds.
int32_t ProcessorMilliseconds();
// A file name as the process resolves it, for messages: an absolute name as given, a
// relative one after the working directory.
std::string ShownPath(const std::string& name);
std::string GetVersionString();
