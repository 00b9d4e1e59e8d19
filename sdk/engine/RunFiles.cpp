/*
 * Tells which output files of a run would overwrite one another or one of the run's own files, and
 * words the errors for it. Noted files and accepted claims sit in two lists of RunFiles; each new
 * claim is compared with both and joins the second only when nothing matches. Names are therefore
 * resolved to one absolute form first, while files that exist are compared by device and inode
 * where possible. Protection has to be noted before the claims it should stop, since a claim is
 * checked only when it is made. The free functions at the end put a model object's claim through
 * the run's logger and turn a clash into a parameter error. Two further helpers open a file
 * without waiting on a pipe and explain a failed open.
 */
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

// The error_code overloads make a failed lookup fall back to a less resolved name instead of
// throwing a filesystem_error.
std::string Resolved(const std::string& path) {
    // Made absolute first: a relative name none of whose parts exists yet would come back
    // unresolved, and "x.txt" would differ from "./x.txt".
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : resolved.string();
}

// A series' prefix ends in part of a file name ("out/Fish" for "out/Fish12.dat"): its folder
// is resolved, its last part kept.
std::string ResolvedPrefix(const std::string& prefix) {
    // "out/Fish" splits into "out/" and "Fish"; a bare "Fish" gets the folder ".". The last part
    // is only the start of file names, so it must not be looked up as a path itself.
    const size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    std::string resolved = Resolved(folder);
    // An existing folder comes back without a trailing slash, while the root or a folder yet to be
    // made can keep one. Either way exactly one slash must precede the last part, or the prefix
    // comparisons fail.
    if (resolved.empty() || resolved.back() != '/')
        resolved += '/';
    return resolved + last;
}

// "-"? followed by digits, at least one of them when digitRequired.
bool IsWholeNumberText(const std::string& text, bool digitRequired) {
    // Skips a leading minus. A lone "-" then has i equal to its size, so it fails when a digit is
    // required and passes otherwise, as does the empty text.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (digitRequired && i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Whether the resolved name path is prefix + a whole number + suffix.
bool InSeries(const std::string& path, const std::string& prefix, const std::string& suffix) {
    // The strict size test leaves at least one character for the number and keeps prefix and
    // suffix from overlapping. With "/o/Fish" and ".dat", "/o/Fish12.dat" has 13 characters
    // against 11, and the middle "12" is checked. A nonzero compare means a mismatch.
    if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix))
        return false;
    return IsWholeNumberText(
        path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()), true);
}

// Whether two series with one suffix share a file: one prefix is the other, or the other
// followed by the start of a whole number ("Fish" and "Fish1" share "Fish12.dat").
bool SeriesMeet(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    // A remainder of "-" counts too, since "Fish" and "Fish-" share "Fish-5.dat". "Fish" and
    // "Fish1x" do not meet, as "1x" cannot begin a whole number.
    return longer.compare(0, shorter.size(), shorter) == 0 &&
           IsWholeNumberText(longer.substr(shorter.size()), false);
}

// Whether two single files are one: by device and inode where both exist now, by resolved
// name where either is yet to be written.
bool SameFile(const std::string& a, const std::string& resolvedA, const std::string& b,
              const std::string& resolvedB) {
    struct stat infoA {};
    struct stat infoB {};
    // When both exist the inode decides alone, so two hard links with different names are one
    // file.
    if (::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0)
        return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    return resolvedA == resolvedB;
}

// False for a path that names nothing yet, so a file still to be created goes on to be claimed.
bool IsSpecialFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

} // namespace

void RunFiles::Protect(const std::string& path, const std::string& role) {
    // A role noted again (a file that the run has created since) is noted anew.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.role == role; }),
                   entries_.end());
    Entry entry;
    struct stat info {};
    // A failed stat leaves exists false, and the entry is then matched by resolved name only.
    // Noting the role again once the file exists adds its device and inode.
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
        // The inode test needs both files to exist; an entry noted before its file was created is
        // still compared by name.
        if (exists && entry.exists ? entry.device == info.st_dev && entry.inode == info.st_ino
                                   : entry.resolved == resolved)
            return entry.role;
    }
    return std::string();
}

