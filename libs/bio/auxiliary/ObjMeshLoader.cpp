/*
 * Reads OBJ text into meshes of triangles and MTL text into materials. LoadObjFile goes through
 * the file line by line: number lines fill lists for the whole file, face lines are resolved
 * against those lists by ParseFaceVertices and cut into triangles by TriangulatePolygon, and name
 * or material lines close the mesh collected so far. LoadMtlFile is called on the way for each
 * material library, and the materials are matched to the meshes at the end. A face that cannot be
 * resolved is skipped with a notice, whereas an unreadable number ends the load with an error.
 */
#include "ObjMeshLoader.h"

#include "CLocale.h"
#include "StringUtils.h"
#include "VectorHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace objtext {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// Blanks before the word are skipped, so indented lines work too. A blank line gives an empty
// word, which matches no keyword.
std::string LeadingWord(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    size_t end = start;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    return line.substr(start, end - start);
}

// Steps over the first word and trims both ends but keeps the blanks inside: "  v 1 2  " gives "1
// 2". A line of one word gives an empty string.
std::string RestOfLine(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    while (i < line.size() && !IsBlank(line[i]))
        ++i;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    size_t end = line.size();
    while (end > i && IsBlank(line[end - 1]))
        --end;
    return line.substr(i, end - i);
}

// Empty pieces are kept in front and in the middle but not at the end: "1//3" split at "/" gives
// "1", "" and "3", while "1/" gives only "1". ParseFaceVertices relies on this to tell a missing
// texture reference from a missing normal.
std::vector<std::string> SplitAtSeparator(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::string piece;
    const size_t n = separator.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (n > 0 && text.compare(i, n, separator) == 0) {
            if (!piece.empty()) {
                pieces.push_back(piece);
                piece.clear();
                // Together with the loop's own increment this steps over the whole separator.
                i += n - 1;
            } else {
                pieces.emplace_back();
            }
        } else if (i + n >= text.size()) {
            // After this character too little text is left to hold another separator, so the rest
            // is taken whole as the last piece.
            piece += text.substr(i, n);
            pieces.push_back(piece);
            return pieces;
        } else {
            piece += text[i];
        }
    }
    return pieces;
}

namespace {

// P and X on the same side of the line through E1 and E2 (or on it).
bool SameSide(const ObjVector3& P, const ObjVector3& X, const ObjVector3& E1,
              const ObjVector3& E2) {
    // Both cross products are perpendicular to the edge, and they point the same way when the two
    // points lie on the same side. A point on the line gives 0 and counts as the same side.
    const ObjVector3 edge = Minus(E2, E1);
    return Dot(Cross(edge, Minus(P, E1)), Cross(edge, Minus(X, E1))) >= 0;
}

} // namespace

bool IsInsideTriangle(const ObjVector3& P, const ObjVector3& A, const ObjVector3& B,
                      const ObjVector3& C) {
    // These three tests alone would also accept a point hovering above or below the triangle,
    // which is why the distance from the plane is checked afterwards.
    if (!SameSide(P, A, B, C) || !SameSide(P, B, A, C) || !SameSide(P, C, A, B))
        return false;
    const ObjVector3 n = Cross(Minus(B, A), Minus(C, A));
    const float area = Length(n);
    // Written as a negated comparison so that NaN is refused along with 0; the value is a divisor
    // below.
    if (!(area > 0))
        return false;
    // The distance of P from the triangle's plane, measured from the triangle; the tolerance
    // scales with the triangle so that rounding in a planar face does not hide a vertex.
    const float distance = std::fabs(Dot(Minus(P, A), n)) / area;
    const float size = std::max({Length(Minus(B, A)), Length(Minus(C, A)), Length(Minus(C, B))});
    // With a longest edge of 10, a point may lie up to 0.001 off the plane and still count as
    // inside.
    return distance <= 1e-4f * size;
}

} // namespace objtext

