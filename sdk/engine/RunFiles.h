#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ISimObjectCreator;

// The files a run reads its model from and writes its results and its log to. Every other
// file the run writes (the final states, a sink's rows, an object's output) must be none of
// them: writing it would replace the model, or splice into the rows or the log. The output
// files of the model's objects are noted too, so that no two of them are one file.
class RunFiles {
public:
    // Notes the file that path names in its role ("the results file"), in place of one noted
    // in that role before.
    void Protect(const std::string& path, const std::string& role);
    // The role of the noted file that path names, "" for none: the same file (device and
    // inode, so links count), or for a path that names no file yet the same resolved name.
    // Folders, devices and pipes are no such file: two writes to /dev/null clobber nothing.
    std::string RoleOf(const std::string& path) const;

    // What a claimed output file is already: the role of a file of the run ("the results
    // file", runFile set) or the owner of another object's output; empty for neither.
    struct Clash {
        std::string what;
        bool runFile = false;
    };
    // Notes that owner writes the file that path names, unless that is a noted file (as
    // RoleOf tells), another owner's output or a file of another owner's series.
    Clash Claim(const std::string& path, const std::string& owner);
    // The same for a series of files named prefix + a whole number (of seconds, "-" for one
    // below 0) + suffix, as the objects that write one file per output time name them.
    Clash ClaimSeries(const std::string& prefix, const std::string& suffix,
                      const std::string& owner);

private:
    struct Claimed {
        std::string path;     // as given: a single file's name, a series' prefix
        std::string resolved; // of the path, or of the prefix's folder with its last part
        bool series = false;
        std::string suffix; // of a series
        std::string owner;
    };
    Clash ClashOf(const Claimed& claim) const;

    struct Entry {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::string resolved; // the path with links and "." resolved as far as it exists
        std::string role;
    };
    std::vector<Entry> entries_;
    std::vector<Claimed> claims_;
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

// For model objects at set-up, before the object writes its output file: a parameter error
// on parameter when path names the run's model, results or log file, or the output file of
// another object or parameter of the model (which the message names); otherwise the file is
// noted as object's. Nothing happens without the engine's logger.
void ClaimOutputFile(ISimObjectCreator* creator, const std::string& object,
                     const std::string& parameter, const std::string& path);
// The same for an object's series of files prefix + whole seconds + suffix.
void ClaimOutputSeries(ISimObjectCreator* creator, const std::string& object,
                       const std::string& parameter, const std::string& prefix,
                       const std::string& suffix);
