/*
 * Builds triangle meshes for a flat panel or for a cylinder wall with an optional closed bottom.
 * Both builders derive and check the interval counts first, then lay out the nodes row by row with
 * an index map entry for each grid position, and then join grid positions into triangles. The
 * bottom comes last because it starts from the lowest wall ring and appends its own nodes behind
 * the wall's. The connection queries need the finished rows, columns and quarter.
 */
#include "MembraneMesh.h"

#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"

#include <cmath>

namespace membrane {

namespace {

// The number of mesh intervals along a length. A non-positive size would divide by zero
// (or count backwards), so it is refused before the division.
int Intervals(double length, double meshSize, const char* parameter, ISimObjectLogger& logger) {
    RequirePositive(logger, parameter, meshSize);
    const double count = std::trunc(length / meshSize);
    // The negated comparison also catches NaN. Truncation makes the real spacing no finer than
    // asked: a length of 10 at size 3 gives 3 intervals of 3.33.
    if (!(count >= 2.0))
        logger.RaiseParameterError(parameter, "Please try a smaller meshsize");
    RequireSize(logger, parameter, count, kMaxMeshNodes, "mesh intervals");
    return int(count);
}

// The nodes of the grid and the closed bottom, refused before any is made.
void CheckNodeCount(double rows, double columns, double quarter, bool bottom,
                    ISimObjectLogger& logger) {
    // An upper bound, in doubles so that the products cannot overflow an int. With a closed bottom
    // it counts the seam column and the lowest ring twice: for quarter = 2 the bottom term is 13,
    // while AddBottom adds 5 nodes.
    const double nodes = rows * columns + (bottom ? 2.0 * quarter * (quarter + 1.0) + 1.0 : 0.0);
    RequireSize(logger, "MeshSize_R", nodes, kMaxMeshNodes, "mesh nodes (with MeshSize_C)");
}

// The two triangles of each grid cell of the wall or panel.
void AddGridTriangles(MembraneMesh& mesh) {
    for (int r = 0; r + 1 < mesh.rows; ++r)
        for (int c = 0; c + 1 < mesh.columns; ++c) {
            // The two triangles run along their shared diagonal in opposite directions, which
            // gives them the same winding.
            mesh.triangles.push_back(
                {mesh.Node(r + 1, c + 1), mesh.Node(r, c), mesh.Node(r + 1, c)});
            mesh.triangles.push_back(
                {mesh.Node(r, c), mesh.Node(r + 1, c + 1), mesh.Node(r, c + 1)});
        }
}

// The closed bottom of a whole cylinder: four quarter patches, each a triangular array
// whose row 0 is a quarter of the lowest ring and whose rows shrink towards the centre.
// The first quarter is placed by scaling its ring polyline towards the centre; the others
// are its mirror images, so the bottom is as symmetric as the ring.
void AddBottom(MembraneMesh& mesh, double bottomDepth, double lowestZ) {
    const int g = mesh.quarter;
    const int lowest = mesh.rows - 1;
    const Eigen::Vector3d centre(mesh.axis.x(), mesh.axis.y(), lowestZ + bottomDepth);
    auto mirrorY = [&](const Eigen::Vector3d& p) {
        return Eigen::Vector3d(p.x(), 2.0 * mesh.axis.y() - p.y(), p.z());
    };
    auto mirrorX = [&](const Eigen::Vector3d& p) {
        return Eigen::Vector3d(2.0 * mesh.axis.x() - p.x(), p.y(), p.z());
    };
    auto addNode = [&](const Eigen::Vector3d& p) {
        mesh.nodes.push_back(p);
        return mesh.NodeCount() - 1;
    };
    // patch[q][k][l]: patch q, row k (g - k + 1 entries).
    std::vector<std::vector<int>> patch[4];
    for (int q = 0; q < 4; ++q) {
        patch[q].resize(size_t(g));
        for (int k = 0; k < g; ++k)
            patch[q][size_t(k)].resize(size_t(g - k + 1));
        // Patch q takes ring columns q * g to (q + 1) * g, so neighbouring patches share their end
        // nodes.
        for (int l = 0; l <= g; ++l)
            patch[q][0][size_t(l)] = mesh.Node(lowest, q * g + l);
    }
    const auto& ring = patch[0][0];
    auto at = [&](int q, int k, int l) -> int& { return patch[q][size_t(k)][size_t(l)]; };
    for (int k = 1; k < g; ++k)
        for (int l = 0; l <= g - k; ++l) {
            // The point at parameter s = g l / (g - k) along the ring quarter.
            const int whole = g * l / (g - k);
            // For g = 4, k = 1, l = 1, s is 4/3: whole = 1 and frac = 1/3, a third of the way from
            // ring node 1 to 2, then drawn in to 3/4 of its distance from the centre. A row's last
            // entry has whole = g, with no further ring node to read.
            const double frac = double(g * l % (g - k)) / double(g - k);
            Eigen::Vector3d q = mesh.nodes[size_t(ring[size_t(whole)])];
            if (whole < g)
                q += frac * (mesh.nodes[size_t(ring[size_t(whole + 1)])] - q);
            at(0, k, l) = addNode(centre + (1.0 - double(k) / g) * (q - centre));
        }
    // Entry 0 is the first patch's end node, which lies on the mirror line; mirroring it as well
    // would duplicate it and split the mesh there. Mirroring reverses the direction round the
    // ring, hence the backward index g - k - l.
    for (int k = 1; k < g; ++k) {
        at(1, k, 0) = at(0, k, g - k);
        for (int l = 1; l <= g - k; ++l)
            at(1, k, l) = addNode(mirrorY(mesh.nodes[size_t(at(0, k, g - k - l))]));
    }
    for (int k = 1; k < g; ++k) {
        at(2, k, 0) = at(1, k, g - k);
        for (int l = 1; l <= g - k; ++l)
            at(2, k, l) = addNode(mirrorX(mesh.nodes[size_t(at(1, k, g - k - l))]));
    }
    // This patch closes the circle, so both end entries of a row already exist and only the
    // interior ones are made; row g - 1 has none.
    for (int k = 1; k < g; ++k) {
        at(3, k, 0) = at(2, k, g - k);
        at(3, k, g - k) = at(0, k, 0);
        for (int l = 1; l < g - k; ++l)
            at(3, k, l) = addNode(mirrorX(mesh.nodes[size_t(at(0, k, g - k - l))]));
    }
    const int centreNode = addNode(centre);
    // A strip has g - k triangles based on row k and g - k - 1 based on the shorter row k + 1.
    // With its tip triangle at the centre, each patch has g * g triangles.
    for (int k = 0; k + 1 < g; ++k)
        for (int q = 0; q < 4; ++q)
            for (int j = 0; j < g - k; ++j) {
                // Both branches keep the same cyclic order, and so the same winding; only the
                // first vertex differs.
                if (q < 3)
                    mesh.triangles.push_back({at(q, k + 1, j), at(q, k, j + 1), at(q, k, j)});
                else
                    mesh.triangles.push_back({at(q, k, j), at(q, k + 1, j), at(q, k, j + 1)});
                if (j < g - k - 1)
                    mesh.triangles.push_back(
                        {at(q, k, j + 1), at(q, k + 1, j), at(q, k + 1, j + 1)});
            }
    for (int q = 0; q < 4; ++q)
        mesh.triangles.push_back({at(q, g - 1, 1), at(q, g - 1, 0), centreNode});
}

} // namespace

int MembraneMesh::TopConnection(int column) const {
    // Counts backwards from the quarter column and wraps below zero. With 9 columns and quarter =
    // 2, columns 0, 2 and 3 give 2, 0 and 7; the seam column 8 gives 2, like column 0.
    return column <= quarter ? quarter - column : quarter - column + columns - 1;
}

std::vector<int> MembraneMesh::BottomConnections(int count) const {
    std::vector<int> nodesOut;
    // count must be at least 1. The division drops any remainder: with 9 columns and quarter = 2,
    // count = 4 picks columns 2, 0, 6 and 4, while count = 3 also steps by 2 and leaves a wider
    // last gap.
    const int step = (columns - 1) / count;
    for (int k = 0; k < count; ++k) {
        int column = quarter - k * step;
        if (column < 0)
            column += columns - 1;
        nodesOut.push_back(Node(rows - 1, column));
    }
    return nodesOut;
}

MembraneMesh BuildPanelMesh(const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                            const Eigen::Vector3d& bs, double meshSizeR, double meshSizeC,
                            ISimObjectLogger& logger) {
    MembraneMesh mesh;
    mesh.rows = Intervals((bs - ts).norm(), meshSizeR, "MeshSize_R", logger) + 1;
    mesh.columns = Intervals((te - ts).norm(), meshSizeC, "MeshSize_C", logger) + 1;
    mesh.quarter = (mesh.columns - 1) / 4;
    CheckNodeCount(mesh.rows, mesh.columns, 0.0, false, logger);
    const int R = mesh.rows, C = mesh.columns;
    mesh.nodes.reserve(size_t(R) * C);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            // x and y come from the edge ts to te alone and z from the heights of ts and bs, so
            // rows are level and columns vertical.
            const double fc = double(c) / (C - 1), fr = double(r) / (R - 1);
            mesh.nodes.emplace_back(ts.x() + fc * (te.x() - ts.x()),
                                    ts.y() + fc * (te.y() - ts.y()),
                                    ts.z() + fr * (bs.z() - ts.z()));
            mesh.indexMap.push_back(r * C + c);
        }
    AddGridTriangles(mesh);
    return mesh;
}

