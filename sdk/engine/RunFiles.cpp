#include "RunFiles.h"

#include "CPrintDuringExec.h"
#include "ISimObjectCreator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

} // namespace

void RunFiles::Protect(const std::string& path, const std::string& role) {
    // A role noted again (a file that the run has created since) is noted anew.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.role == role; }),
                   entries_.end());
    Entry entry;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return;
        entry.exists = true;
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
    }
    entry.resolved = Resolved(path);
    entry.role = role;
    entries_.push_back(std::move(entry));
}

std::string RunFiles::RoleOf(const std::string& path) const {
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return std::string();
    const std::string resolved = Resolved(path);
    for (const Entry& entry : entries_) {
        if (exists && entry.exists ? entry.device == info.st_dev && entry.inode == info.st_ino
                                   : entry.resolved == resolved)
            return entry.role;
    }
    return std::string();
}

std::string WriteOpenProblem(const std::string& path, int error) {
    const std::string reason = std::strerror(error);
    const std::filesystem::path file(ShownPath(path));
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        if (S_ISFIFO(info.st_mode) && error == ENXIO)
            return "It is a named pipe that no program reads.";
        if (S_ISDIR(info.st_mode))
            return "It is a folder.";
        return "The file cannot be opened for writing (" + reason + ").";
    }
    // The first folder on the way that is missing, or that is no folder.
    std::filesystem::path folder;
    const std::filesystem::path parent = file.parent_path();
    for (const auto& component : parent) {
        folder /= component;
        if (::stat(folder.c_str(), &info) != 0)
            return "The folder " + folder.string() + " does not exist (" + std::strerror(errno) +
                   ").";
        if (!S_ISDIR(info.st_mode))
            return "The path " + folder.string() + " is not a folder.";
    }
    if (error == EACCES || error == EPERM || error == EROFS)
        return "The folder " + parent.string() + " cannot be written (" + reason + ").";
    return "(" + reason + ")";
}

int OpenForWritingNow(const std::string& path, int extraFlags, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | extraFlags, mode);
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

void RefuseRunFile(ISimObjectCreator* creator, const std::string& parameter,
                   const std::string& path) {
    const auto* logger = static_cast<const CPrintDuringExec*>(
        creator->GetSharedResource("CPrintDuringExec", LogLevel::kDebug));
    if (logger == nullptr)
        return;
    const std::string role = logger->RunFileRole(path);
    if (!role.empty())
        creator->RaiseParameterError(parameter, "the file \"" + path + "\" is " + role +
                                                    " of this run, which the object's output "
                                                    "must not replace.");
}
