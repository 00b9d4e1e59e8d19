/*
 * Writes the run's messages to console and log, and its result rows to the results file, while
 * keeping other runs off both files. The constructor checks the names for clashes, claims the
 * files with locks and gives the locks back if it fails. Messages pass from Print to WriteLocked,
 * where one mutex covers both outputs; result rows take the same mutex but skip the level test.
 * OpenResultsFile must come before rows can reach the file, and each lock is released after its
 * stream is closed.
 */
#include "CPrintDuringExec.h"

#include "CExceptions.h"
#include "StringUtils.h"
#include "Version.h"
#include "WorkingDirectory.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The libraries read the first fields of the live logger in place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CPrintDuringExec, printLevel) == 0, "logger layout is shared");
static_assert(offsetof(CPrintDuringExec, logLevel) == 4, "logger layout is shared");
static_assert(offsetof(CPrintDuringExec, hasResultsFile) == 8, "logger layout is shared");
// The bool at offset 8 is followed by padding up to the stream's 8-byte boundary at 16. A field
// inserted ahead of these would shift what the libraries read.
static_assert(offsetof(CPrintDuringExec, logFile) == 16, "logger layout is shared");
#pragma GCC diagnostic pop

namespace {

// Indexed by level from 0 to 4. Each entry is 13 characters long, the same number that WriteLocked
// passes to WrapText, so a new prefix must keep that length.
const char* const kPrefixes[] = {"FATAL ERROR! ", "ERROR!       ", "Warning!     ",
                                 "Info:        ", "Debug:       "};
const char* const kNoPrefix = "             ";

const char* const kBannerArt[] = {
    " _  __                           ",
    "| |/ / ___  _ __ __   __ ___     ",
    "| ' / / _ \\| '__|\\ \\ / // _ \\    ",
    "|_|\\_\\\\___/|_|    \\_/  \\___/     ",
};

std::string Formatted(const char* format, int a, int b, int c, int d) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

} // namespace

int32_t ProcessorMilliseconds() {
    // Multiplying before dividing keeps the milliseconds: 2,500,000 ticks at 1,000,000 per second
    // give 2500, not 2000.
    return static_cast<int32_t>(static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC);
}

std::string ShownPath(const std::string& name) {
    // The empty test comes first, so an empty name is shown as the working directory with a slash
    // after it.
    return !name.empty() && name[0] == '/' ? name : CurrentDirectory() + "/" + name;
}

std::string GetVersionString() {
    return std::string(KORVO_VERSION_NUMBER) + "-" + KORVO_COMMIT_ID + "-dirty";
}

const char* CPrintDuringExec::Prefix(int level) {
    return level >= LogLevel::kFatal && level <= LogLevel::kDebug ? kPrefixes[level] : kNoPrefix;
}

CPrintDuringExec::CPrintDuringExec(int32_t logLevel_, int32_t printLevel_,
                                   const std::string& logFileName, const char* resultsFileName,
                                   const std::string& modelFileName)
    : printLevel(printLevel_), logLevel(logLevel_), hasResultsFile(resultsFileName != nullptr),
      logFileName_(logFileName) {
    // A null name means no results file. An empty one still counts as a request and is refused
    // later by ClaimResultsFile.
    if (resultsFileName != nullptr)
        resultsFileName_ = resultsFileName;
    // Every clash is refused before either file is opened, which would truncate it.
    if (!modelFileName.empty())
        runFiles_.Protect(modelFileName, "the model file");
    if (logLevel != 0) {
        // The log name is noted before the results name is tested, so giving both the same name is
        // refused with the role "the log file". Nothing is claimed yet, so a throw here needs no
        // clean-up.
        RefuseClash("The log file", logFileName);
        runFiles_.Protect(logFileName, "the log file");
    }
    if (hasResultsFile)
        RefuseClash("The results file", resultsFileName_);
    bool logBusy = false;
    if (logLevel != 0) {
        logBusy = !ClaimLogFile();
        runFiles_.Protect(logFileName, "the log file"); // it exists now
    }
    // A constructor that throws does not get its destructor run, so the locks held so far must be
    // released by hand before the error goes on.
    try {
        if (hasResultsFile) {
            ClaimResultsFile();
            runFiles_.Protect(resultsFileName_, "the results file");
        }
        // Told only now, so that two runs that share both files hear of the results file.
        if (logBusy)
            LogAndThrow("The log file " + ShownPath(logFileName) +
                        " is being written by another simulation; one log file takes one run at "
                        "a time.");
    } catch (...) {
        ReleaseResultsFile();
        ReleaseLogFile();
        throw;
    }
}

