#pragma once

#include "FishCageBottomRing.h"

#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <array>
#include <vector>

class CEnvironment;
class ISignalPort;

namespace Fish {

class FishCageGeometry;

// The accelerations of a net cage's nodes and bottom ring: the loads on the nodes (weight,
// drag and lift of the inclined net, the bottom weight), the net's bars, the top
// connections and port links, the bottom-ring links, and one sparse solve S a = F for the
// accelerations of all nodes and of the ring.
//
// Every bar and link is a stabilised constraint rather than a spring: its block enters S as
// added mass and its force is that mass times tau^2 stretch + 2 tau rate (+ turning terms),
// so that each behaves as a critically damped constraint of rate Tau that a fixed step of
// 1 / (2 pi Tau) follows. Loads are in N, z down; "the node's force" is its entry of F.
class FishCageDynamics {
public:
    typedef Eigen::Vector3d Vector3;

    // The net it moves and the ring that holds its bottom; the top centre and the top points
    // follow the top connections.
    FishCageDynamics(FishCageGeometry& net_, FishCageBottomRing& ring_) : net(net_), ring(ring_) {}
    FishCageDynamics(const FishCageDynamics&) = delete;
    FishCageDynamics& operator=(const FishCageDynamics&) = delete;

    // The mass coefficient of the net's bars, from the twine's stiffness and the rate Tau.
    void SetNetStiffness();
    // Sizes the work data of the evaluations once the net and the bottom ring are set up.
    void SizeWorkData();
    // The loads, the blocks of S and, unless the cage is rigid, the accelerations; false when
    // S could not be factorised or gave no finite accelerations. The net's geometry and the
    // ring's pose are those of this evaluation.
    bool ComputeAccelerations(double t, const double* X);
    // The derivatives of the net's, the ring's and the chain points' states.
    void WriteDerivatives(const double* X, double* dX) const;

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
    // Its stabilising block: (4 |F| / Tau) (f f^T + 0.1 I) with f = F / |F|.
    Eigen::Matrix3d StabilisingBlock(const Eigen::Vector3d& F) const;

    // Rates and the material of the net
    double StepSize = 0.0; // [s], 0 without a fixed integrator step
    double Tau = 0.0;      // [1/s]
    double NetStiffnessFactor = 0.0;
    double NetTwineDiameter = 0.0025; // [m]
    double NetSolidity = 0.25;
    double NetMaterialDensity = 1125.0; // [kg/m^3]
    double NetElasticModulus = 1e10;    // [Pa]
    CEnvironment* Environment = nullptr;

    // Drag
    double VelocityReductionFactor = 0.0;
    double VelocityReductionCoefficient = 0.0;
    double SkirtCD[2] = {1.0, 1.0};
    double InputCD[3] = {1e8, 1e8, 1e8};
    int InCDNum = 0;
    std::vector<double> InCDDepth;
    std::vector<int> InCDNode;
    std::vector<ISignalPort*> AddCD;
    bool PortDragCoefficient = false;
    std::vector<double> NodeDragCoefficient;

    // The bottom weight, the top and the port links
    double BottomForce = 981.0; // [N]
    ISignalPort* BottomConnectionForce = nullptr;
    bool InNetStiffness = false;
    ISignalPort* AddNetStiffness = nullptr;
    ISignalPort* WinchLength = nullptr;
    ISignalPort* WinchSpeed = nullptr;
    ISignalPort* WinchTime = nullptr;
    double TopBodyOffset[3] = {};
    ISignalPort* TopInBodyPos = nullptr;
    ISignalPort* TopInBodyQuat = nullptr;
    bool PortPositionToForce = false;
    int PortInPosNum = 0;
    std::vector<int> PortInPosIndex;
    double PortInPosConnectionLength = 0.5; // [m]
    std::vector<ISignalPort*> PortInPosPorts, PortInVelPorts;
    bool PortForceToPosition = false;
    int PortInForceNum = 0;
    std::vector<int> PortInForceIndex;
    std::vector<ISignalPort*> PortInForcePorts;

    // Outputs published by the population's ports
    double NetLoadSums[9] = {};
    int DepthOutputNode = -1;
    std::vector<double> TopConnectionForce; // 3 per top node [N]
    double TopBodyLoad[6] = {};             // force [N] and moment [N m] on the top body
    std::vector<double> PortConnectionForce;
    std::vector<double> PortForceNodePosition;
    std::vector<double> PortForceNodeVelocity;
    std::vector<double> TopDragCoefficient; // 4 per top node

    // The system S a = F of the node and ring accelerations: the upper triangle, column by
    // column, with the pattern fixed by the first evaluation and analysed once.
    std::vector<Eigen::Matrix3d> EdgeBlocks;           // coupling block of each edge's two nodes
    std::vector<Eigen::Matrix3d> NodeBlocks;           // diagonal block of each node
    std::vector<std::array<double, 18>> RingCouplings; // per bottom-ring link: 3 x 6, by row
    Eigen::SparseMatrix<double> SystemMatrix;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper> SystemSolver;
    Eigen::VectorXd Forces;        // F, 3 per node then the ring's 6
    Eigen::VectorXd Accelerations; // a
    double RingBlock[36] = {};     // the ring's diagonal block, by row
    double RingLoad[6] = {};
    std::vector<double> AddCDValues;    // the "AddCD" inputs of this evaluation
    std::vector<int> RingCouplingOrder; // bottom-ring links in increasing node order
    std::vector<int> EdgeFirst;         // per node, the first edge whose higher node it is

private:
    void NodeLoads(double t, const double* X);
    // Weight, drag and lift of the net's nodes, the apex's drag and the bottom weight or
    // connection force on it, and the drag coefficients along the obstacle's ring.
    void NetNodeLoads(double t, const double* X);
    void ApexLoads(double t, const double* X);
    void ObstacleDragCoefficients();
    void NetBars();
    void TopConnections(double t, const double* X);
    // The link of top node k to the point P moving with V, its force and block scaled; its
    // pull on the top point.
    Vector3 TopLink(int k, const Vector3& P, const Vector3& V, double rest, double uRef,
                    double scale);
    // The top on an outside body, on the ports' points, on the circle through fewer ports'
    // points (returns the sum of the top points), or on fixed points with the winch.
    void TopBodyConnections(double t, const double* X, double L0, double ease);
    void ExternalTopConnections(double t, const double* X, double L0, double ease);
    Vector3 CircleTopConnections(double t, const double* X, double L0, double ease);
    void WinchConnections(double t, const double* X, double L0);
    void PortConnections(double t, const double* X);
    void BottomRingLinks(double t, const double* X);
    bool AssembleAndSolve();
    // Drag coefficient at normal inflow and inflow angle of node i for the flow v relative to
    // the node (reduced in place by the current shading); n is the normal turned towards the flow.
    void DragCoefficient(int i, Eigen::Vector3d& v, const Eigen::Vector3d& current, double& C0,
                         double& theta, Eigen::Vector3d& n) const;

    FishCageGeometry& net;
    FishCageBottomRing& ring;
};

} // namespace Fish
