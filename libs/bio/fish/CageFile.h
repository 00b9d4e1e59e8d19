#pragma once

#include <fstream>
#include <string>

class ISimObjectCreator;

namespace Fish {

// Numbers of a net cage input file, read with formatted stream input. Where the format
// names a separator, it is one non-blank character; errors go through the creator and name
// the file (by its label) and what was expected.
class CageFile {
public:
    CageFile(ISimObjectCreator* creator_, const std::string& label_, const std::string& path);

    bool IsOpen() const { return in.is_open(); }
    int Int(const std::string& what);
    double Double(const std::string& what);
    // One separating character; a character that starts a number is left to the number.
    void Separator(const std::string& what);
    void Fail(const std::string& message);

private:
    ISimObjectCreator* creator;
    std::string label;
    std::ifstream in;
};

} // namespace Fish