MembraneMesh BuildCylinderMesh(const Eigen::Vector3d& ts, const Eigen::Vector3d& te,
                               const Eigen::Vector3d& bs, double meshSizeR, double meshSizeC,
                               double startDeg, double endDeg, bool closedBottom,
                               double bottomDepth, ISimObjectLogger& logger) {
    MembraneMesh mesh;
    mesh.cylinder = true;
    mesh.rows = Intervals((bs - ts).norm(), meshSizeR, "MeshSize_R", logger) + 1;
    mesh.diameter = (te - ts).norm();
    mesh.axis = Eigen::Vector2d(0.5 * (ts.x() + te.x()), 0.5 * (ts.y() + te.y()));
    mesh.topZ = 0.5 * (ts.z() + te.z());
    const double radius = 0.5 * mesh.diameter;
    const double span = (endDeg - startDeg) * kPi / 180.0;
    const double start = startDeg * kPi / 180.0;
    // Column intervals in a multiple of 4, from the arc length span * D / 2.
    RequirePositive(logger, "MeshSize_C", meshSizeC);
    // A whole circle of diameter 10 at size 1 has an arc of 31.4, so quarters = trunc(7.85) = 7,
    // giving 28 intervals of 1.12.
    const double quarters = std::trunc(span * mesh.diameter / (8.0 * meshSizeC));
    if (!(quarters >= 2.0))
        logger.RaiseParameterError("MeshSize_C", "Please try a smaller meshsize");
    CheckNodeCount(mesh.rows, 4.0 * quarters + 1.0, quarters, closedBottom, logger);
    const int J = 4 * int(quarters);
    const int R = mesh.rows;
    mesh.columns = J + 1;
    mesh.quarter = J / 4;
    mesh.wholeCircle = endDeg - startDeg > 359.9;
    // The bottom's quarter patches start from the four quarters of a closed ring.
    if (closedBottom && !mesh.wholeCircle)
        logger.RaiseParameterError("Bottom", "A closed bottom needs the whole circle: Radians "
                                             "must span more than 359.9 degrees");
    mesh.bottom = closedBottom;
    const int g = mesh.quarter;
    auto ringZ = [&](int r) { return mesh.topZ + double(r) * (bs.z() - mesh.topZ) / (R - 1); };
    auto onCircle = [&](double theta, double z) {
        return Eigen::Vector3d(mesh.axis.x() + radius * std::sin(theta),
                               mesh.axis.y() + radius * std::cos(theta), z);
    };
    // The closed ring starts at theta = 0 whatever startDeg is, because the mirroring here and in
    // AddBottom needs the quarter ends on the lines through the axis. Only the first quarter is
    // computed; reflecting it keeps rounding from upsetting the symmetry.
    if (mesh.wholeCircle) {
        mesh.nodes.reserve(size_t(R) * J);
        for (int r = 0; r < R; ++r) {
            const size_t first = mesh.nodes.size();
            for (int c = 0; c <= g; ++c)
                mesh.nodes.push_back(onCircle(c * 2.0 * kPi / J, ringZ(r)));
            // For g = 2, column 3 reflects column 1 and column 4 reflects column 0.
            for (int c = g + 1; c <= 2 * g; ++c) {
                Eigen::Vector3d p = mesh.nodes[first + size_t(2 * g - c)];
                p.y() = 2.0 * mesh.axis.y() - p.y();
                mesh.nodes.push_back(p);
            }
            for (int c = 2 * g + 1; c < 4 * g; ++c) {
                Eigen::Vector3d p = mesh.nodes[first + size_t(4 * g - c)];
                p.x() = 2.0 * mesh.axis.x() - p.x();
                mesh.nodes.push_back(p);
            }
            for (int c = 0; c < J; ++c)
                mesh.indexMap.push_back(r * J + c);
            // The extra entry maps column J back to the row's first node, so the last cells close
            // the ring without a duplicate seam.
            mesh.indexMap.push_back(r * J);
        }
    } else {
        mesh.nodes.reserve(size_t(R) * (J + 1));
        for (int r = 0; r < R; ++r)
            for (int c = 0; c <= J; ++c) {
                // An open arc has J + 1 distinct nodes per row, so its map is the identity.
                mesh.nodes.push_back(onCircle(start + c * span / J, ringZ(r)));
                mesh.indexMap.push_back(r * (J + 1) + c);
            }
    }
    AddGridTriangles(mesh);
    if (closedBottom)
        AddBottom(mesh, bottomDepth, bs.z());
    return mesh;
}

} // namespace membrane
