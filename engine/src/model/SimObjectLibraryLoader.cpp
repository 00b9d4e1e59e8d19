/*
 * Turns a model entry into an object: the library name is resolved to a file, the file is loaded
 * once per path, and its getSimObject function is called with the class name, the object name and
 * the creator. Two maps carry state between calls: resolved paths by working directory and name,
 * and libraries by path, where a failed load stays with its error text. The destructor closes the
 * libraries, so objects whose code lies in them must be gone before the loader is.
 */
#include "SimObjectLibraryLoader.h"

#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ClassKeyQuery.h"
#include "ElfObject.h"
#include "ObjectCallError.h"
#include "SimObject.h"
#include "StringUtils.h"
#include "WorkingDirectory.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The file names a LibName may stand for. A name without ".so" gets "Vis.so". Model files
// shared with hosts that load DLLs name ".dll" files: the suffix becomes ".so", and a
// name that does not end in "Vis" then also stands for its "Vis" library, so both
// "baseVis.dll" and "base.dll" find baseVis.so.
std::vector<std::string> FileNames(const std::string& file) {
    if (EndsWith(file, ".so"))
        return {file};
    if (EndsWith(file, ".dll")) {
        const std::string stem = file.substr(0, file.size() - 4);
        if (EndsWith(stem, "Vis"))
            return {stem + ".so"};
        return {stem + ".so", stem + "Vis.so"};
    }
    return {file + "Vis.so"};
}

bool IsFile(const std::string& path) {
    // The error_code overload makes a path that cannot be examined count as no file instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

thread_local std::string threadLibraryFolder;

} // namespace

// Scopes nest: each keeps the folder it replaced and puts it back at its end, so they must end in
// reverse order, on the thread that opened them.
LibraryFolderScope::LibraryFolderScope(std::string folder)
    : previous_(std::exchange(threadLibraryFolder, std::move(folder))) {}

LibraryFolderScope::~LibraryFolderScope() {
    threadLibraryFolder = std::move(previous_);
}

const std::string& LibraryFolderScope::Current() {
    return threadLibraryFolder;
}

SimObjectLibraryLoader::Library::Library(Library&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
    // Without this both objects would hold the handle, and closing both would release it twice.
    other.handle_ = nullptr;
}

void SimObjectLibraryLoader::Library::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

// The base folder comes from the scope open on the constructing thread; when it is empty, relative
// library names resolve against the current directory.
SimObjectLibraryLoader::SimObjectLibraryLoader(CKvSimMgr* registry_)
    : logger(nullptr), registry(registry_), baseFolder(LibraryFolderScope::Current()) {
    if (registry != nullptr)
        logger = static_cast<CPrintDuringExec*>(registry->GetResource("CPrintDuringExec"));
    // A null registry ends here too, so the other methods use the logger without a check.
    if (logger == nullptr)
        throw CExceptions("The model-library loader needs the logger registered as "
                          "\"CPrintDuringExec\"");
}

SimObjectLibraryLoader::~SimObjectLibraryLoader() {
    for (auto& entry : libraries)
        entry.second.Close();
    libraries.clear();
}

std::map<std::string, bool> SimObjectLibraryLoader::LoadedLibraries() const {
    std::map<std::string, bool> result;
    for (const auto& entry : libraries)
        result[entry.first] = entry.second.Handle() != nullptr;
    return result;
}

// A null factory stands for an entry whose tag is not Lib, so no library was asked. Otherwise the
// factory serves to list class keys, and the message names those nearest to the wanted one.
void SimObjectLibraryLoader::RaiseClassNotFound(const ObjectRecord& entry, const std::string& path,
                                                GetSimObjectFn factory) {
    std::string message = "The simulation object of class " + Quoted(entry.className) +
                          " was not found. The object " + Quoted(entry.name);
    if (factory == nullptr) {
        message += " is written as <" + entry.tag + ">: only <Lib> entries name a model library.";
    } else {
        message += " asks for it in the library " + Quoted(path);
        const std::vector<std::string> nearest =
            NearestClassKeys(entry.className, ListClassKeys(factory), 3);
        for (size_t i = 0; i < nearest.size(); ++i)
            message += (i == 0                    ? "; its nearest class names are "
                        : i + 1 == nearest.size() ? " and "
                                                  : ", ") +
                       Quoted(nearest[i]);
        message += nearest.empty() ? ", which does not list its class names." : ".";
    }
    logger->LogAndThrow(message);
}

