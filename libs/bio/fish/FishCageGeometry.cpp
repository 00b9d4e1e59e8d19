// The net cage's shape: the node and mesh files, the lumped twine areas and edges, the net
// output points, the geometric queries and the per-evaluation refresh of the net's geometry.
#include "FishCageGeometry.h"

#include "CEnvironment.h"
#include "CPrintDuringExec.h"
#include "CageFile.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"

#include <Eigen/Cholesky>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

namespace Fish {

namespace {

const int kMaxNodes = 65536; // edges pack node indices into 16 bits
// Has to stay 32 unless the bit code changes with it: InterleaveCell and MortonCellCentre loop
// over five bits, and MortonKey uses this value minus one as a bit mask.
const int kCellsPerAxis = 32;
const int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
// MortonKey divides by this size with a shift of 2, and MortonCellCentre's offsets contain half of
// it (-62 = -64 + 2, -14 = -16 + 2), so a new size needs all three changed together.
const double kCellSize = 4.0; // [m]

// Interleaves the five low bits of the cell indices, x in bit 0 of each group of three.
int InterleaveCell(int i, int j, int k) {
    // For example cell (3, 1, 0) gives 1 (x bit 0) + 2 (y bit 0) + 8 (x bit 1) = 11.
    int key = 0;
    for (int b = 0; b < 5; ++b)
        key |= (((i >> b) & 1) << (3 * b)) | (((j >> b) & 1) << (3 * b + 1)) |
               (((k >> b) & 1) << (3 * b + 2));
    return key;
}

double SquaredDistance(const FishCageGeometry::Vector3& a, const double* p) {
    const double dx = a.x() - p[0], dy = a.y() - p[1], dz = a.z() - p[2];
    return dx * dx + dy * dy + dz * dz;
}

double Distance(const FishCageGeometry::Vector3& a, const FishCageGeometry::Vector3& b) {
    return (a - b).norm();
}

// A zero vector comes back as zero instead of NaN, so a degenerate face drops out of a sum of unit
// normals.
FishCageGeometry::Vector3 Unit(const FishCageGeometry::Vector3& v) {
    const double length = v.norm();
    return length > 0.0 ? FishCageGeometry::Vector3(v / length) : v;
}

} // namespace

// The 15 products x^a y^b with a + b <= 4. Their order fixes the meaning of
// BottomSurfaceCoefficients, as both the fit and BottomSurfaceDepth take their terms from here.
void BottomSurfaceFit::Monomials(double x, double y, double m[15]) {
    const double x2 = x * x, y2 = y * y;
    const double values[15] = {x2 * x2, x2 * x * y, x2 * y2, x * y2 * y, y2 * y2,
                               x2 * x,  x2 * y,     x * y2,  y2 * y,     x2,
                               y2,      x * y,      x,       y,          1.0};
    std::copy(values, values + 15, m);
}

// Adds one point to the least-squares normal equations: A gains the outer product of the monomials
// and b gains z times them. It accumulates, so the caller zeroes A and b first.
void BottomSurfaceFit::AddSample(double x, double y, double z) {
    double m[15];
    Monomials(x, y, m);
    for (int r = 0; r < 15; ++r) {
        for (int c = 0; c < 15; ++c)
            A(r, c) += m[r] * m[c];
        b(r) += z * m[r];
    }
}

// An n below 2 skips the loop and gives 1; n = 4 gives 2 * 3 * 4 = 24.
double Factorial(int n) {
    double value = 1.0;
    for (int k = 2; k <= n; ++k)
        value *= k;
    return value;
}

// Reads in file order: node count, coordinates, top nodes, bottom-ring nodes and, with
// ModelBottom, the apex. InitialPosition and ModelBottom must be set before the call, and
// ReadMeshFile and BuildGrid depend on the counts found here. The checks protect the later index
// arithmetic, which takes node = ring * NodesPerRing + column without testing it.
void FishCageGeometry::ReadNodeFile(ISimObjectCreator* creator, const std::string& name) {
    CageFile file(creator, "CageNodeFile " + name, name);
    if (!file.IsOpen())
        creator->RaiseError("Indicated CageNodeFile " + ShownPath(name) + " file not found");
    NodeCount = file.Int("expected the node count");
    if (NodeCount < 1 || NodeCount >= kMaxNodes)
        file.Fail("the node count must be at least 1 and below 65536, got " +
                  IntToString(NodeCount));
    NodePositions.resize(static_cast<size_t>(NodeCount));
    for (int i = 0; i < NodeCount; ++i) {
        const std::string what =
            "expected x, y and z of node " + IntToString(i) + " of " + IntToString(NodeCount);
        // The file's coordinates are relative to the cage; adding InitialPosition below turns them
        // into world positions.
        Vector3& p = NodePositions[static_cast<size_t>(i)];
        p.x() = file.Double(what);
        file.Separator(what);
        p.y() = file.Double(what);
        file.Separator(what);
        p.z() = file.Double(what);
        for (int k = 0; k < 3; ++k)
            p[k] += InitialPosition[k];
    }
    const auto readList = [&](const char* list, std::vector<int>& out) {
        const int count = file.Int(std::string("expected the number of ") + list);
        if (count < 1 || count > NodeCount)
            file.Fail(std::string("the number of ") + list + " must be between 1 and the node " +
                      "count " + IntToString(NodeCount) + ", got " + IntToString(count));
        out.resize(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const int node = file.Int(std::string("expected ") + list + " " + IntToString(k + 1) +
                                      " of " + IntToString(count));
            // Listed nodes are used as direct indices into NodePositions and NodeArea, so one
            // outside the range would read or write past the arrays.
            if (node < 0 || node >= NodeCount)
                file.Fail(std::string("node ") + IntToString(node) + " of the " + list +
                          " is not a node below " + IntToString(NodeCount));
            out[static_cast<size_t>(k)] = node;
        }
        return count;
    };
    TopNodeCount = readList("top nodes", TopNodes);
    BottomNodeCount = readList("bottom-ring nodes", BottomNodes);
    // Sorting a copy brings duplicates side by side and leaves BottomNodes in file order, which
    // matters because BottomNodes[0] serves as the reference node of the bottom ring.
    std::vector<int> sorted = BottomNodes;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end())
        file.Fail("bottom-ring node " + IntToString(*twice) + " is listed twice");
    if (ModelBottom) {
        ApexNode = file.Int("expected the apex node (ModelBottom is set)");
        // The geometry code addresses the apex as NodeCount - 1 and the rings as the nodes before
        // it, so an apex elsewhere would shift the ring numbering.
        if (ApexNode != NodeCount - 1)
            file.Fail("the apex node must be the last node " + IntToString(NodeCount - 1) +
                      ", got " + IntToString(ApexNode));
    }
    NodesPerRing = TopNodeCount;
    // The apex belongs to no ring and is taken off first: 97 nodes with an apex and 16 per ring
    // give 96 / 16 = 6 rings.
    RingCount = (ModelBottom ? NodeCount - 1 : NodeCount) / NodesPerRing;
    if (RingCount < 2)
        file.Fail("the " + IntToString(NodeCount) + " nodes hold fewer than two rings of " +
                  IntToString(NodesPerRing) + " nodes");
    // A bottom ring on ring 0 would make BottomRingIndex zero, and SetMeshSize divides by that.
    if (BottomNodes[0] < NodesPerRing)
        file.Fail("the first bottom-ring node " + IntToString(BottomNodes[0]) +
                  " lies on the top ring");
    for (int node : BottomNodes)
        if (node >= RingCount * NodesPerRing)
            file.Fail("bottom-ring node " + IntToString(node) + " lies on none of the " +
                      IntToString(RingCount) + " rings");
    // The spacing along the top ring, until the mesh size of the whole net replaces it.
    MeshSize = Distance(NodePositions[0], NodePositions[1]);
    // A starting value from one node; RefreshBottom replaces it with the mean over the whole
    // bottom ring.
    BottomDepth = NodePositions[static_cast<size_t>(BottomNodes[0])].z();
}

