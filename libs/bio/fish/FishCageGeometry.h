#pragma once

#include "ISignalPort.h"

#include <Eigen/Core>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class CEnvironment;
class ISimObjectCreator;

namespace Fish {

// The vectors and matrices of the cage's sources [m, m/s, N ...].
typedef Eigen::Vector3d V3;
typedef Eigen::Matrix3d M3;

// Lengths of bars, links and chains at or below this count as zero [m]: 2^-52.
constexpr double kTinyLength = std::numeric_limits<double>::epsilon();

// The 3-vector that a port of the cage gives at time t.
inline Eigen::Vector3d PortVector(ISignalPort* port, double t, const double* X) {
    const double* v = port->GetValues(t, X);
    return Eigen::Vector3d(v[0], v[1], v[2]);
}

// The net node nearest to a point, and the bottom depth below the point [m].
struct NearestNetNodeResult {
    double Position[3];
    double Normal[3]; // outward unit normal
    double BottomDepth;
};

// A point projected onto the net, with what an obstacle needs to follow the net.
struct NetProjection {
    double Foot[3];           // foot point on the net [m]
    double Normal[3];         // net normal there
    double Distance;          // signed distance of the point along that normal [m]
    double Guidance[3];       // point to steer for along the net [m]
    double NormalVelocity[3]; // normal part of the velocity relative to the net [m/s]
    double DownNet[3];        // unit direction down the net
};

// Accumulates the normal equations of the least-squares quartic bottom surface
// z(x, y) = c0 x^4 + c1 x^3 y + c2 x^2 y^2 + c3 x y^3 + c4 y^4 + c5 x^3 + c6 x^2 y + c7 x y^2
//         + c8 y^3 + c9 x^2 + c10 y^2 + c11 x y + c12 x + c13 y + c14.
struct BottomSurfaceFit {
    Eigen::Matrix<double, 15, 15>& A;
    Eigen::Matrix<double, 15, 1>& b;
    void AddSample(double x, double y, double z);
    static void Monomials(double x, double y, double m[15]);
};

// n! for n >= 2 and 1 below, in double: exact while it stays below 2^53.
double Factorial(int n);

// A point on the net between four nodes: the upper and lower node of one column, then of the
// next; nodes[0] + weights[0] (nodes[1] - nodes[0]) in each column, then weights[1] of the
// way from the first column's point to the second's.
struct NetPoint {
    int Nodes[4] = {};
    double Weights[2] = {};
};

// The shape of a fish population's net cage: its nodes as read from the node file and then
// from the states, the triangles of the mesh file, the edges between neighbouring nodes, the
// twine area lumped at each node, the top points it hangs from, and the queries that the
// fish and the population ask of it (nearest node, bottom depth, projection of an obstacle).
//
// Nodes are numbered ring by ring from the top: node r*C + j is column j of ring r, columns
// counted in the direction of increasing angle (from x towards y); with ModelBottom the last
// node is the apex. Frame: z down, z = 0 the still-water surface; SI units.
class FishCageGeometry {
public:
    typedef Eigen::Vector3d Vector3;

    // The input files; errors go through the creator and name the file. The node file's
    // positions are moved by InitialPosition.
    void ReadNodeFile(ISimObjectCreator* creator, const std::string& name);
    void ReadMeshFile(ISimObjectCreator* creator, const std::string& name);
    // The twine area of solidity Sn lumped at the nodes, a third of each triangle's share.
    void LumpTwineAreas(double Sn);
    // The net between the top points and the top ring, and the second share of the cone
    // around the apex (the solidity enters the cone twice).
    void AddTopAndApexAreas(double Sn);
    // Edges, their rest lengths, the node arrays of the evaluations and the initial normals.
    void BuildGrid();
    // The nearest-node tables of the wall and, with CheckBottomEdge, of the bottom.
    void FillCellTables();
    // The representative mesh-bar length and mesh area of a net of solidity Sn.
    void SetMeshSize(double Sn);

    // The interpolation of the point at a fractional column and a depth: the first ring
    // interval of the column down to the bottom-ring row that holds the depth, else the
    // nearest ring.
    NetPoint PointAtColumn(double column, double depth) const;
    // The interpolation of the point at an angle around the cage [rad] and a depth: the first
    // ring interval of the column that holds the depth, else the cone below the last ring.
    NetPoint PointAtAngle(double angle, double depth) const;
    void Interpolate(const NetPoint& point, double out[3]) const;
    // The last node, in node order, whose depth is at most depth; -1 when none is.
    int LastNodeAbove(double depth) const;
    double Volume() const;

    // Top point i of the net's top connections [m].
    void TopConnectionPoint(int i, double t, const double* X, double out[3]) const;
    // The rotating tank flow at a position: a solid-body rotation about the z axis reaching
    // U_RadialMax at the cage radius, plus the constant vertical U_UzConst [m/s].
    void DummyTankVelocity(const double position[3], double out[3]) const;
    // Unit node normals from the positions by the ring stencil (outwards through the wall,
    // downwards through the bottom); without ModelBottom the last ring keeps zero normals.
    void ComputeNodeNormals();

