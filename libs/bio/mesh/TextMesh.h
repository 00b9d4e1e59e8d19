#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A triangle mesh read from a text mesh file: the vertex count, that many vertex records
// x, y, z [m], the triangle count and that many triangle records i, j, k (0-based vertex
// indices). Within a record the numbers are separated by exactly one non-blank character
// (0.5,1,-2); blanks and line ends may stand anywhere around numbers and separators, and
// anything after the last triangle is ignored.
struct TextMesh {
    std::vector<double> vertices;   // 3 per vertex, in file order
    std::vector<int32_t> triangles; // 3 per triangle, in file order

    int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int TriangleCount() const { return static_cast<int>(triangles.size() / 3); }
};

struct TextMeshResult {
    TextMesh mesh;     // empty when the file could not be read completely
    std::string error; // empty on success; names the file and the record otherwise
    int skipped = 0;   // triangles left out for naming vertices outside the list

    bool Ok() const { return error.empty(); }
};

// Reads the file (a relative name against the working directory). A file that cannot be
// opened, ends early, holds a malformed number or a triangle index outside the vertex list
// gives an empty mesh and an error text; each caller decides what that means for it. With
// skipBadTriangles a triangle outside the vertex list is left out and counted instead.
TextMeshResult ReadTextMesh(const std::string& fileName, bool skipBadTriangles = false);