CPrintDuringExec::~CPrintDuringExec() {
    if (logLevel != 0 && logFile.is_open())
        logFile.close();
    if (hasResultsFile && resultsFile.is_open())
        resultsFile.close();
    // The streams are closed first, so buffered text is written out while the locks still keep
    // other runs away.
    ReleaseResultsFile();
    ReleaseLogFile();
}

namespace {

std::string ResultsCreationError(const std::string& name) {
    return "The results file could not be created. Check that the directory " + ShownPath(name) +
           " exists! Verify that the file is not open in another program such as Excel.";
}

} // namespace

void CPrintDuringExec::RefuseClash(const std::string& what, const std::string& name) {
    // An empty role means the name is free. During construction the log stream is not open yet, so
    // this refusal can reach the console but not the log.
    const std::string role = runFiles_.RoleOf(name);
    if (!role.empty())
        LogAndThrow(what + " " + ShownPath(name) + " is " + role +
                    " of this run; a run writes over none of its model, results and log files.");
}

// A second run that truncated the log of a running one would leave it writing at its old
// offset, behind a run of zero bytes. The lock is taken before the file is truncated; a
// device or a pipe is shared by any number of runs without harm and is not locked.
bool CPrintDuringExec::ClaimLogFile() {
    const int fd = OpenForWritingNow(logFileName_, O_CREAT);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        LogAndThrow("The logfile could not be created. Check that the directory " +
                    ShownPath(logFileName_) + " exists! " + WriteOpenProblem(logFileName_, error));
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            // A busy log is reported by return value instead of a throw, which lets the
            // constructor try the results file first.
            return false;
        }
        logLock_ = fd;
    } else {
        ::close(fd);
    }
    // The stream opens the file a second time by name. The lock belongs to the first descriptor,
    // which therefore stays open in logLock_ as long as the log is in use.
    logFile.open(logFileName_, std::ios::out | std::ios::trunc);
    if (!logFile.is_open()) {
        // The constructor calls this function outside its try block, so the lock has to be dropped
        // here before the throw.
        ReleaseLogFile();
        LogAndThrow("The logfile could not be created. Check that the directory " +
                    ShownPath(logFileName_) + " exists!");
    }
    return true;
}

void CPrintDuringExec::ReleaseLogFile() {
    if (logLock_ < 0)
        return;
    ::close(logLock_);
    logLock_ = -1;
}

// Two runs writing one results file would splice their rows: the lock (advisory, held by
// this descriptor until the file is closed) lets only one of them have it.
void CPrintDuringExec::ClaimResultsFile() {
    const std::string& name = resultsFileName_;
    if (name.empty())
        LogAndThrow(ResultsCreationError(name));
    // O_EXCL makes the first attempt succeed only for a new file, which is how createdResults_
    // learns who made it. If the file exists, a second attempt opens it without creating anything.
    int fd = OpenForWritingNow(name, O_CREAT | O_EXCL);
    createdResults_ = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = OpenForWritingNow(name, 0);
    if (fd < 0) {
        const int error = errno;
        LogAndThrow(ResultsCreationError(name) + " " + WriteOpenProblem(name, error));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // resultsLock_ is still -1 at this point, so the constructor's clean-up returns early and
        // does not delete the file that the other run is using.
        LogAndThrow("The results file " + ShownPath(name) +
                    " is being written by another simulation; one results file takes one run "
                    "at a time.");
    }
    resultsLock_ = fd;
}

void CPrintDuringExec::ReleaseResultsFile() {
    if (resultsLock_ < 0)
        return;
    // A file that this claim created and that was not opened for rows is removed, while one that
    // existed before is kept. The unlink comes before the close, so the lock is still held when
    // the name disappears.
    if (createdResults_ && !resultsOpened_)
        ::unlink(resultsFileName_.c_str());
    ::close(resultsLock_);
    resultsLock_ = -1;
}

