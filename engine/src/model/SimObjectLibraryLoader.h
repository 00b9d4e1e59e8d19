#pragma once

#include "ModelRecords.h"

#include <map>
#include <string>
#include <utility>

class CKvSimMgr;
class CPrintDuringExec;
class ISimObjectCreator;
class SimObject;

// Turns object entries of the model file into model objects: finds the entry's model
// library, loads each library file once and calls its getSimObject. Libraries stay loaded
// until the loader is destroyed, which must happen after every object (and every exception)
// that came from them is gone. Model files and library folders are trusted: loading a
// library runs its code.
class SimObjectLibraryLoader {
public:
    // Takes the logger from the registry's "CPrintDuringExec".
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
    [[noreturn]] void RaiseClassNotFound(const std::string& className);

    CPrintDuringExec* logger;
    CKvSimMgr* registry;
    std::map<std::string, Library> libraries; // by canonical path
    // (working directory, library name) -> the file it names
    std::map<std::pair<std::string, std::string>, std::string> libraryFiles;
};
