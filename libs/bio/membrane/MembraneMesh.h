#pragma once

#include <Eigen/Core>
#include <array>
#include <vector>

class ISimObjectLogger;

namespace membrane {

// A generated membrane mesh: a vertical panel or a cylinder wall (whole or a sector),
// optionally closed by a flat or conical bottom. Positions are global (z down) [m].
// The wall is a grid of rows (row 0 on top) and columns; the index map gives the node of
// each grid point, so the whole circle's closing column J refers back to column 0.
struct MembraneMesh {
    int rows = 0;    // R
    int columns = 0; // C
    int quarter = 0; // g: a quarter of the column intervals, trunc((C - 1) / 4)
    bool cylinder = false;
    bool wholeCircle = false;
    bool bottom = false;        // closed bottom; its centre is the last node
    Eigen::Vector2d axis{0, 0}; // cylinder axis (x, y) [m]
    double diameter = 0.0;      // cylinder diameter [m]
    double topZ = 0.0;          // z of the top ring [m]
    std::vector<Eigen::Vector3d> nodes;
    std::vector<int> indexMap; // rows * columns, the node at r * columns + c
    std::vector<std::array<int, 3>> triangles;

    int Node(int row, int column) const { return indexMap[size_t(row) * columns + column]; }
    int NodeCount() const { return int(nodes.size()); }
    int TriangleCount() const { return int(triangles.size()); }
    // The top-connection number (0-based) of the top node of column i, i = 0 ... C - 2:
    // numbered from column g backwards, so that connection 0 sits at column g.
    int TopConnection(int column) const;
    // The node of each of count >= 2 bottom connections, spread evenly along the lowest
    // row from column g backwards.
    std::vector<int> BottomConnections(int count) const;
};

// Nodes of a generated mesh, far beyond any net or bag: each carries its triangles
// matrices and a share of the derivative's loops.
constexpr double kMaxMeshNodes = 100000;

// The vertical panel from the top start ts to the top end te, its rows reaching down to
// the z of the bottom start bs. Mesh sizes that give fewer than two intervals are refused
// through the logger as parameter errors on "MeshSize_R" / "MeshSize_C".
MembraneMesh BuildPanelMesh(const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                            const Eigen::Vector3d& bs, double meshSizeR, double meshSizeC,
                            ISimObjectLogger& logger);

// The cylinder whose top diameter runs from ts to te, its lowest ring at the z of bs,
// spanning the angles [degrees] from startDeg to endDeg (measured from +y towards +x). A
// span above 359.9 degrees is the whole circle, built in mirrored quarters; bottomDepth
// places the centre of the closed bottom below the lowest ring (0: flat).
MembraneMesh BuildCylinderMesh(const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                               const Eigen::Vector3d& bs, double meshSizeR, double meshSizeC,
                               double startDeg, double endDeg, bool closedBottom,
                               double bottomDepth, ISimObjectLogger& logger);

} // namespace membrane
