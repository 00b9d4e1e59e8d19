#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <string>
#include <vector>

class CPrintDuringExec;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneNode;
} // namespace Ogre

namespace System {

// A closed ring of pipe (such as the sinker tube at the bottom of a net) as n straight
// rigid cylinders joined end to end, the last to the first. Each joint ties the end of one
// element to the start of the next and holds their relative rotation through constraint
// forces and moments solved as one sparse symmetric system per evaluation, stabilised in
// the Baumgarte manner and softened by a compliance per row: the compliance makes the ring
// flexible. Loads: weight, buoyancy of the submerged part of the section (against the
// still-water level, water density 1025), quadratic drag on the element's own velocity and
// optional connector forces. z points down; angular velocities are world-frame; each
// element has 13 states "pos", "vel", "theta" (w, x, y, z) and "omega" + its number.
class CRing : public SimObject {
public:
    // Elements of one ring, far beyond any collar or bottom ring: each adds thirteen states
    // and a block of the joint system.
    static constexpr int kMaxElements = 100000;

    CRing(std::string name_, ISimObjectCreator* creator);
    ~CRing() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // A circle (Shape 0) or a square (Shape 1) at rest, turned by "RingAxisOrientation"
    // about the centre; the square's joints keep their corners as reference rotations.
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // The connector force on element i (world frame, N), filled whole.
    virtual void ConnectorForce(double T, const double* X, double* force, int element);
    virtual const double* ConnectorPosition(double T, const double* X, int connector);
    virtual const double* ConnectorVelocity(double T, const double* X, int connector);

    // The common computation: loads, kinematics, the joint system and its solve.
    void RingDynamics(double T, const double* X);

    // The volume of a cylinder of radius r and length le under the level when its axis lies
    // horizontally at depth d (negative above the level).
    static double SubmergedVolume(double d, double r, double le);

protected:
    struct Element {
        int pos = 0, vel = 0, theta = 0, omega = 0; // first state indices
        Eigen::Matrix3d A;                          // world inverse inertia
        Eigen::Vector3d h;                          // half axis (Le/2) R e_z
        Eigen::Matrix3d Tj;                         // joint matrix of the joint starting here
        Eigen::Vector4d qdot;                       // quaternion rate (w, x, y, z)
        Eigen::Matrix3d R;
    };

    // The base's "Force" + c input of the connector on element i, or zero.
    void BaseConnectorForce(double T, const double* X, double* force, int element);

    int n = 0;
    double Le = 0.0; // element length [m]
    double r = 0.0;  // pipe radius [m]
    int shape = 0;   // 0 circle, 1 square
    bool connectorsOn = false;
    bool baseConnectors = false; // "AdditionalConnectors" configured the base's own ports
    std::vector<Element> elements;

private:
    // Length, gains and compliances.
    double length = 0.0;
    double alphaN = 0, betaN = 0, epsilonN = 0;
    double alphaM = 0, betaM = 0, epsilonM = 0;
    double alphaT = 0, betaT = 0, epsilonT = 0;
    double weight = 0.0; // [kg/m]
    double buoyancyFactor = 0.0;
    double addedMassCoefficient = 0.0;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    int connectors = 0;
    int perConnector = 1; // read only
    double dampingTangential = 0.0, dampingNormal = 0.0;

    double m = 0.0, ma = 0.0, It = 0.0, Ip = 0.0;
    int elementsPerConnector = 1;

    CPrintDuringExec* logger = nullptr;
    ICommonComputation* dynamics = nullptr;
    std::vector<ISignalPort*> forcePorts;
    std::vector<double> positionBuffers;
    std::vector<double> velocityBuffers;

    Eigen::VectorXd lambda; // 6 per joint: force, then moment
    Eigen::VectorXd loads;  // 6 per element: force, then moment
    Eigen::VectorXd rhs;
    std::vector<Eigen::Vector3d> reference; // rho0 per joint
    std::vector<Eigen::Vector3d> freeAngular;

    // The fixed lower-triangle pattern of K and where each block's values sit in it.
    void BuildPattern();
    [[noreturn]] void NonFiniteState(double T, int element) const;

    typedef Eigen::SparseMatrix<double> SparseMatrix;
    SparseMatrix K;
    std::vector<int> diagonalSlots;  // 21 per joint: its diagonal block's lower triangle
    std::vector<int> neighbourSlots; // 36 per joint: its rows with the previous joint's columns
    Eigen::SimplicialLDLT<SparseMatrix> ldlt;

    std::vector<Ogre::SceneNode*> nodes;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
