/*
 * Finds the neighbour of each triangle across its three edges and turns the result into bending
 * patches. BuildShellTopology first lists the elements on every edge, then looks up each element's
 * edges and hands the findings to PatchFromNeighbours, which may rotate the triangle.
 */
#include "ShellTopology.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace membrane {

namespace {

// The smaller index goes into the low half, so both directions share a key: (7, 3) and (3, 7) give
// 7 * 2^32 + 3.
uint64_t EdgeKey(int a, int b) {
    const auto lo = uint64_t(uint32_t(std::min(a, b))), hi = uint64_t(uint32_t(std::max(a, b)));
    return (hi << 32) | lo;
}

int OffEdge(const std::array<int, 3>& t, int a, int b) {
    for (int v : t)
        if (v != a && v != b)
            return v;
    // Reached only when each vertex lies on the edge, as in a triangle that repeats a vertex.
    return t[0];
}

} // namespace

ShellPatch PatchFromNeighbours(std::array<int, 3>& triangle, const bool found[3], const int nb[3],
                               const int op[3]) {
    ShellPatch p;
    const std::array<int, 3> t = triangle;
    const int count = int(found[0]) + int(found[1]) + int(found[2]);
    if (count == 3) {
        p.type = 3;
        for (int k = 0; k < 3; ++k) {
            p.neighbour[k] = nb[k];
            p.opposite[k] = op[k];
        }
    } else if (count == 2) {
        p.type = 2;
        // Rotate so that the free edge becomes edge 1.
        int first = 1, second = 2; // edges 2 and 3 keep their place
        // The rotation is cyclic, which keeps the winding and so the normal. If edge 3 is free,
        // (a, b, c) becomes (c, a, b): old edge 1 is now edge 2 and old edge 2 is edge 3.
        if (!found[2]) {
            triangle = {t[2], t[0], t[1]};
            first = 0;
            second = 1;
        } else if (!found[1]) {
            triangle = {t[1], t[2], t[0]};
            first = 2;
            second = 0;
        }
        p.neighbour[1] = nb[first];
        p.neighbour[2] = nb[second];
        p.opposite[1] = op[first];
        p.opposite[2] = op[second];
    }
    return p;
}

std::vector<ShellPatch> BuildShellTopology(std::vector<std::array<int, 3>>& triangles) {
    // Every element holding an edge, in increasing element order: the map answers the
    // search for "the first other element with both vertices" in one look-up per edge.
    std::unordered_map<uint64_t, std::vector<int>> edgeElements;
    edgeElements.reserve(triangles.size() * 2);
    for (size_t e = 0; e < triangles.size(); ++e) {
        const auto& t = triangles[e];
        for (int k = 0; k < 3; ++k) {
            auto& list = edgeElements[EdgeKey(t[size_t(k)], t[size_t((k + 1) % 3)])];
            // A triangle that repeats a vertex can meet the same edge twice; it is entered once.
            if (list.empty() || list.back() != int(e))
                list.push_back(int(e));
        }
    }
    std::vector<ShellPatch> patches(triangles.size());
    for (size_t e = 0; e < triangles.size(); ++e) {
        const std::array<int, 3> t = triangles[e];
        int nb[3], op[3];
        bool found[3];
        for (int k = 0; k < 3; ++k) {
            const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
            found[k] = false;
            nb[k] = op[k] = 0;
            // If elements 4, 7 and 9 share an edge, 4 takes 7, while 7 and 9 both take 4.
            for (int other : edgeElements[EdgeKey(a, b)])
                if (other != int(e)) {
                    found[k] = true;
                    nb[k] = other;
                    op[k] = OffEdge(triangles[size_t(other)], a, b);
                    break;
                }
        }
        // Rotating here does not disturb later look-ups: they use element numbers and vertex sets,
        // not the vertex order.
        patches[e] = PatchFromNeighbours(triangles[e], found, nb, op);
    }
    return patches;
}

} // namespace membrane
