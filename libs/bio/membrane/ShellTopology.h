#pragma once

#include <array>
#include <vector>

namespace membrane {

// The edge neighbours of a shell element, which its rotation-free bending patch reads.
// Edge 1 joins vertices 1 and 2, edge 2 vertices 2 and 3, edge 3 vertices 3 and 1. With
// three neighbours the patch is type 3; with two, type 2, the element's vertices rotated so
// that the free edge is edge 1; with one or none, type 1 (no bending). Entries of a missing
// neighbour are 0.
struct ShellPatch {
    int type = 1;
    int neighbour[3] = {0, 0, 0}; // element across edge 1, 2, 3
    int opposite[3] = {0, 0, 0};  // that element's vertex off the shared edge
};

// The patch of an element from what the search found across its three edges: the
// neighbour element and its vertex off the edge, where found. A type-2 element's vertices
// are rotated in place.
ShellPatch PatchFromNeighbours(std::array<int, 3>& triangle, const bool found[3],
                               const int neighbour[3], const int opposite[3]);

// The patches of all elements. Across each edge the neighbour is the lowest-index other
// element holding both of its vertices. Type-2 elements have their vertex order rotated in
// triangles, which every later use of the mesh must see.
std::vector<ShellPatch> BuildShellTopology(std::vector<std::array<int, 3>>& triangles);

} // namespace membrane