// Stores the triangles as a flat list, so triangle t occupies entries 3t to 3t + 2. ReadNodeFile
// must have run, because each node index is checked against NodeCount.
void FishCageGeometry::ReadMeshFile(ISimObjectCreator* creator, const std::string& name) {
    CageFile file(creator, "CageMeshFile " + name, name);
    if (!file.IsOpen())
        creator->RaiseError("Indicated CageMeshFile file " + ShownPath(name) + " not found");
    TriangleCount = file.Int("expected the triangle count");
    if (TriangleCount < 1)
        file.Fail("the triangle count must be at least 1, got " + IntToString(TriangleCount));
    Triangles.clear();
    for (int t = 0; t < TriangleCount; ++t) {
        const std::string what = "expected the three nodes of triangle " + IntToString(t) + " of " +
                                 IntToString(TriangleCount);
        for (int k = 0; k < 3; ++k) {
            if (k > 0)
                file.Separator(what);
            const int node = file.Int(what);
            if (node < 0 || node >= NodeCount)
                file.Fail("triangle " + IntToString(t) + " names node " + IntToString(node) +
                          ", not a node below " + IntToString(NodeCount));
            Triangles.push_back(node);
        }
    }
}

// Half the length of the cross product of two edges, from the current node positions. It is zero
// for a collapsed triangle and does not depend on the winding.
double FishCageGeometry::TriangleArea(int t) const {
    const int* tri = &Triangles[3 * static_cast<size_t>(t)];
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    return 0.5 * (P(tri[1]) - P(tri[0])).cross(P(tri[2]) - P(tri[0])).norm();
}

// Gives each corner a third of its triangle's area times Sn: 6 m2 with Sn = 0.2 adds 0.4 m2 to
// each of the three nodes. The assign discards earlier values, so AddTopAndApexAreas has to come
// afterwards.
void FishCageGeometry::LumpTwineAreas(double Sn) {
    NodeArea.assign(static_cast<size_t>(NodeCount), 0.0);
    for (int t = 0; t < TriangleCount; ++t) {
        const double share = Sn * TriangleArea(t) / 3.0;
        for (int k = 0; k < 3; ++k)
            NodeArea[static_cast<size_t>(Triangles[3 * static_cast<size_t>(t) + k])] += share;
    }
}

// Adds to the areas that LumpTwineAreas left, so a second call without a new lumping would count
// them twice. A top node gets a strip one MeshSize wide and half the connection length high; a
// zero or negative length adds nothing.
void FishCageGeometry::AddTopAndApexAreas(double Sn) {
    const int N = NodeCount;
    if (TopConnectionLength > 0.0)
        for (int node : TopNodes)
            NodeArea[static_cast<size_t>(node)] += MeshSize * 0.5 * TopConnectionLength * Sn;
    if (ModelBottom) {
        const double extra = Sn * Sn * TriangleArea(TriangleCount - 1) / 3.0;
        // N - 2 is the node just before the apex, so this walks backwards over TopNodeCount nodes,
        // the last ring when the rings fill the node range. The second condition stops it at node
        // 0.
        for (int k = 0; k < TopNodeCount && N - 2 - k >= 0; ++k)
            NodeArea[static_cast<size_t>(N - 2 - k)] += extra;
    }
}

