#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"
#include "rigidbody/CRigidCompositeBody.h"
#include "rigidbody/CRigidPolyplate.h"

#include <memory>
#include <string>

class CEnvironment;
class ISignalPort;
namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

// What the two anchors share: a rigid composite of a tubular shank and plates falling
// through the water of "CSeaEnvironment" and penetrating its bed, driven by the force at the
// port "Force" (world axes, N), which acts at the origin where the anchor line attaches.
// States of the origin, world frame: "Position" [m], "Velocity" [m/s], "Theta" (attitude
// quaternion (w, x, y, z) taking anchor axes to world axes, not renormalised) and "Omega"
// [rad/s]. No buoyancy acts: the whole weight acts in water.
class Anchor : public SimObject {
public:
    ~Anchor() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    const double* GetPosition(double T, const double* X);
    const double* GetVelocity(double T, const double* X);
    const double* GetTheta(double T, const double* X);
    const double* GetOmega(double T, const double* X);

protected:
    // Reads the parameters; "ShankFlukeAngle" only when withAngle.
    Anchor(std::string name_, ISimObjectCreator* creator, bool withAngle);
    // Registers the port "Force", the outputs (the angular velocity under omegaPort) and the
    // states; with startUpright the attitude starts at (1, 0, 0, 0) without spin.
    void Register(ISimObjectCreator* creator, const std::string& omegaPort, bool startUpright);
    // Builds the follow node "<name>FollowNode" in the scene "main" carrying the geometry.
    void AttachToScene(Ogre::SceneManager* scene, ISimObjectCreator* creator);
    // The shank's mass and the plate outline shared by the plates.
    double ShankMass() const;
    rigidbody::PolyplateData PlateData(ISimObjectCreator* creator) const;

    std::unique_ptr<rigidbody::CRigidCompositeBody> composite;
    double MaterialRho;           // [kg/m^3]
    double ShankLength;           // L [m]
    double ShankDiameter;         // D, outer [m]
    double ShankThickness;        // wall [m]
    double ShankFlukeAngle = 0.0; // [rad], fluke anchor only
    double FlukeWidth;            // W [m]
    double FlukeSideLength;       // S, straight sides [m]
    double FlukePointLength;      // P, base to point [m]
    double FlukeThickness;        // [m]
    std::string Material;
    ISignalPort* Force = nullptr;
    int positionIndex = 0, velocityIndex = 0, thetaIndex = 0, omegaIndex = 0;
    CEnvironment* environment = nullptr;   // borrowed
    Ogre::SceneNode* followNode = nullptr; // owned by the scene
    FiniteDrawGuard drawGuard;             // skips the frames that Ogre could not take
};
