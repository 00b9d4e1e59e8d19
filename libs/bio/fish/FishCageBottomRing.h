#pragma once

#include <Eigen/Core>
#include <vector>

class CEnvironment;
class ISignalPort;

namespace Fish {

class FishCageGeometry;

// What holds a net cage's bottom-ring nodes down: a rigid bottom ring, a solid torus with six
// degrees of freedom in the 13 states "BottomRingPQVW" (position, quaternion w x y z,
// velocity, angular velocity), hung from the nodes by links of BottomChainLength; or, with
// ExternalChain or ExternalBottomRing, chains and ring points driven by ports, with the chain
// points as point masses in "RingStatePos"/"RingStateVel" when the ring points are not
// driven. BottomRingForce >= 0 scales the links instead, and above 1 replaces them by a plain
// weight on every bottom-ring node.
//
// The links are stabilised constraints like the net's bars: each gives its pull, the moment
// on the ring and the blocks that enter the cage's system matrix. Frame z down, SI units.
class FishCageBottomRing {
public:
    typedef Eigen::Vector3d Vector3;

    explicit FishCageBottomRing(const FishCageGeometry& net_) : net(net_) {}
    FishCageBottomRing(const FishCageBottomRing&) = delete;
    FishCageBottomRing& operator=(const FishCageBottomRing&) = delete;

    // The volume of a torus of major radius R and tube radius r [m^3].
    static double TorusVolume(double R, double r);
    // The masses and inertia of a torus of major radius R and tube radius r [m] with the
    // given submerged weight [kg], its added mass that of the displaced water.
    void SetBody(double R, double r, double submergedWeight);
    // The points of the bottom-ring nodes on the ring's centre circle at its initial pose.
    void PlaceRingPoints();
    // The ring output point, between the ring and the bottom-ring nodes.
    void SetOutputPoint(const double ringOut[2]);

    // The pose from the states, or position and velocity from the input ports with
    // BottomRingInputState.
    void ReadPose(double t, const double* X);
    void ReadState(const double* X);
    void ReadInputs(const double* X, const double position[3], const double velocity[3]);
    // Force and moment about the centre (world axes) and the 6x6 mass matrix.
    void ComputeLoads(double loads[6], double massMatrix[36], double t, const double* X) const;
    // The 13 state derivatives from the linear and angular accelerations, with the
    // orientation taken one implicit step ahead when the step size is fixed.
    void StateDerivative(const double accelerations[6], double* dX) const;
    void HoldState(double* dX) const;
    // The derivatives of the chain point masses, or zero where they are not modelled.
    void ChainPointDerivatives(const double* X, double* dX) const;
    // The rotation of the ring's body frame into the world.
    Eigen::Matrix3d Rotation() const;
    // The ring points and the ring output point after an evaluation.
    void UpdateOutputs();

    // A link of a bottom-ring node to the ring, or to what holds the ring's place: its pull on
    // the other end, the moment on the ring, and the node-node, ring-node and ring-ring blocks.
    struct LinkResult {
        Eigen::Vector3d f, m;
        Eigen::Matrix3d K, B, A;
    };
    LinkResult RingLink(const Vector3& p, const Vector3& v, double theta, double b) const;
    LinkResult ExternalRingLink(const Vector3& p, const Vector3& v, double theta, double b,
                                double t, const double* X, int k);
    // The node's link to chain point k, and the chain's link to its outside end (force f_d and
    // block K_d on net node m with a depth index).
    LinkResult ChainLinks(const Vector3& p, const Vector3& v, double theta, double b, double t,
                          const double* X, int k, int w, Eigen::Vector3d& fd, Eigen::Matrix3d& Kd);
    // What bottom-ring node w (at p, moving with v) hangs from, for net stiffness factor b:
    // its link, the force fr and block Kt that the link puts on the ring's translation, and,
    // with a depth index, the chain's force and block on node DepthNode.
    struct NodeLink {
        LinkResult link;
        Eigen::Vector3d fr;
        Eigen::Matrix3d Kt;
        int DepthNode;
        Eigen::Vector3d fd;
        Eigen::Matrix3d Kd;
    };
    NodeLink LinkOfNode(int w, const Vector3& p, const Vector3& v, double b, double t,
                        const double* X);

    // The rigid ring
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
    double BottomChainLength = 0.0; // [m]
    bool BottomRingInputState = false;
    ISignalPort* BottomRingInPos = nullptr;
    ISignalPort* BottomRingInVel = nullptr;

    // How the bottom-ring nodes are held
    double BottomRingForce = -1.0; // [N]
    bool InRingStiffness = false;
    ISignalPort* AddRingStiffness = nullptr;
    bool ExternalChain = false;
    bool ExternalBottomRing = false;
    int ChainCount = 0;
    int ExternalChainDepthIndex = -1;
    double ExternalChainLength = 0.0; // [m]
    double ExternalChainStiffness = 1e7;
    std::vector<ISignalPort*> ChainPosPorts, ChainVelPorts;
    std::vector<ISignalPort*> BottomRingPosPorts, BottomRingVelPorts;
    int RingStatePosIndex = -1, RingStateVelIndex = -1;
    double RingStateMass = 0.0, RingStateAddedMass = 0.0, RingStateDamping = 0.0;

    // Outputs
    std::vector<double> RingPoints; // 3 per bottom-ring node
    std::vector<double> ChainForce;
    std::vector<double> ChainDepthForce;
    std::vector<double> ChainWork;
    int RingOutColumns[2] = {};
    double RingOutWeights[2] = {};
    double RingOutPosition[3] = {};

private:
    // The link formula between a node (p, v) and the other end (P, V) of rest length L0, with
    // the ring's offset r (world) and r0 (body) and its angular velocity.
    LinkResult LinkFormula(const Vector3& p, const Vector3& v, const Vector3& P, const Vector3& V,
                           double L0, const Vector3& r, const Vector3& r0, double b) const;
    void UpdateOutputPoint();

    const FishCageGeometry& net;
};

} // namespace Fish