// Derives the edges from the ring numbering alone, not from the triangles, then the rest lengths
// and the first normals. Both files must have been read, and the nodes must still be in their
// unloaded shape because their present distances become the rest lengths.
void FishCageGeometry::BuildGrid() {
    const int C = NodesPerRing, V = RingCount;
    // Each wall quad is two triangles, so with the bottom ring starting at node 64 the wall takes
    // 2 * 64 = 128 triangles and the rest are bottom. This relies on BottomNodes[0] being the
    // first node of its ring.
    BottomTriangleCount = TriangleCount - 2 * BottomNodes[0];
    Edges.clear();
    // The smaller index goes in the low 16 bits and the larger in the high 16, so an edge has one
    // form whichever way it is given: nodes 19 and 3 pack to 3 + 19 * 65536 = 1245187.
    const auto add = [this](int a, int b) {
        const uint32_t lo = static_cast<uint32_t>(std::min(a, b));
        const uint32_t hi = static_cast<uint32_t>(std::max(a, b));
        Edges.push_back(lo | (hi << 16));
    };
    // The modulo closes each ring by joining its last column to column 0.
    for (int r = 0; r < V; ++r)
        for (int j = 0; j < C; ++j)
            add(r * C + j, r * C + (j + 1) % C);
    for (int j = 0; j < C; ++j)
        for (int r = 0; r + 1 < V; ++r)
            add(r * C + j, (r + 1) * C + j);
    if (ModelBottom)
        for (int j = 0; j < C; ++j)
            add((V - 1) * C + j, NodeCount - 1);
    // With the larger node in the high bits, sorting orders edges by that node first. Edges lying
    // wholly on the wall therefore come before those that reach a bottom node, and the first
    // WallEdgeCount entries are the wall. Rest lengths are filled after this so that the indices
    // match.
    std::sort(Edges.begin(), Edges.end());
    EdgeCount = static_cast<int>(Edges.size());
    BottomRingIndex = BottomNodes[0] / C;
    // BottomRingIndex + 1 rings and BottomRingIndex bands of vertical edges, C of each: with C =
    // 16 and index 4 that is 80 + 64 = 144.
    WallEdgeCount = C * (2 * BottomRingIndex + 1);
    BottomEdgeCount = EdgeCount - WallEdgeCount;
    EdgeRestLength.resize(Edges.size());
    for (size_t e = 0; e < Edges.size(); ++e)
        EdgeRestLength[e] =
            Distance(NodePositions[Edges[e] & 0xFFFFu], NodePositions[Edges[e] >> 16]);
    NodeVelocities.assign(static_cast<size_t>(NodeCount), Vector3::Zero());
    // ComputeNodeNormals writes by index and reads BottomRingIndex, so the array must be sized and
    // the index set before the call.
    NodeNormals.assign(static_cast<size_t>(NodeCount), Vector3::Zero());
    ComputeNodeNormals();
}

// Splits the nodes at the highest bottom-ring node: the wall table covers everything up to it, the
// bottom table the nodes after it except the last one. Keeping the apex out matters because
// WalkCell turns an entry into a ring and a column.
void FishCageGeometry::FillCellTables() {
    WallNodeCount = *std::max_element(BottomNodes.begin(), BottomNodes.end()) + 1;
    FillCellTable(WallCellNode, 0, WallNodeCount);
    if (CheckBottomEdge)
        FillCellTable(BottomCellNode, WallNodeCount, NodeCount - 1);
}

// Takes the geometric mean of the column spacing and the average ring spacing: 1 m between columns
// and 16 m of wall over 4 bands give sqrt(1 * 16 / 4) = 2 m. BuildGrid must have set
// BottomRingIndex, the divisor.
void FishCageGeometry::SetMeshSize(double Sn) {
    // From the node spacing along a ring and the distance from the cage's top edge down to
    // the bottom-ring row.
    const Vector3 topEdge(InitialPosition[0] + CageRadius, InitialPosition[1], InitialPosition[2]);
    MeshSize = std::sqrt(Distance(NodePositions[0], NodePositions[1]) *
                         Distance(topEdge, NodePositions[static_cast<size_t>(BottomNodes[0])]) /
                         BottomRingIndex);
    MeshArea = MeshSize * MeshSize * Sn;
}

// Returns node indices and weights instead of coordinates, so the point follows the net when
// Interpolate is called later. The column must lie in [0, NodesPerRing). Column 15.25 of 16 lies
// between columns 15 and 0 with a cross weight of 0.25; a whole column uses the same nodes twice
// with weight 0.
NetPoint FishCageGeometry::PointAtColumn(double column, double depth) const {
    const int C = NodesPerRing;
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    const int f = static_cast<int>(std::floor(column));
    int c = static_cast<int>(std::ceil(column));
    if (c >= C)
        c = 0;
    int ring = -1;
    double weight = 0.0;
    // Searches from the top along column f alone and keeps the first band that holds the depth;
    // the second column reuses its weight. Taking min and max lets a band match even when the net
    // has folded and the lower node is the higher one.
    for (int r = 0; r < BottomRingIndex && ring < 0; ++r) {
        const double zu = P(r * C + f).z(), zl = P((r + 1) * C + f).z();
        if (depth >= std::min(zu, zl) && depth <= std::max(zu, zl)) {
            ring = r;
            weight = zl != zu ? (depth - zu) / (zl - zu) : 0.0;
        }
    }
    // The depth misses the wall, so the point snaps to the ring nearest in depth. The bottom ring
    // has no wall band below it and is expressed as the band above with weight 1: with index 4,
    // ring 3 and weight 1.
    if (ring < 0) {
        int nearest = 0;
        for (int r = 1; r <= BottomRingIndex; ++r)
            if (std::abs(P(r * C + f).z() - depth) < std::abs(P(nearest * C + f).z() - depth))
                nearest = r;
        ring = std::min(nearest, BottomRingIndex - 1);
        weight = nearest == BottomRingIndex ? 1.0 : 0.0;
    }
    const int below = ring + 1;
    NetPoint point;
    point.Nodes[0] = ring * C + f;
    point.Nodes[1] = below * C + f;
    point.Nodes[2] = ring * C + c;
    point.Nodes[3] = below * C + c;
    point.Weights[0] = weight;
    point.Weights[1] = column - f;
    return point;
}

