#include "FishCage.h"

#include "CEnvironment.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "DynamicColouredMesh.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace Fish {

namespace {

const int kMaxNodes = 65536; // edges pack node indices into 16 bits
const int kCellCount = 32768;
// Ports of one kind (connections, output points, drag bands): far beyond any cage.
const int kMaxPorts = 100000;
const int kMaxPanels = 1000000;
const int kGeometryThreads = 2; // the population's OpenMP thread count

// Numbers of a cage input file, read with formatted stream input. Where the format names a
// separator, it is one non-blank character; errors name the file and what was expected.
class CageFile {
public:
    CageFile(ISimObjectCreator* creator_, const std::string& label_, const std::string& path)
        : creator(creator_), label(label_) {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored))
            Fail("is a folder, not a file");
        in.open(path);
    }

    bool IsOpen() const { return in.is_open(); }

    int Int(const std::string& what) {
        long long v = 0;
        if (!(in >> v) || v < -2147483647LL || v > 2147483647LL)
            Fail(what);
        return static_cast<int>(v);
    }
    double Double(const std::string& what) {
        double v = 0.0;
        if (!(in >> v))
            Fail(what);
        return v;
    }
    // One separating character; a character that starts a number is left to the number.
    void Separator(const std::string& what) {
        char c = 0;
        if (!(in >> c))
            Fail(what);
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
            in.putback(c);
    }
    void Fail(const std::string& message) { creator->RaiseError(label + ": " + message); }

private:
    ISimObjectCreator* creator;
    std::string label;
    std::ifstream in;
};

double Distance(const FishCage::Vector3& a, const FishCage::Vector3& b) {
    return (a - b).norm();
}

} // namespace

FishCage::FishCage() = default;

FishCage::~FishCage() = default;

void FishCage::ReadNodeFile(ISimObjectCreator* creator, const std::string& name) {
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
            if (node < 0 || node >= NodeCount)
                file.Fail(std::string("node ") + IntToString(node) + " of the " + list +
                          " is not a node below " + IntToString(NodeCount));
            out[static_cast<size_t>(k)] = node;
        }
        return count;
    };
    TopNodeCount = readList("top nodes", TopNodes);
    BottomNodeCount = readList("bottom-ring nodes", BottomNodes);
    std::vector<int> sorted = BottomNodes;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end())
        file.Fail("bottom-ring node " + IntToString(*twice) + " is listed twice");
    if (ModelBottom) {
        ApexNode = file.Int("expected the apex node (ModelBottom is set)");
        if (ApexNode != NodeCount - 1)
            file.Fail("the apex node must be the last node " + IntToString(NodeCount - 1) +
                      ", got " + IntToString(ApexNode));
    }
    NodesPerRing = TopNodeCount;
    RingCount = (ModelBottom ? NodeCount - 1 : NodeCount) / NodesPerRing;
    if (RingCount < 2)
        file.Fail("the " + IntToString(NodeCount) + " nodes hold fewer than two rings of " +
                  IntToString(NodesPerRing) + " nodes");
    if (BottomNodes[0] < NodesPerRing)
        file.Fail("the first bottom-ring node " + IntToString(BottomNodes[0]) +
                  " lies on the top ring");
    for (int node : BottomNodes)
        if (node >= RingCount * NodesPerRing)
            file.Fail("bottom-ring node " + IntToString(node) + " lies on none of the " +
                      IntToString(RingCount) + " rings");
}

