#include "StateFile.h"

#include "CPrintDuringExec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

uint64_t StateFileSize(uint32_t n) {
    return 8 * static_cast<uint64_t>(n) + 8;
}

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

std::string StateFileTempPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return std::string();
    return path + ".tmp";
}

std::string CheckFinalStatePath(const std::string& path, const CPrintDuringExec* logger) {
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

namespace {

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

std::string FinalStatesWriteError(const std::string& path, int error) {
    return "The final states could not be written to \"" + path + "\": " + std::strerror(error) +
           ".";
}

std::string WrongStateFileSizeText(const std::string& key, const std::string& kind,
                                   const std::string& path, uint32_t n, uint64_t size) {
    return "Wrong file size for \"" + key + "\" file in <INTEGRATION><" + kind +
           "> in input file. Expected: " + std::to_string(StateFileSize(n)) + " got " +
           std::to_string(size) + " number of double values in file (should be time+all states): " +
           std::to_string(size / 8) + " (file \"" + path + "\")";
}