namespace {

using objtext::LeadingWord;
using objtext::RestOfLine;
using objtext::SplitAtSeparator;

// The standard conversions: the leading number, blanks before it skipped; no number is
// std::invalid_argument, a value beyond the type's range (or not finite) std::out_of_range. Read in
// the "C" locale, whatever the host set.
float ToFloat(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so a value left from
    // earlier would look like a failure here.
    errno = 0;
    const float value = strtof_l(begin, &end, CNumericLocale());
    if (end == begin)
        throw std::invalid_argument("no number in \"" + text + "\"");
    if (errno == ERANGE)
        throw std::out_of_range("the number \"" + text + "\" is beyond the float range");
    // strtof reads "nan" and "inf" without complaint; a mesh built on them has no shape.
    if (!std::isfinite(value))
        throw std::out_of_range("the number \"" + text + "\" is not finite");
    return value;
}

int ToInt(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("no number in \"" + text + "\"");
    // long may be wider than int, so the bounds are tested explicitly as well as errno; without
    // them the cast could change the value.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("the number \"" + text + "\" is beyond the integer range");
    return static_cast<int>(value);
}

// The first n pieces of a number line as floats; fewer pieces are an error of the line.
std::vector<float> Numbers(const std::string& line, size_t n, const char* word) {
    // Surplus numbers are ignored, so a "v" line with a fourth value is read by its first three.
    const std::vector<std::string> pieces = SplitAtSeparator(RestOfLine(line), " ");
    if (pieces.size() < n)
        throw std::invalid_argument("a \"" + std::string(word) + "\" line needs " +
                                    std::to_string(n) + " numbers, it has " +
                                    std::to_string(pieces.size()));
    std::vector<float> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(ToFloat(pieces[i]));
    return values;
}

// Element n - 1 of the list for n >= 1, element count + n for n < 0; false for 0 and for
// references outside the list.
template <class T>
bool ResolveObjIndex(const std::vector<T>& list, const std::string& text, T& out) {
    // In a list of 5, "1" gives element 0, "-1" gives element 4, and "-6" gives -1 and is refused.
    // Text without a number throws from ToInt instead of returning false, which ends the load and
    // not just the face.
    const long n = ToInt(text);
    const long count = static_cast<long>(list.size());
    const long i = n >= 1 ? n - 1 : count + n;
    if (n == 0 || i < 0 || i >= count)
        return false;
    out = list[static_cast<size_t>(i)];
    return true;
}

} // namespace

// Accepts elements such as "1", "1/2", "1//3" and "1/2/3". Negative references count back from the
// end of the lists as they stand at this line, so the caller must pass the lists filled so far.
// The face keeps the order of the elements, on which the triangulation depends.
std::vector<ObjVertex> ObjMeshLoader::ParseFaceVertices(const std::vector<ObjVector3>& positions,
                                                        const std::vector<ObjVector2>& textures,
                                                        const std::vector<ObjVector3>& normals,
                                                        const std::string& line) {
    std::vector<ObjVertex> face;
    bool withoutNormal = false;
    for (const std::string& element : SplitAtSeparator(RestOfLine(line), " ")) {
        const std::vector<std::string> parts = SplitAtSeparator(element, "/");
        if (parts.empty() || parts.size() > 3)
            throw ObjSkippedFace("the element \"" + element + "\" names no vertex");
        ObjVertex v;
        bool found = ResolveObjIndex(positions, parts[0], v.position);
        // In "1//3" the middle piece is empty: the texture reference is left out, which is no
        // error.
        if (parts.size() >= 2 && !parts[1].empty())
            found = found && ResolveObjIndex(textures, parts[1], v.textureCoordinate);
        if (parts.size() == 3)
            found = found && ResolveObjIndex(normals, parts[2], v.normal);
        else
            withoutNormal = true;
        if (!found)
            throw ObjSkippedFace("the element \"" + element + "\" refers to 0 or beyond its list");
        face.push_back(v);
    }
    if (face.size() < 3)
        throw ObjSkippedFace("a face needs three vertices, it has " + std::to_string(face.size()));
    // One corner without a normal is enough to replace the normals of all corners by a single one
    // for the face, including those that were read.
    if (withoutNormal) {
        const ObjVector3 a = Minus(face[0].position, face[1].position);
        const ObjVector3 b = Minus(face[2].position, face[1].position);
        const ObjVector3 n = Cross(a, b);
        for (ObjVertex& v : face)
            v.normal = n;
    }
    return face;
}

