#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A Wavefront OBJ reader for the subset that vessel models use: "v", "vt", "vn" and "f"
// lines, objects and groups ("o", "g"), material switches ("usemtl") and MTL libraries
// ("mtllib") with "newmtl", colours, exponents and texture names. Polygons are cut into
// triangles by ear clipping; vertices are never shared between faces. Progress goes to the
// standard output.

struct ObjVector2 {
    float x = 0, y = 0;
};

struct ObjVector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const ObjVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ObjVector3& o) const { return !(*this == o); }
};

struct ObjVertex {
    ObjVector3 position;
    ObjVector3 normal;
    ObjVector2 textureCoordinate;
};

struct ObjMaterial {
    std::string name;
    ObjVector3 Ka; // ambient colour
    ObjVector3 Kd; // diffuse colour
    ObjVector3 Ks; // specular colour
    float Ns = 0;  // specular exponent
    float Ni = 0;  // optical density
    float d = 0;   // dissolve
    int32_t illum = 0;
    std::string map_Ka, map_Kd, map_Ks, map_Ns, map_d, map_bump;
};

struct ObjMesh {
    ObjMesh() = default;
    ObjMesh(std::vector<ObjVertex> vertices_, std::vector<uint32_t> indices_)
        : vertices(std::move(vertices_)), indices(std::move(indices_)) {}

    std::string name;
    std::vector<ObjVertex> vertices;
    std::vector<uint32_t> indices; // three per triangle, positions in vertices
    ObjMaterial material;
};

// A line of an OBJ or MTL file that cannot be read: the text names the file and the line.
class ObjLoadError : public std::runtime_error {
public:
    explicit ObjLoadError(const std::string& what) : std::runtime_error(what) {}
};

// A face that names no vertex with one of its elements; the load leaves it out.
class ObjSkippedFace : public std::runtime_error {
public:
    explicit ObjSkippedFace(const std::string& what) : std::runtime_error(what) {}
};

class ObjMeshLoader {
public:
    // True when a mesh, a vertex or an index was read; false for a path that does not end in
    // ".obj", a file that cannot be opened and a file without faces. A malformed number or a
    // "v", "vt" or "vn" line with too few numbers throws ObjLoadError.
    bool LoadObjFile(std::string path);
    // True once the file was opened (the material list is then never empty); false for a
    // path that does not end in ".mtl" or a file that cannot be opened.
    bool LoadMtlFile(std::string path);

    // The vertices of one "f" line. An element that names no vertex (none or more than
    // three parts, a reference of 0 or outside its list) or fewer than three elements throw
    // ObjSkippedFace; a reference that is no number std::invalid_argument.
    static std::vector<ObjVertex> ParseFaceVertices(const std::vector<ObjVector3>& positions,
                                                    const std::vector<ObjVector2>& textures,
                                                    const std::vector<ObjVector3>& normals,
                                                    const std::string& line);
    // Ear clipping: three indices into the face's vertex list per triangle, each triple in
    // increasing order (the face's winding).
    static std::vector<uint32_t> TriangulatePolygon(const std::vector<ObjVertex>& face);

    // What the loader tells its owner, one line each without a line end: Detail for every
    // mesh made, the material file read and the file's totals, Notice for a face left out.
    // Without a receiver the loader says nothing.
    enum class Message { Detail, Notice };
    std::function<void(Message, const std::string&)> log;

    std::vector<ObjMesh> meshes;
    std::vector<ObjVertex> vertices; // every face vertex of the file
    std::vector<uint32_t> indices;   // positions in vertices
    std::vector<ObjMaterial> materials;
};

// The line functions of the reader. Blanks are the space and the tab.
namespace objtext {

// From the first non-blank character to the next blank or the end; empty for a blank line.
std::string LeadingWord(const std::string& line);
// After the first word, from its first non-blank character to the line's last non-blank one.
std::string RestOfLine(const std::string& line);
// The pieces between separators: "1//3" at "/" gives 1, an empty piece and 3; a leading
// separator gives a leading empty piece and a trailing one no trailing piece.
std::vector<std::string> SplitAtSeparator(const std::string& text, const std::string& separator);
// Whether P lies in the triangle ABC: on the inner side of (or on) each edge's line, and in
// its plane within a small tolerance.
bool IsInsideTriangle(const ObjVector3& P, const ObjVector3& A, const ObjVector3& B,
                      const ObjVector3& C);

} // namespace objtext
