/*
 * Reads the initial states of a run from a binary file and writes the final ones in the same
 * layout, the time followed by the states as raw doubles. For output, RequireFinalStatePath
 * resolves and probes the path and returns a target, which the writing functions take later. That
 * split matters because WriteStateFile and its helpers may run in a signal handler: whatever needs
 * allocation, such as following links and building names, is done beforehand. An ordinary file is
 * replaced through a temporary beside it; devices and files with several hard links are written in
 * place.
 */
#include "StateFile.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CPrintDuringExec.h"
#include "RunFiles.h"
#include "StringUtils.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The second throw serves a null logger and keeps the noreturn promise, on which the switch in
// ReadInitialStateFile relies to not fall through.
[[noreturn]] void Fail(CPrintDuringExec* logger, const std::string& text) {
    if (logger != nullptr)
        logger->LogAndThrow(text);
    throw CExceptions(text);
}

// One double for the time and one per state: n = 3 gives 32 bytes. Widening n first keeps the
// product from wrapping at 32 bits.
uint64_t StateFileSize(uint32_t n) {
    return 8 * static_cast<uint64_t>(n) + 8;
}

enum class StateFileStatus { Ok, CannotOpen, NotRegular, WrongSize };

// Reads time and n states. On WrongSize nothing is read and size holds the file's size; a
// folder or a device is NotRegular.
StateFileStatus ReadStateFile(const std::string& path, uint32_t n, double& time, double* states,
                              uint64_t& size) {
    // Checked before opening, since opening a FIFO for reading would wait for a writer. When stat
    // itself fails, the open below reports the problem.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return StateFileStatus::NotRegular;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open())
        return StateFileStatus::CannotOpen;
    // The stream was opened at its end, so the position is the file size.
    const std::streamoff end = in.tellg();
    size = end < 0 ? 0 : static_cast<uint64_t>(end);
    if (end < 0 || size != StateFileSize(n))
        return StateFileStatus::WrongSize;
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&time), sizeof time);
    in.read(reinterpret_cast<char*>(states), static_cast<std::streamsize>(8 * uint64_t{n}));
    // A read that comes up short counts as CannotOpen; time and states may be partly overwritten
    // by then.
    return in ? StateFileStatus::Ok : StateFileStatus::CannotOpen;
}

// An empty variable counts as unset; dir is then left as it was.
bool InputDir(std::string& dir) {
    const char* value = std::getenv("TRIVO_INPUT_DIR");
    if (value == nullptr || *value == '\0')
        return false;
    dir = value;
    return true;
}

// An absolute name replaces dir altogether, as path's operator/ defines it.
std::string JoinPath(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

// An initial-state file is looked for under its own name first, then in TRIVO_INPUT_DIR.
std::string InitialStateFilePath(const std::string& name) {
    std::string dir;
    // When the name exists nowhere, the joined path is returned, so the error message shows the
    // one in the input folder.
    if (InputDir(dir) && !std::filesystem::exists(name))
        return JoinPath(dir, name);
    return name;
}

} // namespace

// The value is a file name, optionally followed by a comma and a start time that overrides the one
// in the file: "a.bin,2.5" takes the states from a.bin and sets time to 2.5. Every failure ends in
// Fail, and states must have room for n values.
void ReadInitialStateFile(const std::string& value, const InitialStatesSetting& setting, uint32_t n,
                          double& time, double* states, CPrintDuringExec* logger) {
    const auto pieces = SplitString(value, ",", true);
    std::string path = pieces.empty() ? std::string() : pieces[0];
    if (setting.searchInputDir)
        path = InitialStateFilePath(path);
    uint64_t size = 0;
    switch (ReadStateFile(path, n, time, states, size)) {
    case StateFileStatus::CannotOpen:
        Fail(logger, CIntegratorErrorText(setting.openErrorCode) + " The initial-states file \"" +
                         ShownPath(path) + "\" could not be opened.");
    case StateFileStatus::NotRegular:
        Fail(logger, CIntegratorErrorText(setting.openErrorCode) + " The initial-states file \"" +
                         ShownPath(path) + "\" is not a regular file.");
    case StateFileStatus::WrongSize:
        Fail(logger, "Wrong file size for \"" + std::string(setting.key) +
                         "\" file in <INTEGRATION><" + setting.kind +
                         "> in input file. Expected: " + std::to_string(StateFileSize(n)) +
                         " got " + std::to_string(size) +
                         " number of double values in file (should be time+all states): " +
                         std::to_string(size / 8) + " (file \"" + path + "\")");
    case StateFileStatus::Ok:
        break;
    }
    // Tested before the override, so a file with a non-finite time is refused even if the value
    // names a start time.
    if (!std::isfinite(time))
        Fail(logger, "The initial-states file \"" + path + "\" holds the start time " +
                         FormatDouble("%g", time) + "; a start time must be a finite number.");
    if (pieces.size() > 1 &&
        !ReadWholeNumber(setting.compactStartTime ? RemoveWhitespace(pieces[1]) : pieces[1], time))
        Fail(logger, "The start time '" + MessageExcerpt(pieces[1]) + "' after the file name in " +
                         setting.startTimeKey + " is not a finite number.");
}

