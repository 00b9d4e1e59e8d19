#pragma once

// A shared library as the dynamic loader sees it: a 64-bit little-endian ELF file of this
// machine read into memory, its name and needed libraries, and a copy that finds its
// libraries through another run path. The engine reads a model library this way before it
// loads it, since the dynamic loader trusts the file's tables and a file cut short kills the
// process (SIGBUS) instead of failing; the FMU packer reads the libraries it bundles.

#include <cstdint>
#include <string>
#include <vector>

class ElfObject {
public:
    // Reads the file; raises std::runtime_error naming it when it is not such a shared
    // library or is not complete: its program headers, section headers and every segment's
    // bytes must lie inside the file.
    static ElfObject Read(const std::string& file);

    const std::string& Soname() const { return soname_; }
    const std::vector<std::string>& Needed() const { return needed_; }
    const std::string& RunPath() const { return runPath_; }

    // The file's bytes with the run path (DT_RUNPATH) set to runPath and no DT_RPATH. The
    // dynamic table and its string table, extended, go into a new writable segment at the
    // end of the file, with the program headers, which gain the entry of that segment; the
    // old tables stay in place unused, so no address in the code moves.
    std::string WithRunPath(const std::string& runPath) const;

private:
    struct Dynamic {
        int64_t tag;
        uint64_t value;
    };

    std::string StringAt(uint64_t offset) const;
    [[noreturn]] void Fail(const std::string& problem) const;

    std::string file_;
    std::string bytes_;
    std::vector<Dynamic> dynamic_; // up to the terminating DT_NULL, which is not held
    uint64_t stringTable_ = 0;     // file offset
    uint64_t stringTableSize_ = 0;
    std::string soname_, runPath_;
    std::vector<std::string> needed_;
};