// Unlike PointAtColumn this searches the bands of the whole net, and starts from the band between
// the last ring and the last node, which stands if no other band holds the depth.
NetPoint FishCageGeometry::PointAtAngle(double angle, double depth) const {
    const int N = NodeCount, C = NodesPerRing, V = RingCount;
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    // fmod keeps the sign of its argument, so negative angles are shifted up by a full turn: -pi/2
    // becomes 3 pi/2, which is column 12 of 16.
    double a = std::fmod(angle, 2.0 * kPi);
    if (a < 0.0)
        a += 2.0 * kPi;
    const double E = C * a / (2.0 * kPi);
    // A tiny negative angle can round to a full turn and make E equal to C; the limit keeps f a
    // valid column, and the cross weight then becomes 1.
    const int f = std::min(C - 1, static_cast<int>(std::floor(E)));
    const int c = f + 1 >= C ? 0 : f + 1;
    NetPoint point;
    int* nodes = point.Nodes;
    double* weights = point.Weights;
    // Not limited to 0..1, so in the default band a depth beyond both nodes extrapolates along the
    // line through them. A level pair gives 0, the upper node, instead of dividing by zero.
    const auto weightIn = [&](int upper, int lower) {
        const double dz = P(lower).z() - P(upper).z();
        return dz != 0.0 ? (depth - P(upper).z()) / dz : 0.0;
    };
    nodes[0] = (V - 1) * C + f;
    nodes[1] = N - 1;
    nodes[2] = (V - 1) * C + c;
    nodes[3] = N - 1;
    weights[0] = weightIn(nodes[0], nodes[1]);
    for (int b = 0; b + 1 < V; ++b) {
        const double zu = P(b * C + f).z(), zl = P((b + 1) * C + f).z();
        if (depth >= std::min(zu, zl) && depth <= std::max(zu, zl)) {
            nodes[0] = b * C + f;
            nodes[1] = (b + 1) * C + f;
            nodes[2] = b * C + c;
            nodes[3] = (b + 1) * C + c;
            weights[0] = weightIn(nodes[0], nodes[1]);
            break;
        }
    }
    weights[1] = E - f;
    return point;
}

// Bilinear: goes down both columns by Weights[0], then across from the first to the second by
// Weights[1]. Weights of 0.5 and 0.25 give the point a quarter of the way between the two columns'
// midpoints.
void FishCageGeometry::Interpolate(const NetPoint& net, double out[3]) const {
    const int* nodes = net.Nodes;
    const double* weights = net.Weights;
    const auto p = [this](int i) { return NodePositions[static_cast<size_t>(i)]; };
    const Vector3 first = p(nodes[0]) + weights[0] * (p(nodes[1]) - p(nodes[0]));
    const Vector3 second = p(nodes[2]) + weights[0] * (p(nodes[3]) - p(nodes[2]));
    const Vector3 point = first + weights[1] * (second - first);
    for (int k = 0; k < 3; ++k)
        out[k] = point[k];
}

// z grows downwards, so z <= depth means at or above it. The result is the highest such index, not
// a count; lower indices may still lie deeper on a deformed net. It is -1 when no node qualifies.
int FishCageGeometry::LastNodeAbove(double depth) const {
    int last = -1;
    for (int i = 0; i < NodeCount; ++i)
        if (NodePositions[static_cast<size_t>(i)].z() <= depth)
            last = i;
    return last;
}

// The sign follows the winding of the triangles, which must be the same over the whole mesh or
// parts of the volume cancel.
double FishCageGeometry::Volume() const {
    // Signed tetrahedra from node 0: an open top through node 0's ring adds nothing.
    const Vector3& p0 = NodePositions[0];
    double sum = 0.0;
    for (int t = 0; t < TriangleCount; ++t) {
        const int* tri = &Triangles[3 * static_cast<size_t>(t)];
        const Vector3 a = NodePositions[static_cast<size_t>(tri[0])] - p0;
        const Vector3 b = NodePositions[static_cast<size_t>(tri[1])] - p0;
        const Vector3 c = NodePositions[static_cast<size_t>(tri[2])] - p0;
        sum += a.cross(b).dot(c) / 6.0;
    }
    return sum;
}

// A solid-body rotation about the vertical axis through the coordinate origin, plus a constant
// vertical part. The speed grows linearly with radius: at (CageRadius, 0) the horizontal velocity
// is (0, U_RadialMax).
void FishCageGeometry::DummyTankVelocity(const double position[3], double out[3]) const {
    out[0] = -U_RadialMax * position[1] / CageRadius;
    out[1] = U_RadialMax * position[0] / CageRadius;
    out[2] = U_UzConst;
}

// The mask wraps points outside the grid onto unrelated cells, so callers test InCellBox first. A
// point at InitialPosition's x and y with z = 0 falls in cell (16, 16, 4), key 4096 + 8192 + 256 =
// 12544.
int FishCageGeometry::MortonKey(const double p[3]) const {
    const auto index = [](double v) { return (static_cast<int>(v) >> 2) & (kCellsPerAxis - 1); };
    return InterleaveCell(index(p[0] - InitialPosition[0] + 64.0),
                          index(p[1] - InitialPosition[1] + 64.0), index(p[2] + 16.0));
}

