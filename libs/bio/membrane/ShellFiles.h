#pragma once

#include <Eigen/Core>
#include <array>
#include <string>
#include <vector>

namespace membrane {

// The shell's node file: the node positions [m] (x, y, z with z down), the top nodes whose
// motion the model imposes, the bottom connection nodes and the bottom node (0-based).
struct ShellNodeFile {
    std::vector<Eigen::Vector3d> nodes;
    std::vector<int> top;
    std::vector<int> bottomConnections;
    int bottomNode = 0;
};

// Nodes of one shell, far beyond any bag or net (the triangles may be twice as many): the
// counts are checked before the lists are sized.
constexpr int kMaxShellNodes = 1000000;

// Both files are a stream of numbers. Within a node or triangle line exactly one non-blank
// separator character stands between consecutive numbers, with optional white space
// around it; elsewhere white space alone separates them. A file that cannot be opened or
// read as that, or whose indices lie outside the node list, raises CExceptions naming the
// file and the place.
ShellNodeFile ReadShellNodeFile(const std::string& path);

// The triangles (three node indices each) of the mesh file, checked against the node
// count: indices inside the node list, no triangle without area and no node that belongs
// to no triangle (it would have no mass).
std::vector<std::array<int, 3>> ReadShellMeshFile(const std::string& path,
                                                  const std::vector<Eigen::Vector3d>& nodes);

} // namespace membrane
