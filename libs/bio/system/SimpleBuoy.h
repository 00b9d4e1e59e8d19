#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <memory>
#include <string>

class CEnvironment;
class DynamicColouredMesh;
class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneNode;
} // namespace Ogre

namespace System {

// A vertical surface buoy, a cylinder with a cone below it, on a mooring or net line whose
// connection point another object supplies. It gives the fluid and buoyancy force on the
// buoy at "ConnectForce" (world frame, z down, N).
//
// Without own dynamics it sits "ConnectLength" above the connection point (or floats on
// the surface when the line is slack), with a Morison drag and inertia force plus the
// buoyancy of its submerged depth, ramped in over "RampTime". With "SolveODE" it is a point
// mass tilted along its line towards the connection point, loaded in its own frame.
// Heights along the axis count from the waterline point, the point that floats at the
// still-water level in equilibrium. The loads and the outputs are computed once per
// evaluation, for its own time and states, whichever reader asks first.
class SimpleBuoy : public SimObject {
public:
    SimpleBuoy(std::string name_, ISimObjectCreator* creator);
    ~SimpleBuoy() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* ForceOut(double T, const double* X);
    const double* PosOut(double T, const double* X);
    const double* VelOut(double T, const double* X);
    const double* WaveElevationOut(double T, const double* X);

private:
    double HorizontalDrag(double height) const; // K_h(h)
    double DisplacedMass(double height) const;  // M_w(h)
    // The pose, the wave elevation and the fluid and buoyancy force, without the line's
    // force: what the outputs give.
    void ComputeLoads(double T, const double* X);
    void FixedHeight(double T, const double* X);
    void OwnDynamics(double T, const double* X);

    double R = 0.0;             // cylinder radius [m]
    double heightTotal = 0.0;   // cylinder and cone [m]
    double heightCone = 0.0;    // [m]
    double freeBoard = 0.0;     // top face above the waterline point [m]
    double offsetCables = 0.0;  // line attachment below the waterline point [m]
    double offsetCOG = 0.0;     // body origin below the waterline point [m]
    double connectLength = 0.0; // waterline point above the connection point [m]
    double rho = 0.0, g = 0.0;
    double maxBuoyancy = 0.0; // cap B_max [N]; <= 0: none
    double dragHeight = 0.0;  // h_d [m]
    double rampTime = 0.0;    // [s]
    bool solveODE = false;
    double effect3D = 0.0;
    double CdH = 0.0, CdV = 0.0, CmH = 0.0, CmV = 0.0;
    double kb = 0.0;            // buoyancy per metre of submergence rho g pi R^2 [N/m]
    double mass = 0.0;          // [kg]
    double addedMass = 0.0;     // replaced in every evaluation with own dynamics [kg]
    double linearDamping = 0.0; // likewise [N s/m]
    double tau = -1.0;          // force-dependent mass term when above 1e-8

    ICommonComputation* loads = nullptr; // ComputeLoads
    ISignalPort* connectPos = nullptr;
    ISignalPort* lineForce = nullptr;
    int posIndex = 0;
    int velIndex = 0;
    double force[3] = {};
    double pos[3] = {};
    double vel[3] = {};
    double waveElevation = 0.0;

    CEnvironment* environment = nullptr;
    Eigen::Vector3d buoy = Eigen::Vector3d::Zero(); // waterline point, or the state position
    Eigen::Vector3d connection = Eigen::Vector3d::Zero();
    Eigen::Quaterniond turn = Eigen::Quaterniond::Identity();
    std::unique_ptr<DynamicColouredMesh> line;
    Ogre::SceneNode* node = nullptr;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace System
