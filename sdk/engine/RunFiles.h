#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ISimObjectCreator;

// The files a run reads its model from and writes its results and its log to. Every other
// file the run writes (the final states, a sink's rows, an object's output) must be none of
// them: writing it would replace the model, or splice into the rows or the log.
class RunFiles {
public:
    // Notes the file that path names in its role ("the results file"), in place of one noted
    // in that role before.
    void Protect(const std::string& path, const std::string& role);
    // The role of the noted file that path names, "" for none: the same file (device and
    // inode, so links count), or for a path that names no file yet the same resolved name.
    // Folders, devices and pipes are no such file: two writes to /dev/null clobber nothing.
    std::string RoleOf(const std::string& path) const;

private:
    struct Entry {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::string resolved; // the path with links and "." resolved as far as it exists
        std::string role;
    };
    std::vector<Entry> entries_;
};

// Why a run file could not be opened for writing at path, the open having failed with the
// errno error, as one sentence for the end of a message: the folder that is missing or
// cannot be written, a named pipe that no program reads, or the file and the system's
// reason.
std::string WriteOpenProblem(const std::string& path, int error);

// Opens path for writing without truncating it (flags such as O_CREAT | O_EXCL added) and
// without waiting: a named pipe that no program reads fails at once (ENXIO) instead of
// blocking until one does. The descriptor then blocks as usual; -1 and errno on failure.
int OpenForWritingNow(const std::string& path, int extraFlags, mode_t mode = 0666);

// For model objects at set-up: a parameter error on parameter when path names the run's
// model, results or log file. Nothing happens without the engine's logger.
void RefuseRunFile(ISimObjectCreator* creator, const std::string& parameter,
                   const std::string& path);
