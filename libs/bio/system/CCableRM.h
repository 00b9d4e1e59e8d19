#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <string>
#include <vector>

class CEnvironment;
class CPrintDuringExec;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneNode;
} // namespace Ogre

namespace System {

// A cable, rope or chain between two attachments A and B as a chain of equal rigid
// cylinders joined end to end by compliant joints. Every element has 13 states: centre
// position and velocity (world frame, z down), orientation (w, x, y, z; the element's axis
// is its local z axis, pointing from A towards B) and world angular velocity. All joint
// forces come from one sparse system per evaluation, so the cable stretches, bends and
// twists with stiffnesses from the material's moduli; the joints are stabilised at rates
// 1/f (translation) and 1/(f stabilityFactor) (rotation).
//
// Either end pays out or hauls in through its retracted length: retracted elements are
// parked at their end and leave the joint system. "ForceA" and "ForceB" are the forces of
// the cable on its attachments.
class CCableRM : public SimObject {
public:
    // Elements of one cable, far beyond any model (each adds thirteen states and a block of
    // the joint system), and the shortest element the joint system can invert [m].
    static constexpr int kMaxElements = 100000;
    static constexpr double kMinElementLength = 1e-6;

    CCableRM(std::string name_, ISimObjectCreator* creator);
    ~CCableRM() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // A straight line from A to B, or the catenary of the free length when that is longer
    // than the distance.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* ForceAOut(double T, const double* X);
    const double* ForceBOut(double T, const double* X);
    const double* OutElePos(double T, const double* X, int index);

    // The common computation: retraction split, element loads, joint system and its solve.
    void ComputeJointForces(double T, const double* X);

    // The fluid, soil or air load (force, torque) on an element at x moving with v and w,
    // axis t, from the environment at time T.
    void ElementLoad(double T, const double* X, const Eigen::Vector3d& x, const Eigen::Vector3d& v,
                     const Eigen::Vector3d& w, const Eigen::Vector3d& t, Eigen::Vector3d& F,
                     Eigen::Vector3d& tau) const;

    int ActiveCount() const { return M; }
    int RetractedAtA() const { return nA; }
    int RetractedAtB() const { return nB; }
    const Eigen::VectorXd& JointForces() const { return lambda; }
    // The load force on element k (all n counted) of the last computation [N].
    const Eigen::Vector3d& ElementForce(int k) const { return elements[size_t(k)].F; }

private:
    struct Element {
        int pos = 0, vel = 0, theta = 0, omega = 0; // first state indices
        Eigen::Matrix3d Iinv;                       // world inverse inertia
        Eigen::Vector3d h;                          // half vector (l/2) t
        Eigen::Vector3d t;                          // axis
        Eigen::Matrix3d G;    // rotation Jacobian of the joint to the next element
        Eigen::Vector4d qdot; // quaternion rate (w, x, y, z)
        Eigen::Vector3d F;    // load force [N]
        Eigen::Vector3d tau;  // load torque [N m]
    };

    // The ends' attachment positions and velocities [m, m/s], and their pay-out speeds
    // [m/s], positive out.
    struct EndMotion {
        Eigen::Vector3d pA, pB, VA, VB;
        double vA, vB;
    };

    // The steps of ComputeJointForces, in order.
    // Keeps the retracted lengths within the cable, at least two elements active; a clamped
    // end stops paying out.
    void ClampRetraction(double& sA, double& sB, double& vA, double& vB) const;
    // Each active element's axis, inverse inertia, gyroscopic torque and loads.
    void ComputeElementLoads(double T, const double* X);
    // The joint system's right-hand side, the end joints first.
    void JointRightHandSide(const double* X, const EndMotion& ends);
    // The acceleration an element's loads alone give its point at arm from the centre.
    inline Eigen::Vector3d KnownAcceleration(const Element& e, const Eigen::Vector3d& w,
                                             const Eigen::Vector3d& arm) const;
    void AssembleJointMatrix();
    // Factorises and solves the joint system; the end forces follow from its solution.
    void SolveJoints();
    void Split(double sA, double sB);
    void ReadRetraction(double T, const double* X, double& sA, double& sB, double& vA,
                        double& vB) const;

    // Parameters.
    double L = 0.0;              // cable length [m]
    int n = 0;                   // elements
    double D = 0.0;              // diameter [m]
    double weightPerMeter = 0.0; // [kg/m]
    double E = 0.0, G = 0.0;     // [Pa]
    double zeta = 0.0;
    double f = 0.0; // updateFreq [s]
    double stabilityFactor = 0.0;
    bool kelp = false;
    double biomass = 0.0;          // [N/m]
    std::vector<int> addElements;  // 1-based among the active elements
    std::vector<double> addForces; // [N], positive down
    std::vector<int> outElements;  // 1-based over all elements

    // Derived.
    double l = 0.0, r = 0.0, m = 0.0, It = 0.0, Ia = 0.0;
    double Ac = 0.0, Ib = 0.0, Ip = 0.0;
    double w1 = 0.0, w2 = 0.0, cs = 0.0, cb = 0.0, ct = 0.0;

    CPrintDuringExec* logger = nullptr;
    CEnvironment* environment = nullptr;
    ISignalPort* positionA = nullptr;
    ISignalPort* positionB = nullptr;
    ISignalPort* velocityA = nullptr;
    ISignalPort* velocityB = nullptr;
    ISignalPort* retractedA = nullptr;
    ISignalPort* retractedB = nullptr;
    ISignalPort* speedA = nullptr;
    ISignalPort* speedB = nullptr;
    ICommonComputation* jointComputation = nullptr;

    std::vector<Element> elements;
    int nA = 0, nB = 0, M = 0;
    double YA = 0.0, YB = 0.0;
    Eigen::Vector3d rA = Eigen::Vector3d::Zero(), rB = Eigen::Vector3d::Zero();
    Eigen::VectorXd lambda;
    Eigen::VectorXd rhs;
    double forceA[3] = {};
    double forceB[3] = {};

    typedef Eigen::SparseMatrix<double> SparseMatrix;
    SparseMatrix K;
    std::vector<Eigen::Triplet<double>> triplets;
    Eigen::SimplicialLLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> cholesky;
    int analysedCount = -1; // the active count the pattern was analysed for

    double scale = 1.0;
    std::vector<Ogre::SceneNode*> nodes;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
