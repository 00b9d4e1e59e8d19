#pragma once

#include "FiniteDrawGuard.h"
#include "MembraneMesh.h"
#include "SimObject.h"
#include "TriangleElement.h"

#include <Eigen/Core>
#include <string>
#include <vector>

class CEnvironment;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace membrane {

// A net or sheet hanging in the sea as a mesh of flat constant-strain triangles whose nodes
// move freely: a vertical panel ("Cuboid") or a cylinder wall, whole or a sector,
// optionally closed by a bottom ("Cylinder"). States "Pos" and "Vel" hold every node's
// position [m] and velocity [m/s], global frame, z down.
//
// Each triangle is a plane-stress membrane in a frame rebuilt from the current positions in
// every evaluation, so rigid rotations carry no strain. Masses are lumped at the nodes; a
// consistent-mass term adds the inertia coupling from the accelerations at the start of the
// step before, the same for every evaluation of a step. Loads: the sea's dynamic pressure, a drag
// along x on the panel, the pressure-coefficient load of a current and an inner pressure that keeps
// a closed cylinder's volume at its fill, damping before "Initial_DT", weight less buoyancy, and
// the input forces. The panel's top row is fixed; a cylinder's top nodes follow the
// "TopInPos"/"TopInVel" inputs, and "TopOutForce<i>" is the force the membrane puts on
// top node i (the reaction the holder must supply is its negative). The loads and the
// outputs are computed once per evaluation for its own time and states; the bottom
// connections' positions and velocities are the states themselves.
class CConstantStrainTriangle : public SimObject {
public:
    CConstantStrainTriangle(std::string name_, ISimObjectCreator* creator);
    ~CConstantStrainTriangle() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    // The inertia coupling of the step to come: the accelerations at the last step start.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void FinalSetup(double T, const double* X, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* GetVolume(double T, const double* X);
    virtual const double* GetDrag(double T, const double* X);
    virtual const double* GetStress(double T, const double* X);
    virtual const double* GetTopOutForce(double T, const double* X, int index);
    virtual const double* GetBotOutPos(double T, const double* X, int index);
    virtual const double* GetBotOutVel(double T, const double* X, int index);
    virtual const double* GetBotOutPosM(double T, const double* X);
    virtual const double* GetBotOutVelM(double T, const double* X);

private:
    struct Triangle {
        int node[3];
        double ref[4]; // reference local coordinates xb, yb, xc, yc [m]
        Eigen::Vector3d normal;
        Matrix36 B;
        Matrix66 K; // [N/m]
        Matrix66 M; // consistent mass [kg]
        Eigen::Vector3d strain, stress;
        double eqStress; // [Pa]
        // The azimuth of the initial centroid about the cylinder axis, from x towards y.
        double cosAzimuth, sinAzimuth;
    };

    // The current the membrane meets: velocity [m/s], and for a cylinder its horizontal
    // speed [m/s] and heading [rad].
    struct Flow {
        Eigen::Vector3d U;
        double W, psi;
    };
    // The largest stresses of an evaluation, each with its sign [Pa].
    struct StressPeak {
        Eigen::Vector3d stress;
        double equivalent;
    };

    // Forces, accelerations and outputs for (T, X), once per evaluation.
    void Loads(double T, const double* X);
    // The passes of Loads, in order.
    // Node positions, the start-up damping and the sea's pressure at every node.
    void GatherNodes(double T, const double* X);
    // The panel's mean inclination and drag coefficient, and the current at its side.
    Flow PanelFlow(double T, const double* X);
    Flow CylinderFlow(double T, const double* X);
    // Every triangle's elastic, inertia, pressure and drag loads, added to its nodes.
    StressPeak TriangleForces(double T, const double* X, double V, const Flow& flow);
    // Per triangle, inlined into TriangleForces' loop:
    // The in-plane elastic forces of b and c in the triangle's frame, with its strain and
    // stress, the deformation scaled back to the stress cap.
    inline Vector6 ElasticForce(double T, const TriangleFrame& frame, Triangle& tri) const;
    // The consistent-mass coupling from the accelerations at the start of the step before.
    inline Vector6 InertiaForce(double T, const TriangleFrame& frame, const Triangle& tri) const;
    void ApplyExternalForces(double T, const double* X);
    void StoreAccelerations();
    // The panel's held top row; a cylinder's top row, which follows its inputs and passes
    // on the force the membrane puts on it.
    void HoldTopRow();
    void PassTopForces();
    void CheckFinite(double T, const double* X) const;
    // Sum of the tetrahedra from the centre of the top ring to each triangle [m^3].
    double EnclosedVolume(const double* pos) const;
    int LowestRowNode(int column) const { return mesh.Node(mesh.rows - 1, column); }

    MembraneMesh mesh;
    bool isCylinder;
    bool closed; // closed cylinder
    Eigen::Vector3d ts, te, bs;
    double meshSizeR, meshSizeC;
    double bottomDepth; // [m]
    double radians[2];  // [deg]
    double filling;     // fill factor of a closed cylinder
    double damping[3];  // [N s/m] per node and axis
    double initialDT;   // [s]
    double thickness;   // [m]
    double density;     // [kg/m^3]
    double youngs;      // [Pa]
    double poissons;
    std::string material;
    Eigen::Matrix3d D;            // [Pa]
    double topArea = 0.0;         // of a closed cylinder [m^2]
    double dragCoefficient = 0.0; // b of the current evaluation
    double netGravity;            // gravity less buoyancy [m/s^2], along +z

    int posIndex, velIndex;
    int topCount;
    std::vector<int> bottomNodes;
    std::vector<int> topPortOfColumn; // for columns 0 ... C - 2

    ISignalPort* forcePort = nullptr;
    ISignalPort* forceBPort = nullptr;
    ISignalPort* botInForceMPort = nullptr;
    std::vector<ISignalPort*> topInPos, topInVel, botInForce;

    std::vector<double> topOutForce; // 3 per connection
    double volume[2];
    double drag = 0.0;
    double stressOut[4];

    ICommonComputation* loads = nullptr;    // Loads
    std::vector<Eigen::Vector3d> position;  // of the evaluation [m]
    std::vector<Eigen::Vector3d> force;     // [N]
    std::vector<double> mass;               // lumped [kg]
    std::vector<double> pressure;           // the sea's dynamic pressure [Pa]
    std::vector<Eigen::Vector3d> accel;     // of the evaluation [m/s^2]
    std::vector<Eigen::Vector3d> accelPrev; // at the start of the step before [m/s^2]
    std::vector<Eigen::Vector3d> accelNext; // at the start of this step [m/s^2]
    std::vector<Triangle> triangles;

    CEnvironment* environment = nullptr;
    Ogre::SceneManager* scene = nullptr;
    std::vector<Ogre::ManualObject*> manuals; // owned by the scene
    std::vector<Ogre::SceneNode*> sceneNodes; // owned by the scene
    FiniteDrawGuard drawGuard;                // skips the frames that Ogre could not take
};

} // namespace membrane