// Cuts off ears, corners whose triangle holds no other vertex of the face, until the polygon is
// used up. The result indexes V, three entries per triangle, and a face of m vertices gives m - 2
// triangles: a pentagon loses one ear, and the remaining quadrilateral gives the last two.
std::vector<uint32_t> ObjMeshLoader::TriangulatePolygon(const std::vector<ObjVertex>& V) {
    const size_t m = V.size();
    std::vector<uint32_t> out;
    if (m < 3)
        return out;
    if (m == 3)
        return {0, 1, 2};
    // One index per corner, the first vertex of the face at that position, so that faces
    // that repeat a position still give three indices per triangle; in increasing order,
    // which keeps the face's winding.
    auto emit = [&](const ObjVector3& a, const ObjVector3& b, const ObjVector3& c) {
        uint32_t t[3] = {0, 0, 0};
        const ObjVector3* corner[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k)
            for (size_t j = 0; j < m; ++j)
                if (V[j].position == *corner[k]) {
                    t[k] = static_cast<uint32_t>(j);
                    break;
                }
        std::sort(t, t + 3);
        out.insert(out.end(), t, t + 3);
    };
    // The face's normal by Newell's method: a corner is convex when it turns the same way.
    ObjVector3 normal;
    // For the unit square (0,0), (1,0), (1,1), (0,1) in the xy plane the sums give (0, 0, 2),
    // twice the area along +z. Every edge contributes, so a reflex or straight corner does not
    // spoil the direction.
    for (size_t j = 0; j < m; ++j) {
        const ObjVector3& p = V[j].position;
        const ObjVector3& q = V[(j + 1) % m].position;
        normal.x += (p.y - q.y) * (p.z + q.z);
        normal.y += (p.z - q.z) * (p.x + q.x);
        normal.z += (p.x - q.x) * (p.y + q.y);
    }
    // W is what is left to cut, while V stays whole because the indices and the ear test refer to
    // the full face.
    std::vector<ObjVertex> W = V;
    // Each pass removes one vertex or empties W, so the loop ends.
    while (!W.empty()) {
        bool cut = false;
        for (size_t i = 0; i < W.size() && !cut; ++i) {
            const ObjVector3& prev = W[i == 0 ? W.size() - 1 : i - 1].position;
            const ObjVector3& cur = W[i].position;
            const ObjVector3& next = W[i + 1 == W.size() ? 0 : i + 1].position;
            const ObjVector3 a = Minus(prev, cur), b = Minus(next, cur);
            // Coinciding neighbours make a length 0 and the angle NaN; the negated test below
            // refuses that too, where a plain comparison for bad angles would let it through.
            const float angle = std::acos(Dot(a, b) / (Length(a) * Length(b))) * 57.29577951307855f;
            // A folded, straight or reflex corner is no ear.
            if (!(angle > 0 && angle < 180) || !(Dot(Cross(b, a), normal) > 0))
                continue;
            bool ear = true;
            // Vertices are compared by position and not by index, so a repeat of one of the three
            // corners does not block the ear.
            for (size_t j = 0; j < m && ear; ++j) {
                const ObjVector3& p = V[j].position;
                if (p != prev && p != cur && p != next &&
                    objtext::IsInsideTriangle(p, prev, cur, next))
                    ear = false;
            }
            if (!ear)
                continue;
            emit(cur, prev, next);
            if (W.size() == 4) {
                // The last two triangles: the ear and the rest of the quadrilateral.
                const ObjVector3* fourth = nullptr;
                for (size_t k = 0; k < 4 && fourth == nullptr; ++k)
                    if (W[k].position != cur && W[k].position != prev && W[k].position != next)
                        fourth = &W[k].position;
                const ObjVector3 origin;
                emit(prev, next, fourth != nullptr ? *fourth : origin);
                W.clear();
            } else {
                // Removing the tip of the ear joins its two neighbours. The break matters, since
                // erase invalidates the references into W and only one vertex may go.
                for (size_t k = 0; k < W.size(); ++k)
                    if (W[k].position == cur) {
                        W.erase(W.begin() + long(k));
                        break;
                    }
            }
            cut = true;
        }
        if (!cut) {
            // No ear in a whole pass (a degenerate or self-crossing rest): a fan from its
            // first vertex covers it, and the cutting ends.
            for (size_t k = 1; k + 1 < W.size(); ++k)
                emit(W[0].position, W[k].position, W[k + 1].position);
            W.clear();
        }
    }
    return out;
}

namespace {

ObjMesh MakeMesh(std::vector<ObjVertex>& vertices, std::vector<uint32_t>& indices,
                 const std::string& name) {
    // The vectors are moved out, which leaves their contents unspecified; the clear calls below
    // make them empty, ready to collect the next mesh.
    ObjMesh mesh(std::move(vertices), std::move(indices));
    mesh.name = name;
    vertices.clear();
    indices.clear();
    return mesh;
}

} // namespace

