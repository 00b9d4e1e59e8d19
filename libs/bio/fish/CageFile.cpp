/*
 * Reads a cage file token by token and reports a failed read through the creator under the file's
 * label.
 */
#include "CageFile.h"

#include "ISimObjectCreator.h"

#include <filesystem>

namespace Fish {

CageFile::CageFile(ISimObjectCreator* creator_, const std::string& label_, const std::string& path)
    : creator(creator_), label(label_) {
    std::error_code ignored;
    // The error_code overload does not throw on a bad path; such a path then fails to open, which
    // IsOpen shows.
    if (std::filesystem::is_directory(path, ignored))
        Fail("is a folder, not a file");
    in.open(path);
}

int CageFile::Int(const std::string& what) {
    long long v = 0;
    if (!(in >> v) || v < -2147483647LL || v > 2147483647LL)
        Fail(what);
    return static_cast<int>(v);
}

double CageFile::Double(const std::string& what) {
    double v = 0.0;
    if (!(in >> v))
        Fail(what);
    return v;
}

void CageFile::Separator(const std::string& what) {
    char c = 0;
    if (!(in >> c))
        Fail(what);
    // In "3 -4" the minus is put back, so the next read gives -4; in "3, 4" the comma is consumed.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
        in.putback(c);
}

void CageFile::Fail(const std::string& message) {
    creator->RaiseError(label + ": " + message);
}

} // namespace Fish
