#pragma once

#include "FiniteDrawGuard.h"

#include <string>
#include <vector>

class ISignalPort;
class ISimObjectCreator;
namespace Ogre {
class Root;
class SceneNode;
} // namespace Ogre

namespace Visualization {

// What the display bodies from angles and from a quaternion share: the active DOFs and
// their direction factors, the displayed point, the pose outputs, the transfer of a force
// and moment acting at the displayed point to the body's reference point, and the sphere or
// text-mesh drawing that follows the pose.
struct DisplayBody {
    // Reads "DOFModes", "DOFDirections", "ForceCoefficient", "InputForce",
    // "InitialPosition" and "RelativePosition", and sets the initial pose.
    void ReadParameters(ISimObjectCreator* creator);
    // The pose from translation t and orientation q: r = q ⊗ "RelativePosition", the
    // displayed point t + r.
    void SetPose(const double t[3], const double q[4]);
    // ForceOut = coefficients · (F, M + r × F) from "ForceIn" = (F, M), when "InputForce".
    void TransferForce(double T, const double* X);
    // A sphere of "RenderScale" > 0 under the node "<name>FollowNode", or else the text mesh
    // "BodyMeshFile" with flat normals; colour (4 values) or null for none.
    void Draw(Ogre::Root* root, ISimObjectCreator* creator, const std::string& name,
              const double* colour);
    // Moves the drawing to the pose of time T.
    void Place(double T);

    int dofModes[6] = {1, 1, 1, 1, 1, 1};
    std::vector<int> active; // DOF numbers carried by "Position", in order
    double renderScale = -1;
    double relativePosition[3] = {0, 0, 0}; // displayed point in body axes [m]
    ISignalPort* position = nullptr;
    bool inputForce = false;
    ISignalPort* forceIn = nullptr;
    double directions[6] = {1, 1, 1, 1, 1, 1};
    double positionNED[3] = {0, 0, 0};      // [m]
    double quaternionNED[4] = {1, 0, 0, 0}; // (w, x, y, z)
    double forceCoefficient[6] = {1, 1, 1, 1, 1, 1};
    double forceOut[6] = {0, 0, 0, 0, 0, 0}; // [N], [N m]
    double r[3] = {0, 0, 0};                 // displayed point relative to the body [m]
    Ogre::SceneNode* node = nullptr;         // owned by the scene
    FiniteDrawGuard drawGuard;               // skips the frames that Ogre could not take
};

} // namespace Visualization