void FishCage::ReadMeshFile(ISimObjectCreator* creator, const std::string& name) {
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

void FishCage::ReadPanelFile(ISimObjectCreator* creator, const std::string& name) {
    CageFile file(creator, "NetPanelInputFile " + name, name);
    if (!file.IsOpen())
        creator->RaiseError("Indicated NetPanelInputFile not found: " + ShownPath(name));
    PanelCount = file.Int("expected the panel count");
    // Panels cover the net's triangles: more than a million are no net of 65536 nodes.
    if (PanelCount < 1 || PanelCount > kMaxPanels)
        file.Fail("the panel count must be from 1 to " + IntToString(kMaxPanels) + ", got " +
                  IntToString(PanelCount));
    Panels.assign(9 * static_cast<size_t>(PanelCount), 0);
    // Corners of N or more name top point index - N.
    const int corners = NodeCount + TopNodeCount;
    for (int p = 0; p < PanelCount; ++p) {
        const std::string what = "expected the eight numbers of panel " + IntToString(p) + " of " +
                                 IntToString(PanelCount);
        int* panel = &Panels[9 * static_cast<size_t>(p)];
        panel[0] = -1;
        for (int k = 0; k < 8; ++k) {
            if (k > 0)
                file.Separator(what);
            panel[1 + k] = file.Int(what);
        }
        for (int k = 1; k <= 4; ++k)
            if (panel[k] < 0 || panel[k] >= corners)
                file.Fail("panel " + IntToString(p) + " names corner " + IntToString(panel[k]) +
                          ", not below " + IntToString(corners));
        if (panel[6] < 1 || panel[8] < 1)
            file.Fail("panel " + IntToString(p) + " must have at least one row and one column");
    }
    PanelsPerRow = file.Int("expected the number of panels per row");
    if (PanelsPerRow < 1)
        file.Fail("the number of panels per row must be at least 1, got " +
                  IntToString(PanelsPerRow));
    PanelRows = PanelCount / PanelsPerRow;
    PanelArea.resize(static_cast<size_t>(PanelCount));
    for (int p = 0; p < PanelCount; ++p)
        PanelArea[static_cast<size_t>(p)] = file.Double(
            "expected the area of panel " + IntToString(p) + " of " + IntToString(PanelCount));
    InspectedArea = 0.0;
}

int FishCage::LastNodeAbove(double depth) const {
    int last = -1;
    for (int i = 0; i < NodeCount; ++i)
        if (NodePositions[static_cast<size_t>(i)].z() <= depth)
            last = i;
    return last;
}

double FishCage::Volume() const {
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

void FishCage::BuildEdges() {
    const int C = NodesPerRing, V = RingCount;
    Edges.clear();
    const auto add = [this](int a, int b) {
        const uint32_t lo = static_cast<uint32_t>(std::min(a, b));
        const uint32_t hi = static_cast<uint32_t>(std::max(a, b));
        Edges.push_back(lo | (hi << 16));
    };
    for (int r = 0; r < V; ++r)
        for (int j = 0; j < C; ++j)
            add(r * C + j, r * C + (j + 1) % C);
    for (int j = 0; j < C; ++j)
        for (int r = 0; r + 1 < V; ++r)
            add(r * C + j, (r + 1) * C + j);
    if (ModelBottom)
        for (int j = 0; j < C; ++j)
            add((V - 1) * C + j, NodeCount - 1);
    std::sort(Edges.begin(), Edges.end());
    EdgeCount = static_cast<int>(Edges.size());
    BottomRingIndex = BottomNodes[0] / C;
    WallEdgeCount = C * (2 * BottomRingIndex + 1);
    BottomEdgeCount = EdgeCount - WallEdgeCount;
    EdgeRestLength.resize(Edges.size());
    for (size_t e = 0; e < Edges.size(); ++e)
        EdgeRestLength[e] =
            Distance(NodePositions[Edges[e] & 0xFFFFu], NodePositions[Edges[e] >> 16]);
}

void FishCage::InterpolateNetPoint(const int nodes[4], const double weights[2],
                                   double out[3]) const {
    const auto p = [this](int i) { return NodePositions[static_cast<size_t>(i)]; };
    const Vector3 first = p(nodes[0]) + weights[0] * (p(nodes[1]) - p(nodes[0]));
    const Vector3 second = p(nodes[2]) + weights[0] * (p(nodes[3]) - p(nodes[2]));
    const Vector3 point = first + weights[1] * (second - first);
    for (int k = 0; k < 3; ++k)
        out[k] = point[k];
}

void FishCage::SetUp(ISimObjectCreator* creator) {
    // 1. Winch inputs first, then the top and bottom modes.
    creator->RegisterInputPort("WinchLength", 1, &WinchLength);
    creator->RegisterInputPort("WinchSpeed", 1, &WinchSpeed);
    creator->RegisterInputPort("WinchTime", 1, &WinchTime);
    creator->GetBoolDefault("ExternalTopConnection", &ExternalTopConnection, false);
    creator->GetBoolDefault("ExternalTopBody", &ExternalTopBody, false);
    const double zero3[3] = {0.0, 0.0, 0.0};
    creator->GetDoubleArray("InitialPosition", InitialPosition, 3, zero3);
    creator->GetBoolDefault("CheckBottomEdge", &CheckBottomEdge, false);
    creator->GetBoolDefault("ModelBottom", &ModelBottom, true);
    Environment = nullptr;
    Ring.Environment = nullptr;
    WallCellNode.assign(kCellCount, 0);
    if (CheckBottomEdge)
        BottomCellNode.assign(kCellCount, 0);

    // 2. Net material and the files.
    double diameter = 50.0;
    creator->GetDoubleDefault("CageDiameter", &diameter, 50.0);
    CageRadius = 0.5 * diameter;
    int nodesCircumference = 30, nodesVertical = 4;
    creator->GetIntDefault("CageNodesCircumference", &nodesCircumference, 30);
    creator->GetIntDefault("CageNodesVertical", &nodesVertical,
                           static_cast<int>(nodesCircumference / 7.5));
    creator->GetDoubleDefault("NetMaterialDensity", &NetMaterialDensity, 1125.0);
    creator->GetDoubleDefault("NetSolidity", &NetSolidity, 0.25);
    creator->GetDoubleDefault("NetTwineDiameter", &NetTwineDiameter, 0.0025);
    creator->GetDoubleDefault("NetElasticModulus", &NetElasticModulus, 1e10);
    creator->GetDoubleDefault("BottomForce", &BottomForce, 981.0);
    if (BottomForce < 0.0)
        creator->RegisterInputPort("BottomConnectionForce", 3, &BottomConnectionForce);
    creator->GetDoubleDefault("VelocityReductionFactor", &VelocityReductionFactor, 0.0);
    // The masses, drag areas and bar stiffnesses of the net come from these, and the screen
    // formulas divide by 1 - solidity.
    RequirePositive(*creator, "CageDiameter", diameter);
    RequirePositive(*creator, "NetMaterialDensity", NetMaterialDensity);
    RequirePositive(*creator, "NetTwineDiameter", NetTwineDiameter);
    RequirePositive(*creator, "NetElasticModulus", NetElasticModulus);
    if (!(NetSolidity >= 0.0 && NetSolidity < 1.0))
        creator->RaiseParameterError("NetSolidity", "must be from 0 to below 1, got " +
                                                        DoubleToString(NetSolidity, 6));
    const double Sn = NetSolidity;
    // Velocity deficit behind a screen of solidity Sn, scaled by the user's factor.
    VelocityReductionCoefficient =
        Sn * (2.0 - Sn) / (2.0 * (1.0 - Sn) * (1.0 - Sn)) * VelocityReductionFactor;
    creator->GetDoubleDefault("SkirtDepth", &SkirtDepth, -1.0);
    SkirtNode = -1;
    SkirtPoint[0] = InitialPosition[0];
    SkirtPoint[1] = InitialPosition[1];
    SkirtPoint[2] = SkirtDepth;
    const double skirtDefaults[2] = {1.0, 1.0};
    creator->GetDoubleArray("SkirtCD", SkirtCD, 2, skirtDefaults);
    const double cdDefaults[3] = {1e8, 1e8, 1e8};
    creator->GetDoubleArray("InputCD", InputCD, 3, cdDefaults);
    std::string nodeFile, meshFile;
    creator->GetString("CageNodeFile", &nodeFile);
    creator->GetString("CageMeshFile", &meshFile);
    creator->GetBoolDefault("IsSmallTank", &IsSmallTank, false);
    creator->GetBoolDefault("UseDummyTankVel", &UseDummyTankVel, false);
    creator->GetDoubleDefault("U_RadialMax", &U_RadialMax, 0.0);
    creator->GetDoubleDefault("U_UzConst", &U_UzConst, 0.0);

    // 3. Nodes.
    ReadNodeFile(creator, nodeFile);
    const int N = NodeCount, C = NodesPerRing, V = RingCount;
    const auto P = [this](int i) -> const Vector3& {
        return NodePositions[static_cast<size_t>(i)];
    };
    MeshSize = Distance(P(0), P(1));
    BottomDepth = P(BottomNodes[0]).z();
    creator->GetDoubleDefault("TopConnectionLength", &TopConnectionLength, MeshSize);

    // 4. Top points.
    const auto onTopCircle = [this](int k, int count) {
        const double a = 2.0 * kPi * k / count;
        return Vector3(InitialPosition[0] + CageRadius * std::cos(a),
                       InitialPosition[1] + CageRadius * std::sin(a), InitialPosition[2]);
    };
    if (ExternalTopBody) {
        double body[3];
        creator->GetDoubleArray("InitialBodyPosition", body, 3, zero3);
        for (int k = 0; k < 3; ++k)
            TopBodyOffset[k] = InitialPosition[k] - body[k];
        creator->RegisterInputPort("TopInBodyPos", 3, &TopInBodyPos);
        creator->RegisterInputPort("TopInBodyQuat", 4, &TopInBodyQuat);
        std::fill(std::begin(TopBodyLoad), std::end(TopBodyLoad), 0.0);
        TopPoints.clear();
        for (int k = 0; k < TopNodeCount; ++k)
            TopPoints.push_back(onTopCircle(k, TopNodeCount));
    } else if (ExternalTopConnection) {
        creator->GetIntDefault("ExternalTopConnectionNumber", &ExternalTopConnectionNumber,
                               TopNodeCount);
        if (ExternalTopConnectionNumber < 1)
            creator->RaiseParameterError("ExternalTopConnectionNumber",
                                         "must be at least 1, got " +
                                             IntToString(ExternalTopConnectionNumber));
        RequireCount(*creator, "ExternalTopConnectionNumber", ExternalTopConnectionNumber, 1,
                     kMaxPorts);
        TopInPosPorts.assign(static_cast<size_t>(ExternalTopConnectionNumber), nullptr);
        TopInVelPorts.assign(static_cast<size_t>(ExternalTopConnectionNumber), nullptr);
        for (int k = 0; k < ExternalTopConnectionNumber; ++k) {
            creator->RegisterInputPort("TopInPos" + IntToString(k + 1), 3,
                                       &TopInPosPorts[static_cast<size_t>(k)]);
            creator->RegisterInputPort("TopInVel" + IntToString(k + 1), 3,
                                       &TopInVelPorts[static_cast<size_t>(k)]);
        }
        TopConnectionForce.assign(3 * static_cast<size_t>(TopNodeCount), 0.0);
        if (ExternalTopConnectionNumber < TopNodeCount) {
            NodesPerTopConnection = TopNodeCount / ExternalTopConnectionNumber;
            TopCirclePoints.clear();
            for (int k = 0; k <= TopNodeCount; ++k)
                TopCirclePoints.push_back(onTopCircle(k % TopNodeCount, TopNodeCount));
            TopPoints = TopCirclePoints;
        }
    }

    if (ExternalTopConnection && TopConnectionForce.empty())
        TopConnectionForce.assign(3 * static_cast<size_t>(TopNodeCount), 0.0);

    // 5. Skirt and the depth of the load output.
    if (SkirtDepth > 0.0)
        SkirtNode = LastNodeAbove(SkirtDepth);
    double depthToOutput = P(N - 1).z();
    creator->GetDoubleDefault("DepthToOutput", &depthToOutput, depthToOutput);
    DepthOutputNode = LastNodeAbove(depthToOutput);

    // 6. Triangles and the twine area at each node.
    ReadMeshFile(creator, meshFile);
    NodeArea.assign(static_cast<size_t>(N), 0.0);
    const auto triangleArea = [&](int t) {
        const int* tri = &Triangles[3 * static_cast<size_t>(t)];
        return 0.5 * (P(tri[1]) - P(tri[0])).cross(P(tri[2]) - P(tri[0])).norm();
    };
    for (int t = 0; t < TriangleCount; ++t) {
        const double share = Sn * triangleArea(t) / 3.0;
        for (int k = 0; k < 3; ++k)
            NodeArea[static_cast<size_t>(Triangles[3 * static_cast<size_t>(t) + k])] += share;
    }

    // 7. Enclosed volume.
    creator->GetBoolDefault("CalculateCageVolume", &CalculateCageVolume, false);
    if (CalculateCageVolume) {
        InitialCageVolume = CageVolume = Volume();
        CageVolumeRatio = 1.0;
    } else {
        InitialCageVolume = CageVolume = CageVolumeRatio = 0.0;
    }

    // 8. The net between the top points and the top ring, and around the apex.
    if (TopConnectionLength > 0.0)
        for (int node : TopNodes)
            NodeArea[static_cast<size_t>(node)] += MeshSize * 0.5 * TopConnectionLength * Sn;
    if (ModelBottom) {
        const double extra = Sn * Sn * triangleArea(TriangleCount - 1) / 3.0;
        for (int k = 0; k < TopNodeCount && N - 2 - k >= 0; ++k)
            NodeArea[static_cast<size_t>(N - 2 - k)] += extra;
    }

    // 9-11. Grid, edges and the per-node lists.
    BottomTriangleCount = TriangleCount - 2 * BottomNodes[0];
    BuildEdges();
    EdgeBlocks.assign(Edges.size(), Eigen::Matrix3d::Zero());
    NodeBlocks.assign(static_cast<size_t>(N), Eigen::Matrix3d::Zero());
    NodeVelocities.assign(static_cast<size_t>(N), Vector3::Zero());
    NodeNormals.assign(static_cast<size_t>(N), Vector3::Zero());
    ComputeNodeNormals();

    // 12. The net output point at a fractional column and a depth.
    const double netOutDefaults[2] = {0.0, 5.0};
    double netOut[2];
    creator->GetDoubleArray("NetOutPos", netOut, 2, netOutDefaults);
    if (!(netOut[0] >= 0.0 && netOut[0] < C))
        creator->RaiseParameterError("NetOutPos", "the column position must lie in [0, " +
                                                      IntToString(C) + "), got " +
                                                      DoubleToString(netOut[0], 6));
    {
        const int f = static_cast<int>(std::floor(netOut[0]));
        int c = static_cast<int>(std::ceil(netOut[0]));
        if (c >= C)
            c = 0;
        const double depth = netOut[1];
        // The first ring interval of column f that holds the depth; else the nearest ring.
        int ring = -1;
        double weight = 0.0;
        for (int r = 0; r < BottomRingIndex && ring < 0; ++r) {
            const double zu = P(r * C + f).z(), zl = P((r + 1) * C + f).z();
            if (depth >= std::min(zu, zl) && depth <= std::max(zu, zl)) {
                ring = r;
                weight = zl != zu ? (depth - zu) / (zl - zu) : 0.0;
            }
        }
        if (ring < 0) {
            int nearest = 0;
            for (int r = 1; r <= BottomRingIndex; ++r)
                if (std::abs(P(r * C + f).z() - depth) < std::abs(P(nearest * C + f).z() - depth))
                    nearest = r;
            ring = std::min(nearest, BottomRingIndex - 1);
            weight = nearest == BottomRingIndex ? 1.0 : 0.0;
        }
        const int below = ring + 1;
        NetOutNodes[0] = ring * C + f;
        NetOutNodes[1] = below * C + f;
        NetOutNodes[2] = ring * C + c;
        NetOutNodes[3] = below * C + c;
        NetOutWeights[0] = weight;
        NetOutWeights[1] = netOut[0] - f;
    }

    // 13. Further net output points by angle around the cage and depth.
    creator->GetIntDefault("NumNetOutPos", &NumNetOutPos, 0);
    RequireNonNegativeCount(*creator, "NumNetOutPos", NumNetOutPos, kMaxPorts);
    NetOutNodeList.assign(4 * static_cast<size_t>(NumNetOutPos), 0);
    NetOutWeightList.assign(2 * static_cast<size_t>(NumNetOutPos), 0.0);
    NetOutPositions.assign(3 * static_cast<size_t>(NumNetOutPos), 0.0);
    if (NumNetOutPos > 0) {
        std::vector<double> angles(static_cast<size_t>(NumNetOutPos)),
            depths(static_cast<size_t>(NumNetOutPos));
        creator->GetDoubleArray("RadNetOut", angles.data(), NumNetOutPos, nullptr);
        creator->GetDoubleArray("DepthNetOut", depths.data(), NumNetOutPos, nullptr);
        for (int k = 0; k < NumNetOutPos; ++k) {
            double angle = std::fmod(angles[static_cast<size_t>(k)], 2.0 * kPi);
            if (angle < 0.0)
                angle += 2.0 * kPi;
            const double E = C * angle / (2.0 * kPi);
            const int f = std::min(C - 1, static_cast<int>(std::floor(E)));
            const int c = f + 1 >= C ? 0 : f + 1;
            const double depth = depths[static_cast<size_t>(k)];
            int* nodes = &NetOutNodeList[4 * static_cast<size_t>(k)];
            double* weights = &NetOutWeightList[2 * static_cast<size_t>(k)];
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
        }
    }

    // 14. Wall nodes: the rings down to the bottom-ring row; the nearest-node tables.
    WallNodeCount = *std::max_element(BottomNodes.begin(), BottomNodes.end()) + 1;
    FillCellTable(WallCellNode, 0, WallNodeCount);
    if (CheckBottomEdge)
        FillCellTable(BottomCellNode, WallNodeCount, N - 1);

    // 15. Step size and the rate of the step-consistent updates.
    auto* options = static_cast<CIntegratorOptionsBase*>(
        creator->GetSharedResource("CIntegratorOptions", LogLevel::kInfo));
    StepSize = options != nullptr ? options->stepSize : 0.0;
    if (StepSize > 0.0) {
        creator->GetDoubleDefault("Tau", &Tau, 1.0 / (2.0 * kPi * StepSize));
    } else {
        StepSize = 0.0;
        creator->GetDouble("Tau", &Tau);
    }
    if (!(Tau > 0.0))
        creator->RaiseParameterError("Tau", "must be above 0, got " + DoubleToString(Tau, 6));

    // 16. Representative mesh-bar length from the node spacing along a ring and the
    // distance from the cage's top edge down to the bottom-ring row.
    const Vector3 topEdge(InitialPosition[0] + CageRadius, InitialPosition[1], InitialPosition[2]);
    MeshSize =
        std::sqrt(Distance(P(0), P(1)) * Distance(topEdge, P(BottomNodes[0])) / BottomRingIndex);
    MeshArea = MeshSize * MeshSize * Sn;
    NetStiffnessFactor = 0.5 * Sn * NetTwineDiameter * NetElasticModulus / (Tau * Tau);

    // 17. Node states.
    std::vector<double> initial(3 * static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k)
            initial[3 * static_cast<size_t>(i) + k] = P(i)[k];
    NetPositionIndex = creator->RegisterState("NetPosition", 3 * N, initial.data());
    std::fill(initial.begin(), initial.end(), 0.0);
    NetVelocityIndex = creator->RegisterState("NetVelocity", 3 * N, initial.data());

    SetUpBottomRing(creator);

    // 20. Outputs at set-up.
    if (ModelBottom) {
        for (int k = 0; k < 3; ++k)
            BottomTipPosition[k] = P(N - 1)[k];
    } else {
        BottomTipPosition[0] = InitialPosition[0];
        BottomTipPosition[1] = InitialPosition[1];
        BottomTipPosition[2] = BottomDepth;
    }
    std::fill(std::begin(BottomTipVelocity), std::end(BottomTipVelocity), 0.0);
    InterpolateNetPoint(NetOutNodes, NetOutWeights, NetOutPosition);
    for (int k = 0; k < NumNetOutPos; ++k)
        InterpolateNetPoint(&NetOutNodeList[4 * static_cast<size_t>(k)],
                            &NetOutWeightList[2 * static_cast<size_t>(k)],
                            &NetOutPositions[3 * static_cast<size_t>(k)]);

    SetUpPorts(creator);

    // 24. Output interval of the volume and the cage's orientation about z.
    creator->GetDoubleDefault("OutputTimeInterval", &OutputTimeInterval, 0.1);
    OutputCount = 0;
    double orientationDeg = 0.0;
    creator->GetDoubleDefault("CageOrientationDeg", &orientationDeg, 0.0);
    creator->GetBoolDefault("UseQuaternion", &UseQuaternion, false);
    CageOrientation = orientationDeg * kPi / 180.0;
    const double co = std::cos(CageOrientation), so = std::sin(CageOrientation);
    if (UseQuaternion) {
        // The rotation by -CageOrientation about z.
        OrientationQuaternion[0] = std::cos(-0.5 * CageOrientation);
        OrientationQuaternion[1] = 0.0;
        OrientationQuaternion[2] = 0.0;
        OrientationQuaternion[3] = std::sin(-0.5 * CageOrientation);
    } else {
        const double byColumn[9] = {co, -so, 0.0, so, co, 0.0, 0.0, 0.0, 1.0};
        std::copy(std::begin(byColumn), std::end(byColumn), OrientationMatrix);
    }

    SetUpNetTrack(creator);

    // 26. Node files.
    creator->GetDoubleDefault("CageNodeOutputTimeInterval", &CageNodeOutputTimeInterval, -1.0);
    CageNodeOutputCount = 0;
    creator->GetDoubleDefault("CageNodeOutputTimeStart", &CageNodeOutputTimeStart, 0.0);
    creator->GetDoubleDefault("CageNodeOutputTimeStop", &CageNodeOutputTimeStop, 1e8);
    if (CageNodeOutputTimeInterval > 0.0)
        creator->GetString("CageNodeOutputFile", &CageNodeOutputFile);

    Logger = static_cast<CPrintDuringExec*>(
        creator->GetSharedResource("CPrintDuringExec", LogLevel::kInfo));

    // Work data of the evaluations, sized once.
    Forces = Eigen::VectorXd::Zero(3 * N + 6);
    Accelerations = Eigen::VectorXd::Zero(3 * N + 6);
    AddCDValues.assign(static_cast<size_t>(InCDNum), 0.0);
    RingCouplings.reserve(BottomNodes.size());
    // The ring's coupling entries are appended by increasing node column.
    RingCouplingOrder.resize(BottomNodes.size());
    for (size_t w = 0; w < BottomNodes.size(); ++w)
        RingCouplingOrder[w] = static_cast<int>(w);
    std::stable_sort(RingCouplingOrder.begin(), RingCouplingOrder.end(),
                     [this](int a, int b) { return BottomNodes[a] < BottomNodes[b]; });
}

void FishCage::SetUpBottomRing(ISimObjectCreator* creator) {
    // 18. The rigid ring: a solid torus of major radius R and tube radius r.
    double major = 2.2 * CageRadius;
    creator->GetDoubleDefault("BottomRingMajorDiameter", &major, major);
    double minor = 0.0025 * major;
    creator->GetDoubleDefault("BottomRingMinorDiameter", &minor, minor);
    const double R = 0.5 * major, r = 0.5 * minor;
    const double torusVolume = 2.0 * kPi * kPi * R * r * r; // [m^3]
    double submergedWeight = 4000.0 * torusVolume;          // [kg]
    creator->GetDoubleDefault("BottomRingSubmergedWeight", &submergedWeight, submergedWeight);
    double ringCageDiameter = 2.0 * CageRadius;
    creator->GetDoubleDefault("BottomRingCageDiameter", &ringCageDiameter, ringCageDiameter);
    double ringCageDepth = std::abs(R - 0.5 * ringCageDiameter);
    creator->GetDoubleDefault("BottomRingCageDepth", &ringCageDepth, ringCageDepth);
    BottomChainLength = std::hypot(R - 0.5 * ringCageDiameter, ringCageDepth);

    Ring.MajorRadius = R;
    Ring.MinorRadius = r;
    Ring.DisplacedMass = kSeaWaterDensity * torusVolume;
    Ring.Mass = submergedWeight + Ring.DisplacedMass;
    Ring.Tau = Tau;
    Ring.StepSize = StepSize;
    const double m = Ring.Mass, ma = kSeaWaterDensity * torusVolume; // added mass [kg]
    Ring.MassDiagonal[0] = Ring.MassDiagonal[1] = m + 0.5 * ma;
    Ring.MassDiagonal[2] = m + ma;
    Ring.InertiaDiagonal[0] = Ring.InertiaDiagonal[1] =
        m * (0.5 * R * R + 0.625 * r * r) + ma * R * R;
    Ring.InertiaDiagonal[2] = m * (R * R + 0.75 * r * r);
    const double firstBottomDepth = NodePositions[static_cast<size_t>(BottomNodes[0])].z();
    Ring.Position[0] = InitialPosition[0];
    Ring.Position[1] = InitialPosition[1];
    Ring.Position[2] = ringCageDepth + firstBottomDepth;
    const double states[13] = {Ring.Position[0],
                               Ring.Position[1],
                               Ring.Position[2],
                               1.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0,
                               0.0};
    Ring.StateIndex = creator->RegisterState("BottomRingPQVW", 13, states);

    const int B = BottomNodeCount;
    RingPoints.resize(3 * static_cast<size_t>(B));
    for (int k = 0; k < B; ++k) {
        const double a = 2.0 * kPi * k / B;
        RingPoints[3 * static_cast<size_t>(k)] = Ring.Position[0] + R * std::cos(a);
        RingPoints[3 * static_cast<size_t>(k) + 1] = Ring.Position[1] + R * std::sin(a);
        RingPoints[3 * static_cast<size_t>(k) + 2] = Ring.Position[2];
    }

    // 19. The ring output point, between the ring and the bottom-ring nodes.
    const double ringOutDefaults[2] = {0.0, 0.1};
    double ringOut[2];
    creator->GetDoubleArray("RingOutPos", ringOut, 2, ringOutDefaults);
    if (!(ringOut[0] >= 0.0 && ringOut[0] < std::min(NodesPerRing, B)))
        creator->RaiseParameterError("RingOutPos", "the column position must lie in [0, " +
                                                       IntToString(std::min(NodesPerRing, B)) +
                                                       "), got " + DoubleToString(ringOut[0], 6));
    RingOutColumns[0] = static_cast<int>(std::floor(ringOut[0]));
    RingOutColumns[1] = static_cast<int>(std::ceil(ringOut[0]));
    if (RingOutColumns[1] >= NodesPerRing || RingOutColumns[1] >= B)
        RingOutColumns[1] = 0;
    RingOutWeights[0] = ringOut[1];
    RingOutWeights[1] = ringOut[0] - RingOutColumns[0];
    Vector3 Q[2];
    for (int s = 0; s < 2; ++s) {
        const int k = RingOutColumns[s];
        const Vector3 point(RingPoints[3 * static_cast<size_t>(k)],
                            RingPoints[3 * static_cast<size_t>(k) + 1],
                            RingPoints[3 * static_cast<size_t>(k) + 2]);
        Q[s] = RingOutWeights[0] * point +
               (1.0 - RingOutWeights[0]) *
                   NodePositions[static_cast<size_t>(BottomNodes[static_cast<size_t>(k)])];
    }
    const Vector3 out = Q[0] + RingOutWeights[1] * (Q[1] - Q[0]);
    for (int k = 0; k < 3; ++k)
        RingOutPosition[k] = out[k];
}

void FishCage::SetUpPorts(ISimObjectCreator* creator) {
    const int N = NodeCount;
    const auto readNodes = [&](const char* parameter, int count, std::vector<int>& out) {
        out.assign(static_cast<size_t>(count), 0);
        creator->GetIntArray(parameter, out.data(), count, nullptr);
        for (int node : out)
            if (node < 0 || node >= N)
                creator->RaiseParameterError(parameter, "node " + IntToString(node) +
                                                            " is not a node below " +
                                                            IntToString(N));
    };
    const auto readCount = [&](const char* parameter, int& out) {
        creator->GetIntDefault(parameter, &out, 0);
        RequireNonNegativeCount(*creator, parameter, out, kMaxPorts);
    };

    // 21. Bottom-ring mode, port connections, drag-coefficient outputs, stiffness inputs.
    creator->GetDoubleDefault("BottomRingForce", &BottomRingForce, -1.0);
    creator->GetBoolDefault("PortPositionToForce", &PortPositionToForce, false);
    if (PortPositionToForce) {
        readCount("PortInPosNum", PortInPosNum);
        readNodes("PortInPosIndex", PortInPosNum, PortInPosIndex);
        creator->GetDoubleDefault("PortInPosConnectionLength", &PortInPosConnectionLength, 0.5);
        PortConnectionForce.assign(3 * static_cast<size_t>(PortInPosNum), 0.0);
        PortInPosPorts.assign(static_cast<size_t>(PortInPosNum), nullptr);
        PortInVelPorts.assign(static_cast<size_t>(PortInPosNum), nullptr);
        for (int k = 0; k < PortInPosNum; ++k) {
            creator->RegisterInputPort("PortInPos" + IntToString(k + 1), 3,
                                       &PortInPosPorts[static_cast<size_t>(k)]);
            creator->RegisterInputPort("PortInVel" + IntToString(k + 1), 3,
                                       &PortInVelPorts[static_cast<size_t>(k)]);
        }
    }
    creator->GetBoolDefault("PortForceToPosition", &PortForceToPosition, false);
    if (PortForceToPosition) {
        readCount("PortInForceNum", PortInForceNum);
        readNodes("PortInForceIndex", PortInForceNum, PortInForceIndex);
        PortForceNodePosition.assign(3 * static_cast<size_t>(PortInForceNum), 0.0);
        PortForceNodeVelocity.assign(3 * static_cast<size_t>(PortInForceNum), 0.0);
        PortInForcePorts.assign(static_cast<size_t>(PortInForceNum), nullptr);
        for (int k = 0; k < PortInForceNum; ++k) {
            const Vector3& p =
                NodePositions[static_cast<size_t>(PortInForceIndex[static_cast<size_t>(k)])];
            for (int a = 0; a < 3; ++a)
                PortForceNodePosition[3 * static_cast<size_t>(k) + a] = p[a];
            creator->RegisterInputPort("PortInForce" + IntToString(k + 1), 3,
                                       &PortInForcePorts[static_cast<size_t>(k)]);
        }
    }
    creator->GetBoolDefault("PortDragCoefficient", &PortDragCoefficient, false);
    if (PortDragCoefficient) {
        TopDragCoefficient.assign(4 * static_cast<size_t>(TopNodeCount), 0.0);
        for (int j = 0; j < TopNodeCount; ++j) {
            const Vector3& p = NodePositions[static_cast<size_t>(TopNodes[static_cast<size_t>(j)])];
            double* entry = &TopDragCoefficient[4 * static_cast<size_t>(j)];
            entry[0] = 1.0;
            entry[1] = p.x();
            entry[2] = p.y();
        }
        NodeDragCoefficient.assign(static_cast<size_t>(N), 0.0);
    }
    creator->GetBoolDefault("RigidCage", &RigidCage, false);
    creator->GetBoolDefault("InNetStiffness", &InNetStiffness, false);
    if (InNetStiffness)
        creator->RegisterInputPort("AddNetStiffness", 1, &AddNetStiffness);
    creator->GetBoolDefault("InRingStiffness", &InRingStiffness, false);
    if (InRingStiffness)
        creator->RegisterInputPort("AddRingStiffness", 1, &AddRingStiffness);

    // 22. Chains and ring points driven by ports, or the chain point masses.
    creator->GetBoolDefault("ExternalChain", &ExternalChain, false);
    creator->GetBoolDefault("ExternalBottomRing", &ExternalBottomRing, false);
    if (ExternalBottomRing && BottomNodeCount % 3 != 0)
        creator->RaiseParameterError("ExternalBottomRing",
                                     "needs a number of bottom-ring nodes divisible by 3, got " +
                                         IntToString(BottomNodeCount));
    ChainCount = ExternalBottomRing ? BottomNodeCount / 3 : BottomNodeCount;
    const size_t chains = static_cast<size_t>(ChainCount);
    if (ExternalChain) {
        creator->GetIntDefault("ExternalChainDepthIndex", &ExternalChainDepthIndex, -1);
        if (ExternalChainDepthIndex >= 0 &&
            BottomNodeCount - 1 + ExternalChainDepthIndex * NodesPerRing >= N)
            creator->RaiseParameterError("ExternalChainDepthIndex",
                                         "ring " + IntToString(ExternalChainDepthIndex) +
                                             " has no node for every bottom-ring node");
        creator->GetDouble("ExternalChainLength", &ExternalChainLength);
        creator->GetDoubleDefault("ExternalChainStiffness", &ExternalChainStiffness, 1e7);
        ChainPosPorts.assign(chains, nullptr);
        ChainVelPorts.assign(chains, nullptr);
        for (size_t k = 0; k < chains; ++k) {
            creator->RegisterInputPort("ChainPos" + IntToString(static_cast<int>(k) + 1), 3,
                                       &ChainPosPorts[k]);
            creator->RegisterInputPort("ChainVel" + IntToString(static_cast<int>(k) + 1), 3,
                                       &ChainVelPorts[k]);
        }
    }
    if (ExternalBottomRing) {
        BottomRingPosPorts.assign(chains, nullptr);
        BottomRingVelPorts.assign(chains, nullptr);
        for (size_t k = 0; k < chains; ++k) {
            creator->RegisterInputPort("BottomRingPos" + IntToString(static_cast<int>(k) + 1), 3,
                                       &BottomRingPosPorts[k]);
            creator->RegisterInputPort("BottomRingVel" + IntToString(static_cast<int>(k) + 1), 3,
                                       &BottomRingVelPorts[k]);
        }
    } else {
        std::vector<double> initial(3 * chains, 0.0);
        for (size_t k = 0; k < chains; ++k) {
            const double a = 2.0 * kPi * static_cast<double>(k) / ChainCount;
            initial[3 * k] = InitialPosition[0] + Ring.MajorRadius * std::cos(a);
            initial[3 * k + 1] = InitialPosition[1] + Ring.MajorRadius * std::sin(a);
            initial[3 * k + 2] = Ring.Position[2];
        }
        RingStatePosIndex = creator->RegisterState("RingStatePos", 3 * ChainCount, initial.data());
        std::fill(initial.begin(), initial.end(), 0.0);
        RingStateVelIndex = creator->RegisterState("RingStateVel", 3 * ChainCount, initial.data());
        const double ringWeight = Ring.Mass - Ring.DisplacedMass;
        creator->GetDoubleDefault("RingStateMass", &RingStateMass, ringWeight / ChainCount);
        creator->GetDoubleDefault("RingStateAddedMass", &RingStateAddedMass, RingStateMass);
        creator->GetDoubleDefault("RingStateDamping", &RingStateDamping, RingStateAddedMass);
    }
    ChainForce.assign(3 * chains, 0.0);
    ChainDepthForce.assign(3 * chains, 0.0);
    ChainWork.assign(3 * chains, 0.0);

    // 23. Ring pose from ports; depth bands of added drag.
    creator->GetBoolDefault("BottomRingInputState", &BottomRingInputState, false);
    if (BottomRingInputState) {
        creator->RegisterInputPort("BottomRingInPos", 3, &BottomRingInPos);
        creator->RegisterInputPort("BottomRingInVel", 3, &BottomRingInVel);
    }
    readCount("InCDNum", InCDNum);
    InCDDepth.assign(static_cast<size_t>(InCDNum), 0.0);
    InCDNode.assign(static_cast<size_t>(InCDNum), -1);
    AddCD.assign(static_cast<size_t>(InCDNum), nullptr);
    if (InCDNum > 0)
        creator->GetDoubleArray("InCDDepth", InCDDepth.data(), InCDNum, nullptr);
    for (int k = 0; k < InCDNum; ++k) {
        creator->RegisterInputPort("AddCD" + IntToString(k + 1), 1, &AddCD[static_cast<size_t>(k)]);
        InCDNode[static_cast<size_t>(k)] = LastNodeAbove(InCDDepth[static_cast<size_t>(k)]);
    }
}

void FishCage::SetUpNetTrack(ISimObjectCreator* creator) {
    // 25. Net inspection tracking and its panel file.
    creator->GetBoolDefault("NetTrack", &NetTrack, false);
    if (!NetTrack) {
        return;
    }
    creator->GetDouble("NetTrackTimeInterval", &NetTrackTimeInterval);
    NetTrackCount = 0;
    creator->GetBoolDefault("NetTrackHeadingToPosition", &NetTrackHeadingToPosition, false);
    if (NetTrackHeadingToPosition) {
        creator->RegisterInputPort("NetTrackHeading", 8, &NetTrackHeading);
        const double zero6[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        creator->GetDoubleArray("NetTrackHeadingInitial", NetTrackHeadingInitial, 6, zero6);
        const double a = NetTrackHeadingInitial[4] - CageOrientation;
        const double rho = CageRadius - NetTrackHeadingInitial[5];
        const double start[3] = {rho * std::cos(a) + InitialPosition[0],
                                 rho * std::sin(a) + InitialPosition[1], NetTrackHeadingInitial[3]};
        NetTrackStateIndex = creator->RegisterState("NetTrackState", 3, start);
        const double point[6] = {start[0], start[1], start[2],
                                 0.0,      0.0,      NetTrackHeadingInitial[0] - CageOrientation};
        std::copy(std::begin(point), std::end(point), NetTrackPoint);
        std::copy(std::begin(point), std::end(point), NetTrackPointCopy);
        creator->GetDoubleDefault("NetTrackMaxMove", &NetTrackMaxMove, 0.1);
        NetTrackCentre[0] = InitialPosition[0];
        NetTrackCentre[1] = InitialPosition[1];
        NetTrackCentre[2] = NetTrackCentre[3] = 0.0;
        const double times[3] = {1.0, 1.0, 1.0};
        creator->GetDoubleArray("NetTrackInitialTime", NetTrackInitialTime, 3, times);
    } else {
        creator->RegisterInputPort("NetTrackPosition", 6, &NetTrackPosition);
    }
    creator->GetDouble("NetTrackDistance", &NetTrackDistance);
    double angleDeg = 180.0;
    creator->GetDoubleDefault("NetTrackAngleDeg", &angleDeg, 180.0);
    NetTrackCosHalfAngle = std::max(std::cos(angleDeg * kPi / 360.0), 1e-8);
    creator->GetBoolDefault("NetIdentify", &NetIdentify, false);
    if (NetIdentify)
        creator->RegisterInputPort("NetIdentifyNum", 1, &NetIdentifyNum);
    creator->GetDouble("NetPanelOutputTimeInterval", &NetPanelOutputTimeInterval);
    NetPanelOutputCount = 0;
    creator->GetString("NetPanelOutputFile", &NetPanelOutputFile);
    std::string panelFile;
    creator->GetString("NetPanelInputFile", &panelFile);
    ReadPanelFile(creator, panelFile);
}

} // namespace Fish
