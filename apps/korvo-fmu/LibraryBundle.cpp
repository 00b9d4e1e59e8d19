/*
 * Works out which shared libraries have to travel with a set of given ones, and the run path each
 * needs in the archive. AddOwn records a library and asks ldd where the loader finds its
 * dependencies. Resolve then walks the needed names from library to library, looks them up in
 * those answers and appends what the base system does not supply. It therefore runs once, after
 * the last AddOwn, and Files is complete only after it.
 */
#include "LibraryBundle.h"

#include "ElfObject.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// ldd inherits this environment, so a setting such as LD_LIBRARY_PATH affects which files it
// reports.
extern char** environ;

namespace {

const char* const kBinaries = "binaries/linux64/";

// glibc, the C++ run time and the compiler's support library: every Linux machine that
// runs programs built with this compiler has them, and they must be the machine's own.
const char* const kBaseSystem[] = {"ld-linux",        "linux-vdso.so",      "libc.so",
                                   "libm.so",         "libmvec.so",         "libpthread.so",
                                   "libdl.so",        "librt.so",           "libresolv.so",
                                   "libutil.so",      "libanl.so",          "libnss_",
                                   "libthread_db.so", "libBrokenLocale.so", "libc_malloc_debug.so",
                                   "libstdc++.so",    "libgcc_s.so"};
// OpenGL with its dispatch and buffer libraries, X11 and the display protocols: the
// machine's graphics driver comes with them, and a copy from elsewhere would not match it.
const char* const kViewSystem[] = {
    "libGL.so", "libGLX",       "libGLdispatch.so", "libEGL",      "libOpenGL.so",
    "libGLES",  "libgbm.so",    "libdrm",           "libwayland-", "libX",
    "libxcb",   "libxkbcommon", "libxshmfence.so",  "libICE.so",   "libSM.so"};

// Matches at the start of the name only, so versions do not matter: "libc.so" covers libc.so.6 but
// not libcrypto.so.3, and "libX" covers libX11.so.6.
bool StartsWithAny(const std::string& name, const char* const* begin, const char* const* end) {
    return std::any_of(begin, end, [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

// What ldd prints for a library: every library of its closure and the file the loader
// takes for it ("name => path (address)", or "name => not found").
std::string Ldd(const std::string& library) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error(std::string("Cannot run ldd: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe; both original ends are closed there,
    // since only the duplicate is needed.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addclose(&actions, pipe[1]);
    // argv wants writable characters, hence the local strings. No shell is involved, so spaces in
    // the path need no quoting.
    std::string program = "ldd", argument = library;
    char* argv[] = {&program[0], &argument[0], nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ldd", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // The parent's own write end has to be closed by now, or read would never report the end of
    // the output. Reading also comes before waitpid: a child blocked on a full pipe would not
    // exit.
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // An interrupted read is repeated and adds nothing.
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe[0]);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0)
        throw std::runtime_error(std::string("Cannot run ldd: ") + std::strerror(spawned));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ldd cannot list the libraries of " + library);
    return output;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

bool LibraryBundle::IsBaseSystem(const std::string& soname, bool visual) {
    return StartsWithAny(soname, std::begin(kBaseSystem), std::end(kBaseSystem)) ||
           (visual && StartsWithAny(soname, std::begin(kViewSystem), std::end(kViewSystem)));
}

// A line "libz.so.1 => /usr/lib/libz.so.1 (0x7f00)" is stored as libz.so.1 with the path
// /usr/lib/libz.so.1. Names that are not found are left out, so Resolve can report them with the
// library that needs them.
void LibraryBundle::AddOwn(const std::string& entry, const std::string& path) {
    files_.push_back({entry, path, std::string()});
    const std::string output = Ldd(path);
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = Trim(output.substr(start, end - start));
        start = end + 1;
        // Lines without an arrow, such as the one for the kernel's vdso, name no file to look up.
        const size_t arrow = line.find(" => ");
        if (arrow == std::string::npos)
            continue;
        const std::string name = line.substr(0, arrow);
        const std::string target = line.substr(arrow + 4);
        // emplace keeps the first path seen for a soname, so earlier libraries take precedence.
        // Searching for " (" from the end leaves parentheses within the path alone.
        if (target.rfind("not found", 0) != 0)
            resolved_.emplace(name, target.substr(0, target.rfind(" (")));
    }
}

void LibraryBundle::Resolve() {
    std::set<std::string> carried;
    // Holds indices, because appending to files_ may move its elements; the loop copies each File
    // for the same reason.
    std::deque<size_t> pending;
    for (size_t i = 0; i < files_.size(); ++i)
        pending.push_back(i);
    while (!pending.empty()) {
        const File file = files_[pending.front()];
        pending.pop_front();
        const ElfObject library = ElfObject::Read(file.source);
        for (const std::string& soname : library.Needed()) {
            // The insertion doubles as the test for a repeat. Each soname is followed at most
            // once, so libraries that need each other do not keep the loop running.
            if (IsBaseSystem(soname, visual_) || !carried.insert(soname).second)
                continue;
            const auto found = resolved_.find(soname);
            if (found == resolved_.end())
                throw std::runtime_error("The library " + file.source + " needs " + soname +
                                         ", which the dynamic loader does not find on this "
                                         "machine");
            files_.push_back({kBinaries + soname, found->second, std::string()});
            pending.push_back(files_.size() - 1);
        }
    }
    // From a library in a folder under binaries/linux64/, the carried ones lie above it.
    for (File& file : files_) {
        // One step up for each slash: "kvSimDll.so" gets $ORIGIN and "SimObjectLibraries/a.so"
        // gets $ORIGIN/.. as its run path. Entries must begin with the kBinaries prefix for this
        // to hold.
        const std::string below = file.entry.substr(std::strlen(kBinaries));
        file.runPath = "$ORIGIN";
        for (const char c : below)
            if (c == '/')
                file.runPath += "/..";
    }
}