void CPrintDuringExec::OpenResultsFile() {
    // A repeated call returns here, so rows already written are not truncated.
    if (!hasResultsFile || resultsFile.is_open())
        return;
    struct stat info {};
    // The regular-file test keeps ftruncate away from devices and pipes, where it would fail. The
    // tests run left to right, so the file is cut only when a lock is held and its type is known.
    if (resultsLock_ >= 0 && ::fstat(resultsLock_, &info) == 0 && S_ISREG(info.st_mode) &&
        ::ftruncate(resultsLock_, 0) != 0)
        LogAndThrow(ResultsCreationError(resultsFileName_) + " (" + std::strerror(errno) + ")");
    resultsFile.open(resultsFileName_, std::ios::out | std::ios::trunc);
    if (!resultsFile.is_open())
        LogAndThrow(ResultsCreationError(resultsFileName_));
    // From here on ReleaseResultsFile keeps the file, even if no row follows.
    resultsOpened_ = true;
}

void CPrintDuringExec::WriteLocked(const std::string& text, int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (logLevel >= level && logFile.is_open()) {
        logFile << WrapText(text, 100, 13, false);
        // Flushing each message hands it to the system before the run goes on, and lets the test
        // below see a failed write at once.
        logFile.flush();
        // A full disk must not make the log fall silent unnoticed: say so once.
        if (!logFile.good() && !logWriteFailed_) {
            logWriteFailed_ = true;
            // Writes to the console directly, because Print would lock mutex_ again on the same
            // thread and hang.
            if (printLevel >= LogLevel::kWarning)
                std::cout << WrapText(std::string(Prefix(LogLevel::kWarning)) +
                                          "Writing the log file " + ShownPath(logFileName_) +
                                          " failed; later messages reach the console only.",
                                      80, 13, false);
        }
    }
    if (printLevel >= level) {
        EndHostLine();
        std::cout << WrapText(text, 80, 13, false);
        std::cout.flush();
    }
}

void CPrintDuringExec::EndHostLine() {
    // The callback runs with mutex_ held, so a closer that calls Print would deadlock.
    if (lineCloser_ != nullptr)
        lineCloser_(lineCloserData_);
}

void CPrintDuringExec::SetConsoleLineCloser(void (*close)(void* data), void* data) {
    // Since the closer runs under this same lock, it is not running when this call returns, and a
    // host that passed null may then free its data.
    std::lock_guard<std::mutex> lock(mutex_);
    lineCloser_ = close;
    lineCloserData_ = data;
}

void CPrintDuringExec::Print(const std::string& message, int level, bool withPrefix) {
    // Saves building the text when neither output wants it. With logLevel 2 and printLevel 1, a
    // level 2 message passes and goes to the log alone.
    if (logLevel < level && printLevel < level)
        return;
    WriteLocked((withPrefix ? Prefix(level) : kNoPrefix) + message, level);
}

std::string CPrintDuringExec::RunFileRole(const std::string& path) const {
    return runFiles_.RoleOf(path);
}

void CPrintDuringExec::LogOnce(const std::exception& error) {
    if (KindOf(error) != ErrorKind::kLogged)
        Print(error.what(), LogLevel::kError);
}

void CPrintDuringExec::Print(const char* message, int level, bool withPrefix) {
    Print(std::string(message != nullptr ? message : ""), level, withPrefix);
}

void CPrintDuringExec::LogAndThrow(const std::string& message) {
    // Printed first, then thrown as the kind of error that LogOnce skips, so a handler further up
    // can pass it to LogOnce without printing it twice.
    Print(message, LogLevel::kError, true);
    throw CLoggedError(message);
}

void CPrintDuringExec::LogAndThrow(const char* message) {
    LogAndThrow(std::string(message != nullptr ? message : ""));
}

void CPrintDuringExec::LogInfoAndThrow(const char* message) {
    const std::string text = message != nullptr ? message : "";
    Print(text, LogLevel::kInfo, true);
    throw CEndRequest(text);
}

void CPrintDuringExec::PrintVector(const std::string& label, const std::vector<double>& values,
                                   int level, bool withPrefix) {
    std::string text = label;
    // A single value follows the label without brackets. Two values read "[ a ; b ]", and an empty
    // vector gives just the brackets.
    if (values.size() == 1) {
        text += DoubleToString(values[0], 4);
    } else {
        text += "[ ";
        for (size_t i = 0; i < values.size(); ++i) {
            text += DoubleToString(values[i], 4);
            if (i + 1 < values.size())
                text += " ; ";
        }
        text += " ]";
    }
    Print(text, level, withPrefix);
}

