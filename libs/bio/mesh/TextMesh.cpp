/*
 * Parses a text mesh in one forward pass into flat arrays and reports a bad count or record
 * through the result's error text. Records are appended to a local result that is returned only
 * after the last triangle; each failure returns a fresh result built by Failure, so no half-read
 * mesh gets out. The vertex count read first also bounds the triangle indices checked later.
 */
#include "mesh/TextMesh.h"

#include "CPrintDuringExec.h"

#include <filesystem>
#include <fstream>
#include <locale>

namespace {

// One record of three numbers, each pair separated by one character whatever it is. Every
// extraction skips blanks first, so two numbers separated by blanks alone are misread: the
// separator then takes the next number's first character.
template <class T>
bool ReadRecord(std::istream& in, T* out) {
    char separator = 0;
    in >> out[0] >> separator >> out[1] >> separator >> out[2];
    // Once one extraction fails, the rest of the chain does nothing, so this single test covers
    // all five.
    return static_cast<bool>(in);
}

TextMeshResult Failure(const std::string& fileName, const std::string& what) {
    TextMeshResult result;
    result.error = "Text mesh file \"" + fileName + "\": " + what;
    return result;
}

// Records are counted from 1 in messages: index 0 of 8 gives "vertex 1 of 8".
std::string Record(const char* kind, long index, long count) {
    return std::string(kind) + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

} // namespace

TextMeshResult ReadTextMesh(const std::string& fileName, bool skipBadTriangles) {
    std::error_code ignored;
    // With an error_code a missing path gives false, not an exception; the open below then reports
    // it.
    if (std::filesystem::is_directory(fileName, ignored))
        return Failure(fileName, "is a folder, not a file");
    std::ifstream in(fileName);
    if (!in)
        return Failure(ShownPath(fileName), "cannot be opened");
    // A new stream takes the program's global locale; under one with a decimal or grouping comma,
    // 0.5,1,-2 would not split at its commas.
    in.imbue(std::locale::classic());

    long vertexCount = 0;
    if (!(in >> vertexCount) || vertexCount < 0)
        return Failure(fileName, "the vertex count is missing or malformed");
    TextMeshResult result;
    // Grown record by record: a count larger than the file reserves nothing.
    for (long v = 0; v < vertexCount; ++v) {
        double xyz[3];
        if (!ReadRecord(in, xyz))
            return Failure(fileName, Record("vertex", v, vertexCount) + " is missing or malformed");
        result.mesh.vertices.insert(result.mesh.vertices.end(), xyz, xyz + 3);
    }
    long triangleCount = 0;
    if (!(in >> triangleCount) || triangleCount < 0)
        return Failure(fileName, "the triangle count is missing or malformed");
    for (long f = 0; f < triangleCount; ++f) {
        int32_t ijk[3];
        if (!ReadRecord(in, ijk))
            return Failure(fileName,
                           Record("triangle", f, triangleCount) + " is missing or malformed");
        bool inside = true;
        // With skipping on, the loop goes on after a bad index, but the triangle is counted once,
        // after the loop.
        for (int32_t index : ijk)
            if (index < 0 || index >= vertexCount) {
                if (!skipBadTriangles)
                    return Failure(fileName, Record("triangle", f, triangleCount) +
                                                 " names vertex " + std::to_string(index) +
                                                 ", outside 0 to " +
                                                 std::to_string(vertexCount - 1));
                inside = false;
            }
        if (inside)
            result.mesh.triangles.insert(result.mesh.triangles.end(), ijk, ijk + 3);
        else
            ++result.skipped;
    }
    return result;
}