// Returns false for another extension, for a file that does not open or when nothing was
// collected, and throws for a folder or a malformed number.
bool ObjMeshLoader::LoadObjFile(std::string path) {
    if (!EndsWith(path, ".obj"))
        return false;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw ObjLoadError("OBJ file \"" + path + "\" is a folder, not a file");
    std::ifstream file(path);
    if (!file)
        return false;
    // Cleared only after the file has opened, so a call that fails before this point keeps the
    // earlier meshes.
    meshes.clear();
    vertices.clear();
    indices.clear();

    // These lists last for the whole file, because face references count from its beginning and
    // not from the start of a mesh.
    std::vector<ObjVector3> positions, normals;
    std::vector<ObjVector2> textures;
    std::vector<ObjVertex> current;
    std::vector<uint32_t> currentIndices;
    std::vector<std::string> materialNames;
    bool listening = false;
    std::string meshName;
    long lineNumber = 0;
    std::string line;
    const auto say = [this](Message kind, const std::string& text) {
        if (log)
            log(kind, text);
    };
    const std::string where = "OBJ file \"" + path + "\"";
    // Each mesh as it is made, with the counts of the mesh itself.
    const auto addMesh = [&](const std::string& name) {
        meshes.push_back(MakeMesh(current, currentIndices, name));
        const ObjMesh& made = meshes.back();
        say(Message::Detail, where + ": mesh \"" + made.name + "\" of " +
                                 std::to_string(made.vertices.size()) + " face vertices and " +
                                 std::to_string(made.indices.size() / 3) + " triangles");
    };
    while (ReadTextLine(file, line)) {
        ++lineNumber;
        try {
            const std::string word = LeadingWord(line);
            // A line that merely begins with g, such as "group1", also starts a group, under the
            // name "unnamed".
            if (word == "o" || word == "g" || (!line.empty() && line[0] == 'g')) {
                const std::string named =
                    (word == "o" || word == "g") ? RestOfLine(line) : std::string("unnamed");
                // The first name line only sets the name, so faces still pending from before it
                // join that mesh. Later ones close the mesh if it has triangles, and otherwise
                // just rename it.
                if (!listening) {
                    listening = true;
                    meshName = named;
                } else if (!currentIndices.empty() && !current.empty()) {
                    addMesh(meshName);
                    meshName = RestOfLine(line);
                } else {
                    meshName = named;
                }
            }
            if (word == "v") {
                const std::vector<float> p = Numbers(line, 3, "v");
                positions.push_back({p[0], p[1], p[2]});
            }
            if (word == "vt") {
                const std::vector<float> t = Numbers(line, 2, "vt");
                textures.push_back({t[0], t[1]});
            }
            if (word == "vn") {
                const std::vector<float> n = Numbers(line, 3, "vn");
                normals.push_back({n[0], n[1], n[2]});
            }
            if (word == "f") {
                std::vector<ObjVertex> face;
                // The inner try limits the damage to one face: its line is reported and reading
                // goes on. Nothing has been appended yet at that point, so the vertex and index
                // lists stay in step.
                try {
                    face = ParseFaceVertices(positions, textures, normals, line);
                } catch (const ObjSkippedFace& skipped) {
                    say(Message::Notice, where + ", line " + std::to_string(lineNumber) +
                                             ": face skipped, " + skipped.what());
                    continue;
                }
                // Each face is stored twice, for the mesh being collected and for the whole file,
                // and each copy needs its own offset.
                current.insert(current.end(), face.begin(), face.end());
                vertices.insert(vertices.end(), face.begin(), face.end());
                // Indices from the triangulation start at 0 for each face. If current held 4
                // vertices before a triangle was added, the offset is 4 and index 2 becomes 6.
                const uint32_t firstCurrent = uint32_t(current.size() - face.size());
                const uint32_t firstAll = uint32_t(vertices.size() - face.size());
                for (uint32_t k : TriangulatePolygon(face)) {
                    currentIndices.push_back(firstCurrent + k);
                    indices.push_back(firstAll + k);
                }
            }
            // A change of material splits the mesh, while meshName stays for the part that
            // follows. "g box", "usemtl a", faces, "usemtl b", faces gives "box_2" and then "box",
            // which take the materials a and b by position.
            if (word == "usemtl") {
                materialNames.push_back(RestOfLine(line));
                if (!currentIndices.empty() && !current.empty())
                    addMesh(meshName + "_2");
            }
            if (word == "mtllib") {
                // The library is looked up beside the OBJ file: "models/car.obj" with "mtllib
                // car.mtl" gives "models/car.mtl".
                const std::vector<std::string> folders = SplitAtSeparator(path, "/");
                std::string materialPath;
                if (folders.size() > 1)
                    for (size_t k = 0; k + 1 < folders.size(); ++k)
                        materialPath += folders[k] + "/";
                materialPath += RestOfLine(line);
                // The materials are loaded while this message is built, so the call to say must
                // stay even when no log is set. A library that does not open is only reported.
                say(Message::Detail,
                    where + ": materials from \"" + materialPath + "\"" +
                        (LoadMtlFile(materialPath) ? "" : ", which cannot be read"));
            }
        } catch (const std::invalid_argument& e) {
            throw ObjLoadError("OBJ file \"" + path + "\", line " + std::to_string(lineNumber) +
                               ": " + e.what());
        } catch (const std::out_of_range& e) {
            throw ObjLoadError("OBJ file \"" + path + "\", line " + std::to_string(lineNumber) +
                               ": " + e.what());
        }
    }
    // No further name line closes the last mesh, so it is added here.
    if (!currentIndices.empty() && !current.empty())
        addMesh(meshName);
    say(Message::Detail, where + ": " + std::to_string(positions.size()) + " positions, " +
                             std::to_string(textures.size()) + " texture coordinates, " +
                             std::to_string(normals.size()) + " normals, " +
                             std::to_string(meshes.size()) + " meshes, " +
                             std::to_string(indices.size() / 3) + " triangles");

    // Materials by position: the i-th "usemtl" name to the i-th mesh.
    for (size_t i = 0; i < materialNames.size() && i < meshes.size(); ++i)
        for (const ObjMaterial& material : materials)
            if (material.name == materialNames[i]) {
                // The first material of that name wins. Matching after the whole file is read lets
                // an "mtllib" line stand below the "usemtl" lines that need it.
                meshes[i].material = material;
                break;
            }
    return !meshes.empty() || !vertices.empty() || !indices.empty();
}