bool CPrintDuringExec::WriteResults(const char* text, uint16_t lineEnds, bool toConsole,
                                    bool toResultsFile) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (toConsole) {
        EndHostLine();
        std::cout << text;
        for (uint16_t i = 0; i < lineEnds; ++i)
            std::cout << std::endl;
    }
    // Rows meant for a file that is absent or not open are dropped, and the call still returns
    // true.
    if (toResultsFile && hasResultsFile && resultsFile.is_open()) {
        resultsFile << text;
        for (uint16_t i = 0; i < lineEnds; ++i)
            resultsFile << std::endl;
        // Each std::endl flushes, so a full disk shows here when lineEnds is above 0. With 0 the
        // text may stay in the buffer and the failure appears in a later call or in
        // CloseResultsFile.
        return resultsFile.good();
    }
    return true;
}

bool CPrintDuringExec::CloseResultsFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!resultsFile.is_open()) {
        // The claim is dropped even if the file was not opened, which also removes an empty file
        // the claim created.
        ReleaseResultsFile();
        return true;
    }
    resultsFile.flush();
    const bool good = resultsFile.good();
    resultsFile.close();
    // Both halves are needed: good covers the writes and the flush, while fail reports a close
    // that went wrong.
    const bool closed = good && !resultsFile.fail();
    ReleaseResultsFile();
    return closed;
}

void CPrintDuringExec::PrintStartBanner() {
    const std::time_t now = std::time(nullptr);
    // Both start times are taken whatever the print level, since PrintEndBanner computes its
    // durations from them.
    startWallTime = static_cast<int64_t>(now);
    startClock = ProcessorMilliseconds();
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
    char started_line[80];
    // The date text is 24 characters long, as in "Thu Jan  1 00:00:00 1970", so the line fits the
    // buffer with room to spare.
    std::snprintf(started_line, sizeof started_line, "Korvo started %.24s    ", when);
    if (printLevel > 0) {
        for (const char* line : kBannerArt)
            Print(line, LogLevel::kWarning, false);
        Print("      v" + GetVersionString(), LogLevel::kWarning, false);
        Print(started_line, LogLevel::kWarning, false);
    }
    started = true;
}

void CPrintDuringExec::PrintEndBanner(bool success) {
    if (printLevel <= 0)
        return;
    Print("*------------------------------------------*", LogLevel::kWarning, false);
    Print(success ? "* Korvo ended successfully.                *"
                  : "* Korvo ended before specified time.       *",
          LogLevel::kWarning, false);
    // Without an earlier PrintStartBanner there is no start time to subtract, so the time lines
    // are left out.
    if (started) {
        // Takes off whole days, then hours, then minutes: 93784 s becomes 1 d, 2 h, 3 min and 4 s.
        auto split = [](long long s, int& d, int& h, int& m, int& sec) {
            d = static_cast<int>(s / 86400);
            h = static_cast<int>((s - 86400LL * d) / 3600);
            m = static_cast<int>((s - 86400LL * d - 3600LL * h) / 60);
            sec = static_cast<int>(s % 60);
        };
        int d, h, m, s;
        const long long wall = static_cast<long long>(
            std::difftime(std::time(nullptr), static_cast<std::time_t>(startWallTime)));
        split(wall, d, h, m, s);
        Print(Formatted("* Time used    : %2dd %2dh %2dm %2ds           *", d, h, m, s),
              LogLevel::kWarning, false);
        // These ticks are milliseconds, not clock() units: 12345 of them show as 12 s in the CPU
        // time line and as 1.23E+04 in the ticks line.
        const long long ticks = static_cast<long long>(ProcessorMilliseconds()) - startClock;
        split(ticks / 1000, d, h, m, s);
        Print(Formatted("* CPU time used: %2dd %2dh %2dm %2ds           *", d, h, m, s),
              LogLevel::kWarning, false);
        Print(FormatDouble("* CPU ticks    :  %2.2E                *", static_cast<double>(ticks)),
              LogLevel::kWarning, false);
    }
    Print("********************************************", LogLevel::kWarning, false);
}
