#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>
#include <string>
#include <vector>

class ICommonComputation;
class ISignalPort;
namespace Ogre {
class Entity;
class SceneNode;
} // namespace Ogre

namespace Visualization {

// A vessel drawn from a Wavefront OBJ file ("ObjMeshFile"), or from the Ogre mesh
// "MeshName" when no OBJ file can be read, moved by six motion inputs. It offers the
// position turned by "InitialOrientation" and shifted by "InitialPosition", the heading,
// and the thrusters' positions in the system's frame, worked out once per evaluation in
// single precision. The node is drawn from the inputs alone.
class VesselOBJ : public SimObject {
public:
    VesselOBJ(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    void UpdatePose(double T, const double* X);
    const double* GetPos(double T, const double* X);
    const double* GetHeading(double T, const double* X);
    // Every thruster port returns the one buffer, filled for the thruster asked last.
    const double* GetPosThruster(double T, const double* X, int index);

private:
    ISignalPort* surge = nullptr;
    ISignalPort* sway = nullptr;
    ISignalPort* heave = nullptr;
    ISignalPort* roll = nullptr;
    ISignalPort* pitch = nullptr;
    ISignalPort* yaw = nullptr;
    double pos[3] = {0, 0, 0}; // [m]
    double heading = 0;        // [rad]
    double thrusterBuffer[3] = {0, 0, 0};
    ICommonComputation* computation = nullptr;
    // The inputs of the latest evaluation: surge, sway, heave [m], pitch, roll, yaw [rad].
    double last[6] = {0, 0, 0, 0, 0, 0};
    int thrusterCount = 0;
    std::vector<Ogre::Vector3> thrustersBody;   // body axes [m]
    std::vector<Ogre::Vector3> thrustersSystem; // system frame [m]
    Ogre::Quaternion initialOrientation;        // (w, x, y, z), not normalised
    Ogre::Matrix3 R0;
    double initialPosition[3] = {0, 0, 0}; // [m]
    Ogre::Entity* entity = nullptr;        // owned by the scene
    Ogre::SceneNode* node = nullptr;       // owned by the scene
    double lengthScale = 1, breadthScale = 1, depthScale = 1;
    std::string meshName;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};

} // namespace Visualization
