#pragma once

#include "FiniteDrawGuard.h"

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/SparseCholesky>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEnvironment;
class CPrintDuringExec;
class ISignalPort;
class ISimObjectCreator;
class IStateUpdater;
class DynamicColouredMesh;
namespace Ogre {
class ManualObject;
class Root;
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace Fish {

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

// Appends a torus of major radius R and tube radius r about the z axis: n triangle strips
// round the ring, each of 2 (2 floor(n / 2) + 1) vertices, grey, with normals.
void DrawTorus(Ogre::ManualObject* manual, double R, double r, int n, const std::string& material);

// The flexible net cage of a fish population, held by value in the population and set up
// through the population's creator, so its parameters, ports and states are the
// population's. The net is given as nodes and triangles in two text files and hangs from a
// ring of top points, optionally closed by a bottom cone with an apex node.
//
// Nodes are numbered ring by ring from the top: node r*C + j is column j of ring r, columns
// counted in the direction of increasing angle (from x towards y); with ModelBottom the last
// node is the apex. Frame: z down, z = 0 the still-water surface; SI units.
class FishCage {
public:
    typedef Eigen::Vector3d Vector3;

    // The rigid bottom ring: a solid torus with six degrees of freedom in the 13 states
    // "BottomRingPQVW" (position, quaternion w x y z, velocity, angular velocity).
    struct BottomRing {
        void ReadState(const double* X);
        void ReadInputs(const double* X, const double position[3], const double velocity[3]);
        // Force and moment about the centre (world axes) and the 6x6 mass matrix.
        void ComputeLoads(double loads[6], double massMatrix[36], double t, const double* X) const;
        // The 13 state derivatives from the linear and angular accelerations, with the
        // orientation taken one implicit step ahead when the step size is fixed.
        void StateDerivative(const double accelerations[6], double* dX) const;
        void HoldState(double* dX) const;
        // The rotation of the ring's body frame into the world.
        Eigen::Matrix3d Rotation() const;

        int StateIndex = 0;
        double MajorRadius = 0.0;                     // R [m]
        double MinorRadius = 0.0;                     // tube radius r [m]
        double Mass = 0.0;                            // submerged weight [kg] + displaced mass [kg]
        double Tau = 0.0;                             // [1/s]
        double StepSize = 0.0;                        // [s], 0 without a fixed step
        double DisplacedMass = 0.0;                   // [kg]
        double MassDiagonal[3] = {};                  // body frame, with added mass [kg]
        double InertiaDiagonal[3] = {};               // body frame [kg m^2]
        double Position[3] = {};                      // centre [m]
        double Orientation[4] = {0.0, 0.0, 0.0, 1.0}; // x, y, z, w; body to world
        double Velocity[3] = {};                      // [m/s]
        double AngularVelocity[3] = {};               // world axes [rad/s]
        CEnvironment* Environment = nullptr;
    };

    FishCage();
    ~FishCage();
    FishCage(const FishCage&) = delete;
    FishCage& operator=(const FishCage&) = delete;

    // Reads the parameters and the input files, registers the ports and states and builds
    // the geometry. Called once from the population's constructor.
    void SetUp(ISimObjectCreator* creator);
    // Derivatives of every cage state; called first in every population evaluation.
    void NetDerivative(double t, const double* X, double* dX);

    // The force and 3x3 block of a stabilised net bar, and of a link to an outside point
    // (nothing while slack): the block enters the system matrix as added mass, the force is
    // that mass times the constraint acceleration tau^2 stretch + 2 tau rate + turning.
    struct Element {
        Eigen::Vector3d F;
        Eigen::Matrix3d K;
    };
    Element NetBarElement(const Vector3& pA, const Vector3& pB, const Vector3& vA,
                          const Vector3& vB, const Vector3& nA, const Vector3& nB, double L0,
                          double uRef, double m) const;
    Element TensionLink(const Vector3& pA, const Vector3& pB, const Vector3& vA, const Vector3& vB,
                        const Vector3& nA, const Vector3& nB, double L0, double uRef,
                        double m) const;
    // A link of a bottom-ring node to the ring, or to what holds the ring's place: its pull on
    // the other end, the moment on the ring, and the node-node, ring-node and ring-ring blocks.
    struct RingLinkResult {
        Eigen::Vector3d f, m;
        Eigen::Matrix3d K, B, A;
    };
    RingLinkResult RingLink(const Vector3& p, const Vector3& v, double theta, double b) const;
    RingLinkResult ExternalRingLink(const Vector3& p, const Vector3& v, double theta, double b,
                                    double t, const double* X, int k);
    // The node's link to chain point k, and the chain's link to its outside end (force f_d and
    // block K_d on net node m with a depth index).
    RingLinkResult ChainLinks(const Vector3& p, const Vector3& v, double theta, double b, double t,
                              const double* X, int k, int w, Eigen::Vector3d& fd,
                              Eigen::Matrix3d& Kd);
    // Its stabilising block: (4 |F| / Tau) (f f^T + 0.1 I) with f = F / |F|.
    Eigen::Matrix3d StabilisingBlock(const Eigen::Vector3d& F) const;

    // The population's name, for the cage's messages.
    std::string OwnerName;
    // Skips the frames of the cage and of its population's fish that Ogre could not take.
    FiniteDrawGuard DrawGuard;
    void SetEnvironment(CEnvironment* environment);
    // Before each step: holds the tracked net point on its start, or moves it with the top.
    void NetTrackStateUpdate(double t, const double* X, IStateUpdater* updater);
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
    // Top point i of the net's top connections [m].
    void TopConnectionPoint(int i, double t, const double* X, double out[3]) const;
    // Positions, velocities, one nearest-node walk step per cell and the node normals; the
    // body of an OpenMP parallel region (each loop divided statically over its threads).
    void RefreshNetGeometry(const double* X);
    // The fitted bottom surface's depth under (x, y) [m].
    double BottomSurfaceDepth(double x, double y) const;

    // The net, its surfaces, connections, bottom ring and inspected panels in the scene
    // "main"; the render update also runs the panel tracking and writes the panel files.
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator);
    void RenderUpdate(double t, const double* X);
    // The colour of a panel status.
    void PanelColour(int status, float rgba[4]) const;

    // Outputs published by the population's ports
    double NetLoadSums[9] = {};
    int DepthOutputNode = -1;
    bool ExternalTopConnection = false;
    std::vector<double> TopConnectionForce; // 3 per top node [N]
    int TopNodeCount = 0;
    int BottomNodeCount = 0;
    double RingOutPosition[3] = {};
    double BottomTipPosition[3] = {};
    double NetOutPosition[3] = {};
    double BottomTipVelocity[3] = {};
    int NumNetOutPos = 0;
    std::vector<double> NetOutPositions; // 3 per point
    int ExternalTopConnectionNumber = 0;
    bool ExternalTopBody = false;
    double TopBodyOffset[3] = {};
    double TopBodyLoad[6] = {}; // force [N] and moment [N m] on the top body
    bool PortPositionToForce = false;
    int PortInPosNum = 0;
    std::vector<int> PortInPosIndex;
    double PortInPosConnectionLength = 0.5; // [m]
    std::vector<double> PortConnectionForce;
    bool PortForceToPosition = false;
    int PortInForceNum = 0;
    std::vector<int> PortInForceIndex;
    std::vector<double> PortForceNodePosition;
    std::vector<double> PortForceNodeVelocity;
    double SkirtPoint[3] = {};
    bool CalculateCageVolume = false;
    double InitialCageVolume = 0.0; // [m^3]
    double CageVolume = 0.0;        // [m^3]
    double CageVolumeRatio = 0.0;
    double InitialPosition[3] = {}; // top centre [m]
    double VelocityReductionCoefficient = 0.0;
    double SkirtCD[2] = {1.0, 1.0};
    double InputCD[3] = {1e8, 1e8, 1e8};
    bool PortDragCoefficient = false;
    std::vector<double> TopDragCoefficient; // 4 per top node
    int ObstacleRingFirst = 0, ObstacleRingLast = -1;
    double ObstacleDepth = 0.0;
    std::vector<double> NodeDragCoefficient;
    bool RigidCage = false;
    bool InNetStiffness = false;
    ISignalPort* AddNetStiffness = nullptr;
    bool InRingStiffness = false;
    ISignalPort* AddRingStiffness = nullptr;
    int InCDNum = 0;
    std::vector<double> InCDDepth;
    std::vector<int> InCDNode;
    std::vector<ISignalPort*> AddCD;
    bool ExternalBottomRing = false;
    std::vector<ISignalPort*> BottomRingPosPorts, BottomRingVelPorts;
    std::vector<double> ChainForce;
    bool ExternalChain = false;
    std::vector<ISignalPort*> ChainPosPorts, ChainVelPorts;
    std::vector<double> ChainDepthForce;
    std::vector<double> ChainWork;
    double ExternalChainLength = 0.0; // [m]
    double ExternalChainStiffness = 1e7;
    int ChainCount = 0;
    int ExternalChainDepthIndex = -1;
    int RingStatePosIndex = -1, RingStateVelIndex = -1;
    double RingStateMass = 0.0, RingStateAddedMass = 0.0, RingStateDamping = 0.0;
    bool BottomRingInputState = false;
    ISignalPort* BottomRingInPos = nullptr;
    ISignalPort* BottomRingInVel = nullptr;
    bool NetTrack = false;
    double NetTrackTimeInterval = 0.0; // [s]
    int NetTrackCount = 0;
    double NetTrackDistance = 0.0; // [m]
    ISignalPort* NetTrackPosition = nullptr;
    int PanelCount = 0;
    int PanelsPerRow = 0;
    int PanelRows = 0;
    std::vector<int> Panels;       // 9 per panel: status, four corners, row, rows, column, columns
    std::vector<double> PanelArea; // [m^2]
    double InspectedArea = 0.0;    // [m^2]
    double NetPanelOutputTimeInterval = 0.0;
    int NetPanelOutputCount = 0;
    std::string NetPanelOutputFile;
    double CageNodeOutputTimeInterval = -1.0;
    int CageNodeOutputCount = 0;
    std::string CageNodeOutputFile;
    double CageNodeOutputTimeStart = 0.0, CageNodeOutputTimeStop = 1e8;
    double ObstacleNetDistance = 0.0;
    double NetTrackCosHalfAngle = -1.0;
    bool NetIdentify = false;
    ISignalPort* NetIdentifyNum = nullptr;
    bool NetTrackHeadingToPosition = false;
    ISignalPort* NetTrackHeading = nullptr;
    int NetTrackStateIndex = -1;
    double NetTrackPoint[6] = {};
    double NetTrackPointCopy[6] = {};
    double NetTrackHeadingInitial[6] = {};
    double NetTrackMaxMove = 0.1; // [m]
    double NetTrackCentre[4] = {};
    double NetTrackInitialTime[3] = {1.0, 1.0, 1.0};
    double CageOrientation = 0.0; // [rad]
    bool UseQuaternion = false;
    double OrientationQuaternion[4] = {1.0, 0.0, 0.0, 0.0};
    double OrientationMatrix[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; // by column
    bool IsSmallTank = false, UseDummyTankVel = false;
    double U_RadialMax = 0.0, U_UzConst = 0.0; // [m/s]
    std::vector<int> WallCellNode;
    // In coordinates centred on the cage's axis and scaled by CageRadius; valid once a fit
    // has succeeded (before that the bottom is flat at BottomDepth).
    double BottomSurfaceCoefficients[15] = {};
    bool BottomSurfaceValid = false;
    // A rigid net whose walk changed no cell has its nearest nodes; later walks are skipped.
    bool CellTablesSettled = false;
    int walkChanges = 0;              // cells the running walk changed, summed over its threads
    double CageRadius = 25.0;         // [m]
    int NodesPerRing = 0;             // C
    int RingCount = 0;                // V
    int NodeCount = 0;                // N
    double NetTwineDiameter = 0.0025; // [m]
    double MeshSize = 0.0;            // representative mesh-bar length [m]
    double NetSolidity = 0.25;
    double BottomChainLength = 0.0; // [m]
    double MeshArea = 0.0;          // [m^2]
    ISignalPort* WinchLength = nullptr;
    ISignalPort* WinchSpeed = nullptr;
    std::vector<Eigen::Matrix3d> EdgeBlocks;           // coupling block of each edge's two nodes
    std::vector<Eigen::Matrix3d> NodeBlocks;           // diagonal block of each node
    std::vector<std::array<double, 18>> RingCouplings; // per bottom-ring link: 3 x 6, by row
    std::vector<uint32_t> Edges; // lower node in the low half, sorted as unsigned numbers
    std::vector<Vector3> NodeNormals;
    std::vector<Vector3> NodePositions;
    std::vector<Vector3> NodeVelocities;
    double StepSize = 0.0; // [s], 0 without a fixed integrator step
    double Tau = 0.0;      // [1/s]
    double NetStiffnessFactor = 0.0;
    // The system S a = F of the node and ring accelerations: the upper triangle, column by
    // column, with the pattern fixed by the first evaluation and analysed once.
    Eigen::SparseMatrix<double> SystemMatrix;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper> SystemSolver;
    Eigen::VectorXd Forces;        // F, 3 per node then the ring's 6
    Eigen::VectorXd Accelerations; // a
    double RingBlock[36] = {};     // the ring's diagonal block, by row
    double RingLoad[6] = {};
    std::vector<double> AddCDValues;    // the "AddCD" inputs of this evaluation
    std::vector<int> RingCouplingOrder; // bottom-ring links in increasing node order
    std::vector<int> EdgeFirst;         // per node, the first edge whose higher node it is
    int NetPositionIndex = -1, NetVelocityIndex = -1;
    CEnvironment* Environment = nullptr;
    BottomRing Ring;
    int TriangleCount = 0;
    std::vector<int> Triangles; // 3 per triangle
    std::vector<int> TopNodes;
    double BottomDepth = 0.0; // [m]
    std::vector<int> BottomNodes;
    int ApexNode = -1;
    double BottomForce = 981.0;         // [N]
    double NetMaterialDensity = 1125.0; // [kg/m^3]
    std::vector<double> NodeArea;       // twine area lumped at each node [m^2]
    int EdgeCount = 0;
    std::vector<double> EdgeRestLength; // [m]
    int WallNodeCount = 0;
    bool CheckBottomEdge = false;
    std::vector<int> BottomCellNode;
    int BottomTriangleCount = 0;
    double BottomCurrent[3] = {};
    double NetElasticModulus = 1e10;  // [Pa]
    double TopConnectionLength = 0.0; // [m]
    ISignalPort* WinchTime = nullptr;
    std::vector<ISignalPort*> TopInPosPorts, TopInVelPorts;
    ISignalPort* TopInBodyPos = nullptr;
    ISignalPort* TopInBodyQuat = nullptr;
    int BottomRingIndex = 0;
    int WallEdgeCount = 0;
    int BottomEdgeCount = 0;
    int NetOutNodes[4] = {};
    double NetOutWeights[2] = {};
    std::vector<int> NetOutNodeList;      // 4 per point
    std::vector<double> NetOutWeightList; // 2 per point
    std::vector<double> RingPoints;       // 3 per bottom-ring node
    int RingOutColumns[2] = {};
    double RingOutWeights[2] = {};
    double SkirtDepth = -1.0; // [m]
    int SkirtNode = -1;
    double BottomRingForce = -1.0; // [N]
    bool ModelBottom = true;
    int NodesPerTopConnection = 0;
    std::vector<Vector3> TopCirclePoints;
    std::vector<Vector3> TopPoints;
    double VelocityReductionFactor = 0.0;
    std::vector<ISignalPort*> PortInPosPorts, PortInVelPorts;
    std::vector<ISignalPort*> PortInForcePorts;
    ISignalPort* BottomConnectionForce = nullptr;
    double OutputTimeInterval = 0.1; // [s]
    int OutputCount = 0;
    CPrintDuringExec* Logger = nullptr;
    std::string UnwritableNodeFile; // the base name whose node file could not be created
    std::string UnwritablePanelFile;

    // Display (owned meshes; the scene owns their Ogre objects and RingNode).
    std::unique_ptr<DynamicColouredMesh> NetLines, NetSurface, SkirtSurface, TopLines, ChainLines,
        RingLines, TopCircleLines, PanelSurface;
    Ogre::SceneNode* RingNode = nullptr;
    bool NetRender = false, SkirtRender = false;
    double NetTrackColor[4] = {0.0, 0.0, 1.0, 1.0};
    int SkirtBandRings = 0, SkirtBandQuads = 0;
    bool SkirtEndsInBand = true; // false: the skirt reaches the last wall ring

private:
    void ReadNodeFile(ISimObjectCreator* creator, const std::string& name);
    void ReadMeshFile(ISimObjectCreator* creator, const std::string& name);
    void ReadPanelFile(ISimObjectCreator* creator, const std::string& name);
    void BuildEdges();
    // Interpolation nodes and weights of a net point at a fractional column and depth.
    void NetPointNodes(double column, double depth, int nodes[4], double weights[2]) const;
    void InterpolateNetPoint(const int nodes[4], const double weights[2], double out[3]) const;
    void SetUpBottomRing(ISimObjectCreator* creator);
    void SetUpPorts(ISimObjectCreator* creator);
    void SetUpNetTrack(ISimObjectCreator* creator);
    // Fills a cell table with the nearest node of [first, end) to every cell centre.
    void FillCellTable(std::vector<int>& table, int first, int end);
    // One step of the nearest-node walk of a cell towards its centre, over the rings
    // [firstRing, lastRing].
    void NodeLoads(double t, const double* X);
    void NetBars();
    void TopConnections(double t, const double* X);
    void PortConnections(double t, const double* X);
    void BottomRingLinks(double t, const double* X);
    void AssembleAndSolve();
    void WriteDerivatives(const double* X, double* dX);
    // The output values after a derivative: ring points, output points, volume, node file,
    // tracked point.
    void UpdateOutputs(double t, const double* X, double* dX);
    void WriteNodeFile(double t, const double* X);
    void UpdateNetMeshes(double t, const double* X);
    // Top band of a surface: per top node, the net up to its top point, both sides.
    void TopBand(DynamicColouredMesh& mesh, int first, double t, const double* X) const;
    void TrackPanels(double t, const double* X);
    void WritePanelFile(double t);
    // The link formula between a node (p, v) and the other end (P, V) of rest length L0, with
    // the ring's offset r (world) and r0 (body) and its angular velocity.
    RingLinkResult LinkFormula(const Vector3& p, const Vector3& v, const Vector3& P,
                               const Vector3& V, double L0, const Vector3& r, const Vector3& r0,
                               double b) const;
    // Drag coefficient at normal inflow and inflow angle of node i for the flow v relative to
    // the node (reduced in place by the current shading); n is the normal turned towards the flow.
    void DragCoefficient(int i, Eigen::Vector3d& v, const Eigen::Vector3d& current, double& C0,
                         double& theta, Eigen::Vector3d& n) const;
    // Returns whether the entry changed.
    bool WalkCell(std::vector<int>& table, int key, int firstRing, int lastRing);
    // The unit normal of ring node (r, j) by the ring stencil; for the last ring with an
    // apex, *apexPart receives its contribution to the apex normal.
    Vector3 RingNodeNormal(int r, int j, Vector3* apexPart) const;
    // The apex normal from the last ring, after the ring normals.
    void ApexNormal();
    void FitBottomSurface();
    int ExactNearestNode(const double point[3], int first, int end) const;
    // The last node, in node order, whose depth is at most depth; -1 when none is.
    int LastNodeAbove(double depth) const;
    double Volume() const;
};

} // namespace Fish
