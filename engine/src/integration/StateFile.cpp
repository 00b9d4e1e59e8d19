#include "StateFile.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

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

[[noreturn]] void Fail(CPrintDuringExec* logger, const std::string& text) {
    if (logger != nullptr)
        logger->LogAndThrow(text);
    throw CExceptions(text);
}

uint64_t StateFileSize(uint32_t n) {
    return 8 * static_cast<uint64_t>(n) + 8;
}

enum class StateFileStatus { Ok, CannotOpen, NotRegular, WrongSize };

// Reads time and n states. On WrongSize nothing is read and size holds the file's size; a
// folder or a device is NotRegular.
StateFileStatus ReadStateFile(const std::string& path, uint32_t n, double& time, double* states,
                              uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return StateFileStatus::NotRegular;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open())
        return StateFileStatus::CannotOpen;
    const std::streamoff end = in.tellg();
    size = end < 0 ? 0 : static_cast<uint64_t>(end);
    if (end < 0 || size != StateFileSize(n))
        return StateFileStatus::WrongSize;
    in.seekg(0);
    in.read(reinterpret_cast<char*>(&time), sizeof time);
    in.read(reinterpret_cast<char*>(states), static_cast<std::streamsize>(8 * uint64_t{n}));
    return in ? StateFileStatus::Ok : StateFileStatus::CannotOpen;
}

bool InputDir(std::string& dir) {
    const char* value = std::getenv("TRIVO_INPUT_DIR");
    if (value == nullptr || *value == '\0')
        return false;
    dir = value;
    return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
}

// An initial-state file is looked for under its own name first, then in TRIVO_INPUT_DIR.
std::string InitialStateFilePath(const std::string& name) {
    std::string dir;
    if (InputDir(dir) && !std::filesystem::exists(name))
        return JoinPath(dir, name);
    return name;
}

} // namespace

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
    if (!std::isfinite(time))
        Fail(logger, "The initial-states file \"" + path + "\" holds the start time " +
                         FormatDouble("%g", time) + "; a start time must be a finite number.");
    if (pieces.size() > 1 &&
        !ReadWholeNumber(setting.compactStartTime ? RemoveWhitespace(pieces[1]) : pieces[1], time))
        Fail(logger, "The start time '" + MessageExcerpt(pieces[1]) + "' after the file name in " +
                         setting.startTimeKey + " is not a finite number.");
}

std::string FinalStateFilePath(const std::string& name) {
    std::string dir;
    return InputDir(dir) ? JoinPath(dir, name) : name;
}

std::string StateFileTempPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return std::string();
    return path + ".tmp";
}

namespace {

// What keeps the final states from being written to path: "" when nothing does.
std::string FinalStatePathProblem(const std::string& path, const CPrintDuringExec* logger) {
    const std::string role = logger != nullptr ? logger->RunFileRole(path) : std::string();
    if (!role.empty())
        return "It is " + role + " of this run, which the final states must not replace.";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "It is a folder.";
    const std::string temp = StateFileTempPath(path);
    const int fd = temp.empty()
                       ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC)
                       : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::string(std::strerror(errno)) + ".";
    ::close(fd);
    if (!temp.empty())
        ::unlink(temp.c_str());
    return std::string();
}

bool WriteAll(int fd, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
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

} // namespace

void RequireFinalStatePath(const std::string& path, CPrintDuringExec* logger) {
    const std::string problem = FinalStatePathProblem(path, logger);
    if (!problem.empty())
        Fail(logger, "The file \"" + ShownPath(path) +
                         "\" for the final states could not be opened! " + problem);
}

int WriteStateFile(const char* tempPath, const char* path, const double* time, const double* states,
                   uint32_t n) {
    const int savedErrno = errno;
    const bool inPlace = tempPath[0] == '\0';
    const int fd =
        ::open(inPlace ? path : tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (!WriteAll(fd, time, sizeof(double)) ||
            (n > 0 && !WriteAll(fd, states, sizeof(double) * n)))
            failure = errno;
        if (::close(fd) != 0 && failure == 0)
            failure = errno;
        if (!inPlace && failure == 0 && ::rename(tempPath, path) != 0)
            failure = errno;
        if (!inPlace && failure != 0)
            ::unlink(tempPath);
    }
    errno = savedErrno;
    return failure;
}

std::string WriteFinalStateFile(const std::string& path, const double* time, const double* states,
                                uint32_t n) {
    const std::string temp = StateFileTempPath(path);
    const int failure = WriteStateFile(temp.c_str(), path.c_str(), time, states, n);
    if (failure == 0)
        return std::string();
    return "The final states could not be written to \"" + path + "\": " + std::strerror(failure) +
           ".";
}