// Unlike for an initial-state file, an existing file of that name is not preferred: once the
// folder is set, a relative name goes there.
std::string FinalStateFilePath(const std::string& name) {
    std::string dir;
    return InputDir(dir) ? JoinPath(dir, name) : name;
}

namespace {

// Follows symbolic links of the last component of path, a relative link from the link's
// folder; a dangling link gives the file it would create. Gives up after 40 links (a loop),
// where the write then fails with ELOOP.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        // Some file systems report a link size of 0, hence the fallback of 255. readlink adds no
        // terminator, so the string is built from the returned length.
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0)
            return path;
        const std::string next(target.data(), static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        // A relative target replaces the last component: /a/link pointing to b.bin gives /a/b.bin.
        path =
            next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return path;
}

// "x" gives ".", "/x" gives "/" and "a/x" gives "a".
std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Signal context from here on: no allocation, only async-signal-safe calls.

size_t CopyText(char* to, size_t at, size_t size, const char* text) {
    // Needs at < size. Text that does not fit is cut silently, with one byte kept for the
    // terminator; the returned index is that of the terminator, so calls can be chained.
    while (*text != '\0' && at + 1 < size)
        to[at++] = *text++;
    to[at] = '\0';
    return at;
}

size_t CopyNumber(char* to, size_t at, size_t size, unsigned long value) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied backwards: 407 is stored as 7, 0, 4. The
    // do-while makes 0 yield one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && at + 1 < size)
        to[at++] = digits[--n];
    to[at] = '\0';
    return at;
}

// Shared by all writes of the process and atomic, so two writes that overlap, on threads or
// through a signal, get different names.
std::atomic<unsigned long> gTemporaryCount{0};

