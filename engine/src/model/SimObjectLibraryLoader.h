#pragma once

#include "ModelRecords.h"
#include "SimObject.h"

#include <map>
#include <string>
#include <utility>

class CKvSimMgr;
class CPrintDuringExec;
class ISimObjectCreator;

// The folder that the loaders built on this thread while the scope lives take library names
// without an absolute folder from, in place of the working directory: a host that starts
// simulations of several installations in one process (FMI units) names each one's folder
// for its start without changing the process's working directory. Scopes nest; an empty
// folder is the working directory.
class LibraryFolderScope {
public:
    explicit LibraryFolderScope(std::string folder);
    ~LibraryFolderScope();
    LibraryFolderScope(const LibraryFolderScope&) = delete;
    LibraryFolderScope& operator=(const LibraryFolderScope&) = delete;

    // The innermost scope's folder on this thread; empty without one.
    static const std::string& Current();

private:
    std::string previous_;
};

// Turns object entries of the model file into model objects: finds the entry's model
// library, loads each library file once and calls its getSimObject. Libraries stay loaded
// until the loader is destroyed, which must happen after every object (and every exception)
// that came from them is gone. Model files and library folders are trusted: loading a
// library runs its code.
class SimObjectLibraryLoader {
public:
    // Takes the logger from the registry's "CPrintDuringExec", and the folder of relative
    // library names from the thread's LibraryFolderScope (the working directory without
    // one) as it is now.
    explicit SimObjectLibraryLoader(CKvSimMgr* registry);
    ~SimObjectLibraryLoader();
    SimObjectLibraryLoader(const SimObjectLibraryLoader&) = delete;
    SimObjectLibraryLoader& operator=(const SimObjectLibraryLoader&) = delete;

    // Never null: every failure raises CExceptions. The caller owns the object.
    SimObject* CreateSimObject(const ObjectRecord& entry, ISimObjectCreator* creator);

    // The canonical paths of the library files loaded or tried so far.
    std::map<std::string, bool> LoadedLibraries() const;

private:
    // A dlopen handle, closed once; a failed load keeps the system's reason instead.
    class Library {
    public:
        Library(void* handle, std::string error) : handle_(handle), error_(std::move(error)) {}
        Library(Library&& other) noexcept;
        Library& operator=(Library&&) = delete;
        Library(const Library&) = delete;
        ~Library() { Close(); }
        void Close();
        void* Handle() const { return handle_; }
        const std::string& Error() const { return error_; }

    private:
        void* handle_;
        std::string error_;
    };

    std::string FindLibraryFile(const std::string& libName);
    // FindLibraryFile once per library name and working directory: resolving the path
    // (stat and readlink on every folder of it) per object made the build of a large model
    // wait on the file system.
    const std::string& LibraryFile(const std::string& libName);
    // Names the object and, for a <Lib> entry, the library (path) and the class keys of its
    // factory nearest to the one asked for; a null factory for an entry of another tag.
    [[noreturn]] void RaiseClassNotFound(const ObjectRecord& entry, const std::string& path,
                                         GetSimObjectFn factory);

    CPrintDuringExec* logger;
    CKvSimMgr* registry;
    std::string baseFolder; // of relative library names; empty: the working directory
    std::map<std::string, Library> libraries; // by canonical path
    // (working directory, library name) -> the file it names
    std::map<std::pair<std::string, std::string>, std::string> libraryFiles;
};