    // Cell grid of the nearest-node tables: 4 m cells, 32 along each axis, in a box of
    // 128 m centred on the cage's axis (x, y) and reaching from z = -16 to 112 m.
    int MortonKey(const double point[3]) const;
    void MortonCellCentre(int key, double out[3]) const;
    bool InCellBox(const double point[3]) const;
    // Read-only, safe from many threads between geometry refreshes.
    NearestNetNodeResult NearestNetNode(const double point[3]) const;
    // Records the obstacle's ring and depth; on the evaluating thread only.
    NetProjection ProjectOntoNet(const double point[3], double step, const double velocity[3]);
    // Positions, velocities, one nearest-node walk step per cell and the node normals; the
    // body of an OpenMP parallel region (each loop divided statically over its threads).
    void RefreshNetGeometry(const double* X);
    // The mean depth of the bottom-ring nodes, the fitted bottom surface and the current
    // under the cage at that depth (none without an environment).
    void RefreshBottom(double t, const double* X, CEnvironment* environment);
    // The fitted bottom surface's depth under (x, y) [m].
    double BottomSurfaceDepth(double x, double y) const;

    // The net's nodes and mesh
    int NodeCount = 0;    // N
    int NodesPerRing = 0; // C
    int RingCount = 0;    // V
    int TopNodeCount = 0;
    int BottomNodeCount = 0;
    std::vector<int> TopNodes;
    std::vector<int> BottomNodes;
    int ApexNode = -1;
    bool ModelBottom = true;
    int TriangleCount = 0;
    std::vector<int> Triangles; // 3 per triangle
    int BottomTriangleCount = 0;
    std::vector<uint32_t> Edges; // lower node in the low half, sorted as unsigned numbers
    int EdgeCount = 0;
    std::vector<double> EdgeRestLength; // [m]
    int BottomRingIndex = 0;
    int WallEdgeCount = 0;
    int BottomEdgeCount = 0;
    int WallNodeCount = 0;
    std::vector<Vector3> NodePositions;
    std::vector<Vector3> NodeVelocities;
    std::vector<Vector3> NodeNormals;
    std::vector<double> NodeArea; // twine area lumped at each node [m^2]
    int NetPositionIndex = -1, NetVelocityIndex = -1;
    double CageRadius = 25.0;       // [m]
    double InitialPosition[3] = {}; // top centre [m]
    double MeshSize = 0.0;          // representative mesh-bar length [m]
    double MeshArea = 0.0;          // [m^2]
    double SkirtDepth = -1.0;       // [m]
    int SkirtNode = -1;
    double SkirtPoint[3] = {};
    bool RigidCage = false; // held still: the walk of the cell tables may settle

    // The top points and where they come from
    bool ExternalTopConnection = false;
    bool ExternalTopBody = false;
    int ExternalTopConnectionNumber = 0;
    double TopConnectionLength = 0.0; // [m]
    int NodesPerTopConnection = 0;
    std::vector<Vector3> TopCirclePoints;
    std::vector<Vector3> TopPoints;
    std::vector<ISignalPort*> TopInPosPorts, TopInVelPorts;

    // The nearest-node tables and the bottom
    bool CheckBottomEdge = false;
    bool IsSmallTank = false;
    std::vector<int> WallCellNode;
    std::vector<int> BottomCellNode;
    // A rigid net whose walk changed no cell has its nearest nodes; later walks are skipped.
    bool CellTablesSettled = false;
    int walkChanges = 0;      // cells the running walk changed, summed over its threads
    double BottomDepth = 0.0; // [m]
    double BottomCurrent[3] = {};
    // In coordinates centred on the cage's axis and scaled by CageRadius; valid once a fit
    // has succeeded (before that the bottom is flat at BottomDepth).
    double BottomSurfaceCoefficients[15] = {};
    bool BottomSurfaceValid = false;
    int ObstacleRingFirst = 0, ObstacleRingLast = -1;
    double ObstacleDepth = 0.0;
    bool UseDummyTankVel = false;
    double U_RadialMax = 0.0, U_UzConst = 0.0; // [m/s]

private:
    double TriangleArea(int t) const;
    // Fills a cell table with the nearest node of [first, end) to every cell centre.
    void FillCellTable(std::vector<int>& table, int first, int end);
    // One step of the nearest-node walk of a cell towards its centre, over the rings
    // [firstRing, lastRing]. Returns whether the entry changed.
    bool WalkCell(std::vector<int>& table, int key, int firstRing, int lastRing);
    // The unit normal of ring node (r, j) by the ring stencil; for the last ring with an
    // apex, *apexPart receives its contribution to the apex normal.
    Vector3 RingNodeNormal(int r, int j, Vector3* apexPart) const;
    // The apex normal from the last ring, after the ring normals.
    void ApexNormal();
    void FitBottomSurface();
    int ExactNearestNode(const double point[3], int first, int end) const;
};

} // namespace Fish