// dlopen gets an absolute path, never a bare name that the system would search for.
std::string SimObjectLibraryLoader::FindLibraryFile(const std::string& libName) {
    std::string folder = "SimObjectLibraries";
    std::string file = libName;
    // Either slash ends the folder: lib/base splits into lib and base. For /base the separator is
    // at 0, and the folder becomes "/" because an empty one would make front() below undefined.
    const size_t separator = libName.find_last_of("/\\");
    if (separator != std::string::npos) {
        folder = separator == 0 ? "/" : libName.substr(0, separator);
        file = libName.substr(separator + 1);
    }
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // With base folder /m, the relative folder lib becomes /m/lib, and then /m/lib/ below.
    if (folder.front() != '/')
        folder = (baseFolder.empty() ? CurrentDirectory() : baseFolder) + "/" + folder;
    if (folder.back() != '/')
        folder += "/";

    // The order is the priority: base.dll in /m/ gives /m/base.so, /m/korvo_base.so, /m/baseVis.so
    // and /m/korvo_baseVis.so, and the first that is a file wins.
    std::vector<std::string> candidates;
    for (const auto& name : FileNames(file)) {
        candidates.push_back(folder + name);
        candidates.push_back(folder + "korvo_" + name);
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!IsFile(candidates[i]))
            continue;
        if (i > 0)
            logger->Print("Simobject library file not found in " + Quoted(candidates[0]) +
                              ", but as " + Quoted(candidates[i]) + ".",
                          LogLevel::kDebug);
        std::error_code ec;
        // Resolving links and dot segments lets different spellings of one file share one entry in
        // libraries; if it fails, the path as built serves.
        const auto canonical = std::filesystem::canonical(candidates[i], ec);
        return ec ? candidates[i] : canonical.string();
    }
    std::string list;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            list += i + 1 == candidates.size() ? " or " : ", ";
        list += Quoted(candidates[i]);
    }
    logger->LogAndThrow("Simobject library file not found in one of: " + list + ".");
}

const std::string& SimObjectLibraryLoader::LibraryFile(const std::string& libName) {
    // The current directory is part of the key because a relative name may mean another file after
    // a change of directory. A failed search throws before anything is stored, so the next call
    // searches again.
    auto key = std::make_pair(CurrentDirectory(), libName);
    const auto found = libraryFiles.find(key);
    if (found != libraryFiles.end())
        return found->second;
    std::string path = FindLibraryFile(libName);
    return libraryFiles.emplace(std::move(key), std::move(path)).first->second;
}

SimObject* SimObjectLibraryLoader::CreateSimObject(const ObjectRecord& entry,
                                                   ISimObjectCreator* creator) {
    if (!StringEquals(entry.tag, "Lib", true))
        RaiseClassNotFound(entry, "", nullptr);
    const std::string& path = LibraryFile(entry.libName);

    auto library = libraries.find(path);
    if (library == libraries.end()) {
        logger->Print("Loading library file: " + path, LogLevel::kDebug);
        // The dynamic loader maps what the file's tables promise: a file cut short (a copy
        // that did not finish) ends the process with SIGBUS instead of an error. Such a file
        // fails as a library that does not load, with the reason in place of the loader's.
        std::string error;
        try {
            ElfObject::Read(path);
        } catch (const std::exception& e) {
            error = std::string(e.what()) + "; it is not loaded.";
        }
        void* handle = nullptr;
        if (error.empty()) {
            // Clears a message left by an earlier call, so that the one read below belongs to this
            // load.
            dlerror();
            // RTLD_NOW makes unresolved functions fail here instead of at their first call;
            // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
            // later.
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* reason = dlerror();
                error = reason != nullptr ? reason : "no reason given";
            }
        }
        // A failure is stored as well, so a later object that names the same file gets the same
        // error without another attempt.
        library = libraries.emplace(path, Library(handle, std::move(error))).first;
    }
    if (library->second.Handle() == nullptr)
        logger->LogAndThrow(
            "LoadLibrary " + path +
            " failed. Possible causes: \n  - The library file does not exist in the specified "
            "location.\n  - You do not have access rights.\n  - Runtime dependencies are not "
            "found, such as qt dll's. \nIf the library exist, try Dependency Walker on it for "
            "more info.\ndlerror: " +
            library->second.Error());
    logger->Print("Library loaded: " + path, LogLevel::kInfo);
    logger->Print("Get simObject function", LogLevel::kDebug);

    void* symbol = dlsym(library->second.Handle(), "getSimObject");
    if (symbol == nullptr)
        logger->LogAndThrow("Could not find procedure " + Quoted("getSimObject") + " in library " +
                            path +
                            " Check that this method exists, and that its signature is "
                            "correct.");
    logger->Print("All simulation methods are loaded in library: " + Quoted(path) + ".",
                  LogLevel::kInfo);
    logger->Print("Create object", LogLevel::kDebug);

    GetSimObjectFn getSimObject = nullptr;
    static_assert(sizeof getSimObject == sizeof symbol, "dlsym returns code addresses");
    // Copies the bits because C++ supports a cast from an object pointer to a function pointer
    // only conditionally.
    std::memcpy(&getSimObject, &symbol, sizeof symbol);
    SimObject* object = nullptr;
    try {
        object = getSimObject(entry.className, entry.name, creator);
    } catch (...) {
        RethrowNamingObject(logger, entry.name,
                            "the constructor of class " + Quoted(entry.className));
    }
    logger->Print("Done create object", LogLevel::kDebug);
    // A null object is taken as a class the library does not know; the factory goes along so that
    // the error can suggest names.
    if (object == nullptr)
        RaiseClassNotFound(entry, path, getSimObject);
    return object;
}
