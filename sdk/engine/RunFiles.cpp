#include "RunFiles.h"

#include "CPrintDuringExec.h"
#include "ISimObjectCreator.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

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
