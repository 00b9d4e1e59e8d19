#pragma once

// The shared libraries an FMU carries: its own (the unit, the engines, the model libraries,
// the Ogre plug-ins) and every library they need, directly or through each other, beyond
// the base system that any machine running it has. An FMU travels to other people's
// machines and tools, where this project's packages are not installed.

#include <map>
#include <string>
#include <vector>

class LibraryBundle {
public:
    // With the 3-D view the system's OpenGL, X11 and display libraries count as base
    // system too: they belong to the machine's graphics driver.
    explicit LibraryBundle(bool visual) : visual_(visual) {}

    // A library of the FMU's own, at the archive path entry (under binaries/linux64/).
    void AddOwn(const std::string& entry, const std::string& path);
    // Finds what the libraries need, as the dynamic loader of this machine does; raises an
    // error naming the library and the one it needs when that is not found.
    void Resolve();

    struct File {
        std::string entry;  // path in the archive
        std::string source; // the file it is copied from
        std::string runPath;
    };
    // The own libraries and those they need, which go into binaries/linux64/ under their
    // names (sonames), each with the run path that finds them there from its own folder.
    const std::vector<File>& Files() const { return files_; }

    static bool IsBaseSystem(const std::string& soname, bool visual);

private:
    bool visual_;
    std::vector<File> files_;
    std::map<std::string, std::string> resolved_; // soname -> path, from the loader
};