// Collects the lines of one material at a time in a local value and appends it to materials when
// the next one begins or the file ends. Materials already in the list stay.
bool ObjMeshLoader::LoadMtlFile(std::string path) {
    if (!EndsWith(path, ".mtl"))
        return false;
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw ObjLoadError("MTL file \"" + path + "\" is a folder, not a file");
    std::ifstream file(path);
    if (!file)
        return false;
    ObjMaterial material;
    bool listening = false;
    long lineNumber = 0;
    std::string line;
    while (ReadTextLine(file, line)) {
        ++lineNumber;
        try {
            const std::string word = LeadingWord(line);
            const std::string rest = RestOfLine(line);
            if (word == "newmtl") {
                // The first "newmtl" has no finished material before it; each later one stores the
                // previous material and starts again from default values, so nothing carries over.
                if (listening) {
                    materials.push_back(material);
                    material = ObjMaterial();
                } else {
                    listening = true;
                }
                // "newmtl" and one blank take 7 characters, so a line no longer than that has no
                // name to give.
                material.name = line.size() > 7 ? rest : std::string("none");
            } else if (word == "Ka" || word == "Kd" || word == "Ks") {
                const std::vector<std::string> pieces = SplitAtSeparator(rest, " ");
                // A colour line without exactly three pieces is passed over, and the colour keeps
                // the value it had.
                if (pieces.size() != 3)
                    continue;
                const ObjVector3 colour{ToFloat(pieces[0]), ToFloat(pieces[1]), ToFloat(pieces[2])};
                (word == "Ka" ? material.Ka : word == "Kd" ? material.Kd : material.Ks) = colour;
            } else if (word == "Ns") {
                material.Ns = ToFloat(rest);
            } else if (word == "Ni") {
                material.Ni = ToFloat(rest);
            } else if (word == "d") {
                material.d = ToFloat(rest);
            } else if (word == "illum") {
                material.illum = ToInt(rest);
            } else if (word == "map_Ka") {
                material.map_Ka = rest;
            } else if (word == "map_Kd") {
                material.map_Kd = rest;
            } else if (word == "map_Ks") {
                material.map_Ks = rest;
            } else if (word == "map_Ns") {
                material.map_Ns = rest;
            } else if (word == "map_d") {
                material.map_d = rest;
            } else if (word == "map_Bump" || word == "map_bump" || word == "bump") {
                material.map_bump = rest;
            }
        } catch (const std::invalid_argument& e) {
            throw ObjLoadError("MTL file \"" + path + "\", line " + std::to_string(lineNumber) +
                               ": " + e.what());
        } catch (const std::out_of_range& e) {
            throw ObjLoadError("MTL file \"" + path + "\", line " + std::to_string(lineNumber) +
                               ": " + e.what());
        }
    }
    // The last material has no "newmtl" after it to store it, so it is added here.
    materials.push_back(material);
    return !materials.empty();
}