std::string WriteOpenProblem(const std::string& path, int error) {
    // Copied at once, because the later strerror call may reuse the same buffer.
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
    // Walks from the top so that the message names the outermost obstacle: for "out/a/b.dat" with
    // only "out" present, it reports "out/a".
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
        // F_SETFL replaces the status flags as a whole, so they are read first and only O_NONBLOCK
        // is removed; an O_APPEND from extraFlags survives.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Run files are checked before other claims, so a file that is both is reported as the run's. A
// series has no single file to stat and is matched by resolved names alone.
RunFiles::Clash RunFiles::ClashOf(const Claimed& claim) const {
    if (!claim.series) {
        const std::string role = RoleOf(claim.path);
        if (!role.empty())
            return {role, true};
    } else {
        for (const Entry& entry : entries_)
            if (InSeries(entry.resolved, claim.resolved, claim.suffix))
                return {entry.role, true};
    }
    for (const Claimed& other : claims_) {
        if (other.owner == claim.owner && other.path == claim.path)
            continue; // the same claim made again
        bool meet = false;
        if (!claim.series && !other.series)
            meet = SameFile(claim.path, claim.resolved, other.path, other.resolved);
        else if (claim.series && other.series)
            meet = claim.suffix == other.suffix && SeriesMeet(claim.resolved, other.resolved);
        else if (claim.series)
            meet = InSeries(other.resolved, claim.resolved, claim.suffix);
        else
            meet = InSeries(claim.resolved, other.resolved, other.suffix);
        if (meet)
            return {other.owner, false};
    }
    return {};
}

RunFiles::Clash RunFiles::Claim(const std::string& path, const std::string& owner) {
    // Folders, devices and pipes: writing one twice clobbers no file.
    if (IsSpecialFile(path))
        return {};
    // The initializers follow the field order of Claimed, which must change together with this
    // line and the one in ClaimSeries.
    Claimed claim{path, Resolved(path), false, "", owner};
    Clash clash = ClashOf(claim);
    // An empty what means no clash. A refused claim is not stored, so it cannot block a later one.
    if (clash.what.empty())
        claims_.push_back(std::move(claim));
    return clash;
}

RunFiles::Clash RunFiles::ClaimSeries(const std::string& prefix, const std::string& suffix,
                                      const std::string& owner) {
    Claimed claim{prefix, ResolvedPrefix(prefix), true, suffix, owner};
    Clash clash = ClashOf(claim);
    if (clash.what.empty())
        claims_.push_back(std::move(claim));
    return clash;
}

namespace {

CPrintDuringExec* RunLogger(ISimObjectCreator* creator) {
    return creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);
}

// Includes the parameter, so two parameters of one object count as different owners.
std::string Owner(const std::string& object, const std::string& parameter) {
    return "the output of object <" + object + "> (parameter \"" + parameter + "\")";
}

void RaiseClash(ISimObjectCreator* creator, const std::string& parameter, const std::string& files,
                const RunFiles::Clash& clash) {
    // There is no else: the run-file case relies on RaiseParameterError not returning, or the
    // second message would be raised as well.
    if (clash.runFile)
        creator->RaiseParameterError(parameter, files + " " + clash.what +
                                                    " of this run, which the object's output "
                                                    "must not replace.");
    creator->RaiseParameterError(parameter, files + " " + clash.what +
                                                "; two outputs in one file overwrite each "
                                                "other.");
}

} // namespace

void ClaimOutputFile(ISimObjectCreator* creator, const std::string& object,
                     const std::string& parameter, const std::string& path) {
    CPrintDuringExec* logger = RunLogger(creator);
    if (logger == nullptr)
        return;
    const RunFiles::Clash clash = logger->ClaimObjectOutput(path, Owner(object, parameter));
    // The pieces join into, for instance, "the file "a.dat" is also the output of object <Tank>
    // (parameter "File"); two outputs in one file overwrite each other."
    if (!clash.what.empty())
        RaiseClash(creator, parameter,
                   "the file \"" + path + "\" is" + (clash.runFile ? "" : " also"), clash);
}

void ClaimOutputSeries(ISimObjectCreator* creator, const std::string& object,
                       const std::string& parameter, const std::string& prefix,
                       const std::string& suffix) {
    CPrintDuringExec* logger = RunLogger(creator);
    if (logger == nullptr)
        return;
    const RunFiles::Clash clash =
        logger->ClaimObjectSeries(prefix, suffix, Owner(object, parameter));
    if (!clash.what.empty())
        RaiseClash(creator, parameter,
                   "the files \"" + prefix + "<seconds>" + suffix + "\"" +
                       (clash.runFile ? " include" : " overlap"),
                   clash);
}