// Creates a temporary file that did not exist before: tempPrefix, the process id and a count.
// Its name goes to name; -1 and errno when none could be created.
int CreateTemporary(const char* tempPrefix, char* name, size_t size, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        size_t at = CopyText(name, 0, size, tempPrefix);
        at = CopyNumber(name, at, size, static_cast<unsigned long>(::getpid()));
        at = CopyText(name, at, size, ".");
        CopyNumber(name, at, size, gTemporaryCount.fetch_add(1));
        // O_EXCL makes an existing name, even a symbolic link, fail with EEXIST. Only that error
        // is worth another attempt, with the next count; any other is returned at once.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from where it stopped.
    while (bytes > 0) {
        const ssize_t written = ::write(fd, p, bytes);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

// 0 or the errno of the first failure.
int WriteStates(int fd, const double* time, const double* states, uint32_t n) {
    if (!WriteAll(fd, time, sizeof(double)) || (n > 0 && !WriteAll(fd, states, sizeof(double) * n)))
        return errno;
    return 0;
}

// Room beyond the path for "." and ".korvo-" (8), two numbers of up to 20 digits, the dot between
// them and the terminator: 50 of the 64 bytes.
constexpr size_t kTemporaryName = kMaxFinalStatePath + 64;

} // namespace

// out/run.bin gets the prefix out/.run.bin.korvo-. The temporary must share the file's folder
// because rename cannot cross file systems, and links are followed so that the rename replaces the
// file and not the link.
FinalStateTarget ResolveFinalStateTarget(const std::string& path) {
    FinalStateTarget target;
    target.file = FollowLinks(path);
    const size_t slash = target.file.rfind('/');
    const std::string base =
        slash == std::string::npos ? target.file : target.file.substr(slash + 1);
    target.tempPrefix =
        (slash == std::string::npos ? std::string() : target.file.substr(0, slash + 1)) + "." +
        base + ".korvo-";
    return target;
}

// Returns 0 or an errno value. The caller's errno is restored on each way out, because a signal
// handler must not disturb the code it interrupted.
int WriteStateFile(const char* file, const char* tempPrefix, const double* time,
                   const double* states, uint32_t n) {
    const int savedErrno = errno;
    struct stat info {};
    const bool exists = ::stat(file, &info) == 0;
    int failure = 0;
    if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
        // In place: a device cannot be replaced, and a replaced file would leave its other
        // names with the old states.
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            failure = errno;
        } else {
            failure = WriteStates(fd, time, states, n);
            // The file was opened without truncation, so a longer old content would leave a tail:
            // with n = 3 it is cut to 32 bytes. Devices have no length to cut.
            if (failure == 0 && S_ISREG(info.st_mode) &&
                ::ftruncate(fd, static_cast<off_t>(sizeof(double)) * (off_t{n} + 1)) != 0)
                failure = errno;
            if (::close(fd) != 0 && failure == 0)
                failure = errno;
        }
        errno = savedErrno;
        return failure;
    }
    char temporary[kTemporaryName];
    // For a new file the umask still trims 0666; for an existing one fchmod below sets the exact
    // bits, which the umask may have reduced at creation.
    const mode_t mode = exists ? (info.st_mode & 07777) : 0666;
    const int fd = CreateTemporary(tempPrefix, temporary, sizeof temporary, mode);
    if (fd < 0) {
        failure = errno;
        errno = savedErrno;
        return failure;
    }
    failure = WriteStates(fd, time, states, n);
    if (exists && failure == 0) {
        // The replaced file's permissions and, where the process may, its owner.
        if (::fchmod(fd, mode) != 0)
            failure = errno;
        [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // Until this succeeds the old file is untouched, and readers see either the old states or the
    // new ones.
    if (failure == 0 && ::rename(temporary, file) != 0)
        failure = errno;
    if (failure != 0)
        ::unlink(temporary);
    errno = savedErrno;
    return failure;
}

// Returns an empty string on success. It builds strings, so unlike WriteStateFile it does not
// belong in a signal handler.
std::string WriteFinalStateFile(const FinalStateTarget& target, const double* time,
                                const double* states, uint32_t n) {
    const int failure =
        WriteStateFile(target.file.c_str(), target.tempPrefix.c_str(), time, states, n);
    if (failure == 0)
        return std::string();
    return "The final states could not be written to \"" + target.file +
           "\": " + std::strerror(failure) + ".";
}

namespace {

// What keeps the final states from being written to target: "" when nothing does.
std::string FinalStatePathProblem(const std::string& path, const FinalStateTarget& target,
                                  const CPrintDuringExec* logger) {
    const std::string role = logger != nullptr ? logger->RunFileRole(path) : std::string();
    if (!role.empty())
        return "It is " + role + " of this run, which the final states must not replace.";
    // A longer name would be cut silently in the fixed buffer for the temporary's name.
    if (target.file.size() > kMaxFinalStatePath)
        return "Its path has " + std::to_string(target.file.size()) + " characters; at most " +
               std::to_string(kMaxFinalStatePath) + " are supported.";
    struct stat info {};
    if (::stat(target.file.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return "It is a folder.";
        if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode))
            return "It is neither a regular file nor a device.";
        // The mode bits are tested as well because a privileged process can open a file that has
        // no write permission.
        if (S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return "It is read-only.";
        // Opened as it will be written, without truncating it or waiting.
        const int fd = ::open(target.file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::string(std::strerror(errno)) + ".";
        ::close(fd);
        // The same condition as in WriteStateFile: these are written in place, so the folder need
        // not accept a temporary.
        if (!S_ISREG(info.st_mode) || info.st_nlink > 1)
            return std::string();
    } else if (errno != ENOENT) {
        return std::string(std::strerror(errno)) + ".";
    }
    // A new file, or one replaced by a temporary beside it: the folder must take one.
    char temporary[kTemporaryName];
    const int fd = CreateTemporary(target.tempPrefix.c_str(), temporary, sizeof temporary, 0600);
    if (fd < 0) {
        // Saved at once, since the stat below may change errno.
        const int error = errno;
        const std::string folder = FolderOf(target.file);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
            return WriteOpenProblem(target.file, error);
        return "The folder " + ShownPath(folder) + " cannot be written (" + std::strerror(error) +
               ").";
    }
    ::close(fd);
    ::unlink(temporary);
    return std::string();
}

} // namespace

// Fails early on what would otherwise surface at the write, and returns the resolved target so
// that links need not be followed again.
FinalStateTarget RequireFinalStatePath(const std::string& path, CPrintDuringExec* logger) {
    const FinalStateTarget target = ResolveFinalStateTarget(path);
    const std::string problem = FinalStatePathProblem(path, target, logger);
    if (!problem.empty())
        Fail(logger, "The file \"" + ShownPath(path) +
                         "\" for the final states could not be opened! " + problem);
    return target;
}