// Inverse of MortonKey, up to the middle of the cell: key 12544 gives indices (16, 16, 4) and a
// centre 2 m beyond InitialPosition in x and y, at z = 2.
void FishCageGeometry::MortonCellCentre(int key, double out[3]) const {
    int index[3] = {0, 0, 0};
    for (int b = 0; b < 5; ++b)
        for (int a = 0; a < 3; ++a)
            index[a] |= ((key >> (3 * b + a)) & 1) << b;
    out[0] = kCellSize * index[0] - 62.0 + InitialPosition[0];
    out[1] = kCellSize * index[1] - 62.0 + InitialPosition[1];
    out[2] = kCellSize * index[2] - 14.0;
}

// The box is 128 m wide, centred on InitialPosition in x and y but fixed in z from -16 to 112. The
// upper bounds are excluded because they would give index 32, which the mask in MortonKey turns
// into 0.
bool FishCageGeometry::InCellBox(const double p[3]) const {
    const double x = p[0] - InitialPosition[0] + 64.0, y = p[1] - InitialPosition[1] + 64.0;
    const double z = p[2] + 16.0, size = kCellSize * kCellsPerAxis;
    return x >= 0.0 && x < size && y >= 0.0 && y < size && z >= 0.0 && z < size;
}

// Searches nodes first to end - 1; the lowest index wins a tie, and an empty range gives node 0.
int FishCageGeometry::ExactNearestNode(const double p[3], int first, int end) const {
    int best = first < end ? first : 0;
    double bestDistance = HUGE_VAL;
    for (int i = first; i < end; ++i) {
        const double d = SquaredDistance(NodePositions[static_cast<size_t>(i)], p);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Compares each of the 32768 cell centres with each node of the range, which is costly; afterwards
// WalkCell updates the entries step by step. With an empty range the entries stay 0.
void FishCageGeometry::FillCellTable(std::vector<int>& table, int first, int end) {
    table.assign(kCellCount, 0);
    for (int key = 0; key < kCellCount; ++key) {
        double centre[3];
        MortonCellCentre(key, centre);
        // The first of equally near nodes wins.
        double best = 1e9;
        for (int i = first; i < end; ++i) {
            const double d = SquaredDistance(NodePositions[static_cast<size_t>(i)], centre);
            if (d < best) {
                best = d;
                table[static_cast<size_t>(key)] = i;
            }
        }
    }
}

// Moves a cell's entry to the nearest of the node and its eight grid neighbours, so the table
// follows a deforming net at one step per call. The ring limits keep a wall entry on the wall and
// a bottom entry on the bottom. A call writes its own key's entry and nothing else in the table,
// so threads can divide the keys. Returns whether the entry changed.
bool FishCageGeometry::WalkCell(std::vector<int>& table, int key, int firstRing, int lastRing) {
    const int C = NodesPerRing;
    const int node = table[static_cast<size_t>(key)];
    const int r = node / C, j = node % C;
    double centre[3];
    MortonCellCentre(key, centre);
    double best = SquaredDistance(NodePositions[static_cast<size_t>(node)], centre);
    int chosen = node;
    const auto consider = [&](int ring, int column) {
        // Adding C first keeps the remainder non-negative when the column is -1.
        const int candidate = ring * C + (column + C) % C;
        const double d = SquaredDistance(NodePositions[static_cast<size_t>(candidate)], centre);
        if (d < best) {
            best = d;
            chosen = candidate;
        }
    };
    // Up-left, up, up-right, left, right, down-left, down, down-right: the earlier wins ties.
    if (r > firstRing)
        for (int dj = -1; dj <= 1; ++dj)
            consider(r - 1, j + dj);
    consider(r, j - 1);
    consider(r, j + 1);
    if (r < lastRing)
        for (int dj = -1; dj <= 1; ++dj)
            consider(r + 1, j + dj);
    table[static_cast<size_t>(key)] = chosen;
    return chosen != node;
}

// Sums cross products of the vectors to the neighbours, so larger faces weigh more, and normalises
// at the end. The top ring uses the row below it. The bottom ring, unless it is also the last,
// uses the row above alone and so gets the wall's direction. The last ring adds the faces to the
// last node, so callers leave that ring out when there is no apex. It reads positions only, which
// must all be up to date.
FishCageGeometry::Vector3 FishCageGeometry::RingNodeNormal(int r, int j, Vector3* apexPart) const {
    const int C = NodesPerRing, V = RingCount;
    const auto node = [C](int ring, int column) { return ring * C + (column + C) % C; };
    const Vector3& p = NodePositions[static_cast<size_t>(node(r, j))];
    const auto at = [&](int ring, int column) {
        return Vector3(NodePositions[static_cast<size_t>(node(ring, column))] - p);
    };
    const Vector3 L = at(r, j - 1), R = at(r, j + 1);
    Vector3 n;
    if (r == 0) {
        const Vector3 D = at(1, j), DL = at(1, j - 1), DR = at(1, j + 1);
        n = R.cross(D) + D.cross(L) + DR.cross(DL);
    } else {
        const Vector3 U = at(r - 1, j), UL = at(r - 1, j - 1), UR = at(r - 1, j + 1);
        n = L.cross(U) + U.cross(R) + UL.cross(UR);
        // Tested before BottomRingIndex so that a bottom ring that is also the last one still gets
        // its apex faces.
        if (r == V - 1) {
            const Vector3 X = NodePositions[static_cast<size_t>(NodeCount - 1)] - p;
            n += X.cross(L) + R.cross(X);
            if (apexPart != nullptr)
                *apexPart = R.cross(X);
        } else if (r != BottomRingIndex) {
            const Vector3 D = at(r + 1, j), DL = at(r + 1, j - 1), DR = at(r + 1, j + 1);
            n += R.cross(D) + D.cross(L) + UR.cross(DR) + DR.cross(DL) + DL.cross(UL);
        }
    }
    return Unit(n);
}

// Adds one triangle per column, between a last-ring node, its right neighbour and the apex. The
// left-hand triangle is left out because the neighbouring column already supplies it. The normals
// returned by RingNodeNormal are not needed here.
void FishCageGeometry::ApexNormal() {
    if (!ModelBottom)
        return;
    const int C = NodesPerRing, last = RingCount - 1;
    Vector3 sum = Vector3::Zero();
    for (int j = 0; j < C; ++j) {
        Vector3 part;
        RingNodeNormal(last, j, &part);
        sum += part;
    }
    NodeNormals[static_cast<size_t>(NodeCount - 1)] = Unit(sum);
}

void FishCageGeometry::ComputeNodeNormals() {
    // Without an apex the last ring is skipped, as RingNodeNormal would treat an ordinary ring
    // node as the apex; its normals stay zero.
    const int C = NodesPerRing, rings = ModelBottom ? RingCount : RingCount - 1;
    for (auto& n : NodeNormals)
        n.setZero();
    for (int i = 0; i < rings * C; ++i)
        NodeNormals[static_cast<size_t>(i)] = RingNodeNormal(i / C, i % C, nullptr);
    ApexNormal();
}

// Meant to be entered by all threads of a parallel region, since the work-sharing directives
// divide the loops among the calling team. Each such loop ends in an implied barrier, so the
// positions are complete before the cell walk and the normals read them. X holds three consecutive
// values per node from NetPositionIndex and NetVelocityIndex.
void FishCageGeometry::RefreshNetGeometry(const double* X) {
    const int N = NodeCount, C = NodesPerRing;
#pragma omp for schedule(static)
    for (int i = 0; i < N; ++i) {
        const double* p = X + NetPositionIndex + 3 * i;
        const double* v = X + NetVelocityIndex + 3 * i;
        NodePositions[static_cast<size_t>(i)] = Vector3(p[0], p[1], p[2]);
        NodeVelocities[static_cast<size_t>(i)] = Vector3(v[0], v[1], v[2]);
        NodeNormals[static_cast<size_t>(i)].setZero();
    }
    if (!CellTablesSettled) {
        int changed = 0; // by this thread
#pragma omp for schedule(static)
        for (int key = 0; key < kCellCount; ++key)
            changed += WalkCell(WallCellNode, key, 0, BottomRingIndex) ? 1 : 0;
        // With no ring between the wall and the apex the bottom table has no nodes to walk over.
        if (CheckBottomEdge && WallNodeCount < N - 1) {
#pragma omp for schedule(static)
            for (int key = 0; key < kCellCount; ++key)
                changed +=
                    WalkCell(BottomCellNode, key, BottomRingIndex + 1, RingCount - 1) ? 1 : 0;
        }
#pragma omp atomic
        // Adds this thread's count to the shared total. The barrier that follows makes the next
        // block see the sum of all threads, not a partial one.
        walkChanges += changed;
#pragma omp barrier
        // A net that does not move keeps the nearest nodes once a walk finds nothing nearer.
#pragma omp single
        {
            // One thread decides and resets the total for the next evaluation. The barrier at the
            // end of the single block gives all threads the same flag.
            CellTablesSettled = RigidCage && walkChanges == 0;
            walkChanges = 0;
        }
    }
    const int ringNodes = (ModelBottom ? RingCount : RingCount - 1) * C;
#pragma omp for schedule(static)
    for (int i = 0; i < ringNodes; ++i)
        NodeNormals[static_cast<size_t>(i)] = RingNodeNormal(i / C, i % C, nullptr);
        // All nodes of the last ring contribute to the apex: one thread sums them.
#pragma omp single
    ApexNormal();
}

// Uses the node positions, so it follows RefreshNetGeometry. The quartic is fitted only when
// NearestNetNode will use it; with CheckBottomEdge that takes tangent planes instead. Clearing
// BottomCurrent first leaves zero current when there is no environment.
void FishCageGeometry::RefreshBottom(double t, const double* X, CEnvironment* environment) {
    double depth = 0.0;
    for (int node : BottomNodes)
        depth += NodePositions[static_cast<size_t>(node)].z();
    BottomDepth = depth / BottomNodeCount;
    if (ModelBottom && !CheckBottomEdge)
        FitBottomSurface();
    for (double& u : BottomCurrent)
        u = 0.0;
    if (environment != nullptr) {
        // Sampled under the cage, at the bottom-ring level.
        Vec3 u{};
        environment->GetCurrentVelocity(
            t, X, Vec3{InitialPosition[0], InitialPosition[1], BottomDepth}, u);
        BottomCurrent[0] = u.x;
        BottomCurrent[1] = u.y;
        BottomCurrent[2] = u.z;
    }
}

void FishCageGeometry::FitBottomSurface() {
    // Centred on the cage's axis and scaled by its radius, so that the quartic's normal
    // equations stay well conditioned for a cage anywhere.
    Eigen::Matrix<double, 15, 15> A = Eigen::Matrix<double, 15, 15>::Zero();
    Eigen::Matrix<double, 15, 1> b = Eigen::Matrix<double, 15, 1>::Zero();
    BottomSurfaceFit fit{A, b};
    // Takes in the bottom ring and everything numbered after it, the apex included.
    for (int i = BottomNodes[0]; i < NodeCount; ++i) {
        const Vector3& p = NodePositions[static_cast<size_t>(i)];
        fit.AddSample((p.x() - InitialPosition[0]) / CageRadius,
                      (p.y() - InitialPosition[1]) / CageRadius, p.z());
    }
    const Eigen::LLT<Eigen::Matrix<double, 15, 15>> llt(A);
    // Nodes that do not determine all 15 coefficients, for instance fewer than 15 of them, make A
    // singular. Leaving early here, or on a non-finite solution, keeps the coefficients of the
    // last successful fit.
    if (llt.info() != Eigen::Success)
        return;
    const Eigen::Matrix<double, 15, 1> c = llt.solve(b);
    if (!c.allFinite())
        return;
    for (int k = 0; k < 15; ++k)
        BottomSurfaceCoefficients[k] = c(k);
    BottomSurfaceValid = true;
}

// Until a fit has succeeded this is the level of the bottom ring. The coordinates must be shifted
// and scaled exactly as in FitBottomSurface. Beyond the cage the quartic is simply extrapolated.
double FishCageGeometry::BottomSurfaceDepth(double x, double y) const {
    if (!BottomSurfaceValid)
        return BottomDepth;
    double m[15];
    BottomSurfaceFit::Monomials((x - InitialPosition[0]) / CageRadius,
                                (y - InitialPosition[1]) / CageRadius, m);
    double z = 0.0;
    for (int k = 0; k < 15; ++k)
        z += BottomSurfaceCoefficients[k] * m[k];
    return z;
}

// Inside the cell box the answer is the node nearest to the centre of the point's cell, which need
// not be the one nearest to the point; outside the box the nodes are searched directly. The bottom
// depth comes from a tangent plane, the fitted surface or the ring's mean level, depending on the
// flags.
NearestNetNodeResult FishCageGeometry::NearestNetNode(const double p[3]) const {
    const bool inside = InCellBox(p);
    const int key = inside ? MortonKey(p) : 0;
    int a = inside ? WallCellNode[static_cast<size_t>(key)] : ExactNearestNode(p, 0, WallNodeCount);
    // Here a search over all nodes, apex included, replaces the table's answer, whose resolution
    // is a 4 m cell.
    if (IsSmallTank) {
        double best = 1e6;
        for (int i = 0; i < NodeCount; ++i) {
            const double d = std::sqrt(SquaredDistance(NodePositions[static_cast<size_t>(i)], p));
            if (d < best) {
                best = d;
                a = i;
            }
        }
    }
    NearestNetNodeResult result;
    const Vector3& P = NodePositions[static_cast<size_t>(a)];
    const Vector3& n = NodeNormals[static_cast<size_t>(a)];
    for (int k = 0; k < 3; ++k) {
        result.Position[k] = P[k];
        result.Normal[k] = n[k];
    }
    if (CheckBottomEdge) {
        const int b = inside ? BottomCellNode[static_cast<size_t>(key)]
                             : ExactNearestNode(p, WallNodeCount, NodeCount - 1);
        const Vector3& Pb = NodePositions[static_cast<size_t>(b)];
        const Vector3& nb = NodeNormals[static_cast<size_t>(b)];
        // The height of the node's tangent plane under the point.
        double depth = Pb.z();
        // Solves the plane equation for z: with normal (0.6, 0, 0.8), node depth 20 and a point 4
        // m further along x, the depth is 20 - 0.6 * 4 / 0.8 = 17. A nearly vertical plane has no
        // usable height, so the node's own depth stays.
        if (std::abs(nb.z()) >= 1e-6)
            depth = Pb.z() - (nb.x() * (p[0] - Pb.x()) + nb.y() * (p[1] - Pb.y())) / nb.z();
        // Where the current leaves through the bottom there, the bottom bulges out with it.
        const double outflow =
            BottomCurrent[0] * nb.x() + BottomCurrent[1] * nb.y() + BottomCurrent[2] * nb.z();
        if (outflow > 0.0)
            depth -= 2.0 * std::sqrt(BottomCurrent[0] * BottomCurrent[0] +
                                     BottomCurrent[1] * BottomCurrent[1] +
                                     BottomCurrent[2] * BottomCurrent[2]);
        result.BottomDepth = depth;
    } else if (ModelBottom) {
        result.BottomDepth = BottomSurfaceDepth(p[0], p[1]);
    } else {
        result.BottomDepth = BottomDepth;
    }
    return result;
}

// Projects the point onto the tangent plane at its nearest node and derives a guidance point, the
// down-net direction and the velocity normal to the net. It also records the nearest ring and the
// depth in the Obstacle members, so it is not const and the last call's values stand.
NetProjection FishCageGeometry::ProjectOntoNet(const double point[3], double step,
                                               const double velocity[3]) {
    const int N = NodeCount, C = NodesPerRing, V = RingCount;
    const Vector3 p(point[0], point[1], point[2]);
    int a = 0;
    double best = 1e8;
    for (int i = 0; i < N; ++i) {
        const double d = (NodePositions[static_cast<size_t>(i)] - p).norm();
        if (d < best) {
            best = d;
            a = i;
        }
    }
    // When the rings fill all nodes before the apex, the apex gives r = V and j = 0, one past the
    // last ring, and so skips the bottom-ring branch below.
    const int r = a / C, j = a % C;
    const int left = j == 0 ? C - 1 : j - 1, right = j == C - 1 ? 0 : j + 1;
    ObstacleRingFirst = r * C;
    ObstacleRingLast = (r + 1) * C - 1;
    ObstacleDepth = p.z();
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    const Vector3& Pa = P(a);

    Vector3 n = NodeNormals[static_cast<size_t>(a)];
    // Signed: positive on the side the normal points to. The foot plus d times the normal gives
    // the point back.
    double d = (p - Pa).dot(n);
    Vector3 foot = p - d * n;
    if (r == BottomRingIndex && r > 0) {
        // Where the wall meets the bottom the node normal is a poor guide: use the faces on
        // the side the point projects to.
        const auto rel = [&](int ring, int column) {
            // Below the last ring all three columns meet in the last node. D, DL and DR are then
            // equal, their mutual cross products vanish, and Unit leaves those faces at zero.
            const int node = ring < V ? ring * C + column : N - 1;
            return Vector3(P(node) - Pa);
        };
        const Vector3 U = rel(r - 1, j), UL = rel(r - 1, left), UR = rel(r - 1, right);
        const Vector3 L = rel(r, left), R = rel(r, right);
        const Vector3 D = rel(r + 1, j), DL = rel(r + 1, left), DR = rel(r + 1, right);
        const Vector3 upperFaces[4] = {L.cross(UL), UL.cross(U), U.cross(UR), UR.cross(R)};
        const Vector3 lowerFaces[4] = {R.cross(DR), DR.cross(D), D.cross(DL), DL.cross(L)};
        Vector3 upper = Vector3::Zero(), lower = Vector3::Zero();
        // Each face is normalised before summing, so its direction counts equally whatever its
        // size.
        for (int k = 0; k < 4; ++k) {
            upper += Unit(upperFaces[k]);
            lower += Unit(lowerFaces[k]);
        }
        const Vector3 mean = Unit(upper + lower);
        const Vector3 firstFoot = p - (p - Pa).dot(mean) * mean;
        // A foot at or above the node (smaller z) lies on the wall side and takes the upper faces;
        // a deeper one takes the lower faces. Distance and foot must then be recomputed with the
        // new normal.
        n = firstFoot.z() <= Pa.z() ? Unit(upper) : Unit(lower);
        d = (p - Pa).dot(n);
        foot = p - d * n;
    }

    NetProjection result;
    // These defaults stand when the nearest node is the last one, where no left and right columns
    // exist to take a direction from.
    Vector3 guidance = Pa, down(1.0, 0.0, 0.0);
    if (a < N - 1) {
        // Horizontal point of column c's net at the point's depth.
        const auto atDepth = [&](int column) {
            const int m = r * C + column;
            int second;
            // Picks the neighbouring ring on the point's side of the node. The top ring has
            // nothing above it, so it uses the ring below and extrapolates.
            if (p.z() <= P(m).z())
                second = r > 0 ? m - C : m + C;
            else
                second = r + 1 < V ? m + C : N - 1;
            const double dz = P(second).z() - P(m).z();
            const double w = dz != 0.0 ? (p.z() - P(m).z()) / dz : 0.0;
            return Vector3(P(m) + w * (P(second) - P(m)));
        };
        const Vector3 hq = atDepth(right), hl = atDepth(left);
        const double cx = hq.x() - hl.x(), cy = hq.y() - hl.y();
        const double chord = std::hypot(cx, cy);
        if (chord > 0.0) {
            // Moves from the point itself, parallel to the chord from the left to the right
            // column; a negative step goes the other way. With a 4 m chord a step of 1 gives u =
            // 0.25 and moves 1 m, while a step of 10 is cut to 0.5 and moves 2 m.
            const double u = std::clamp(step / chord, -0.5, 0.5);
            guidance = Vector3(p.x() + u * cx, p.y() + u * cy, p.z());
        } else {
            guidance = foot;
        }
        // Spans the rings on both sides of the node; the top ring starts at the node itself and
        // the last ring ends at the last node.
        const int above = r > 0 ? a - C : a;
        const int below = r + 1 < V ? a + C : N - 1;
        down = Unit(P(below) - P(above));
    }
    // Relative to the moving node, so a net that moves with the body gives no normal velocity.
    const Vector3 relative(velocity[0] - NodeVelocities[static_cast<size_t>(a)].x(),
                           velocity[1] - NodeVelocities[static_cast<size_t>(a)].y(),
                           velocity[2] - NodeVelocities[static_cast<size_t>(a)].z());
    const Vector3 normalVelocity = relative.dot(n) * n;
    for (int k = 0; k < 3; ++k) {
        result.Foot[k] = foot[k];
        result.Normal[k] = n[k];
        result.Guidance[k] = guidance[k];
        result.NormalVelocity[k] = normalVelocity[k];
        result.DownNet[k] = down[k];
    }
    result.Distance = d;
    return result;
}

// Tries three sources in order: the connected input port, the stored TopPoints, then a computed
// point on the circle. With an ExternalTopBody, or for an index past the connected ports, the
// ports are skipped.
void FishCageGeometry::TopConnectionPoint(int i, double t, const double* X, double out[3]) const {
    if (ExternalTopConnection && !ExternalTopBody && i < ExternalTopConnectionNumber) {
        const double* v = TopInPosPorts[static_cast<size_t>(i)]->GetValues(t, X);
        std::copy(v, v + 3, out);
        return;
    }
    if (static_cast<size_t>(i) < TopPoints.size()) {
        for (int k = 0; k < 3; ++k)
            out[k] = TopPoints[static_cast<size_t>(i)][k];
        return;
    }
    // Fixed top points on the cage's circle, raised by a negative top connection length.
    const double theta = 2.0 * kPi * i / TopNodeCount;
    // Point 4 of 16 has an angle of pi/2 and so lies at InitialPosition plus CageRadius in y. A
    // positive connection length leaves the height unchanged.
    out[0] = InitialPosition[0] + CageRadius * std::cos(theta);
    out[1] = InitialPosition[1] + CageRadius * std::sin(theta);
    out[2] = InitialPosition[2] + (TopConnectionLength < 0.0 ? TopConnectionLength : 0.0);
}

} // namespace Fish
