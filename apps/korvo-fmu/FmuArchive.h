#pragma once

// The FMU archive: a zip file of named entries, each a file on disk or a text.

#include <map>
#include <string>

class FmuArchive {
public:
    // Adds (or replaces) an entry taken from a file when the archive is written.
    void AddFile(const std::string& entry, const std::string& path);
    // Adds every regular file under folder, named prefix + its relative path.
    void AddFolder(const std::string& prefix, const std::string& folder);
    // Adds (or replaces) an entry of the given bytes and Unix permissions.
    void AddText(const std::string& entry, const std::string& text, unsigned mode = 0644);

    // Writes the archive; raises an error naming the archive or the entry that failed.
    void Write(const std::string& archive) const;

private:
    struct Text {
        std::string bytes;
        unsigned mode;
    };
    std::map<std::string, std::string> files_;
    std::map<std::string, Text> texts_;
};
