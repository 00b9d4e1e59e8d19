/*
 * Integrates a vessel's horizontal position and heading and derives from them the world positions
 * and velocities of the vessel and its warp points. OdeFcn works straight from the states, while
 * the position and velocity getters first call the common computation registered with
 * UpdateKinematics, whose buffers they return pointers into. Both paths take the speed from the
 * virtual Speed, so the reported velocity matches the integrated one. Drawing reads the states
 * directly and needs RenderInit to have created the node first.
 */
#include "vessels/CTrawlVessel.h"

#include "ICommonComputation.h"
#include "StringUtils.h"
#include "math/FisheryMath.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace {

Ogre::Real Real(double x) {
    return static_cast<Ogre::Real>(x);
}

} // namespace

CTrawlVessel::CTrawlVessel(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), worldPos{0.0, 0.0, 0.0}, worldVel{0.0, 0.0, 0.0} {
    posIndex = creator->RegisterState("Pos", 2, nullptr);
    headingIndex = creator->RegisterState("Heading", 1, nullptr);

    creator->GetDoubleDefault("Length", &Length, 70.0);
    // Length must be read first, since these defaults follow from it: 70 m gives a breadth of 14 m
    // and a draught of 7 m.
    creator->GetDoubleDefault("Breadth", &Breadth, Length / 5.0);
    creator->GetDoubleDefault("Draught", &Draught, Length / 10.0);
    creator->GetDoubleDefault("ApSpeed", &ApSpeed, 0.01);
    creator->GetIntDefault("NumWarps", &NumWarps, 2);
    if (NumWarps < 1 || NumWarps > 4)
        creator->RaiseParameterError("NumWarps",
                                     "must be between 1 and 4, got " + IntToString(NumWarps));
    creator->GetDoubleDefault("InitialSpeed", &speed, 2.0);
    creator->GetDoubleDefault("InitialHeading", &wantedHeading, 0.0);
    creator->GetDoubleDefault("LengthScale", &LengthScale, 1.0);
    creator->GetDoubleDefault("BreadthScale", &BreadthScale, 1.0);
    creator->GetDoubleDefault("DepthScale", &DepthScale, 1.0);
    creator->GetStringDefault("MeshName", &MeshName, "skrogUpdated");
    creator->GetDoubleDefault("Pitch", &Pitch, 0.0);
    // The array is both the default and the destination of the read below, so it has to be filled
    // beforehand.
    DeltaRenderPos[0] = 0.0;
    DeltaRenderPos[1] = 0.135;
    DeltaRenderPos[2] = -11.5;
    creator->GetDoubleArray("DeltaRenderPos", DeltaRenderPos, 3, DeltaRenderPos);
    WarpPosPrt[0] = -Length / 2.0;
    WarpPosPrt[1] = Breadth / 2.0;
    // Relative to the vessel's position, whose z is Draught: with a draught of 7 m, -14 m here
    // becomes a world z of -7 m, above the surface.
    WarpPosPrt[2] = -2.0 * Draught;
    creator->GetDoubleArray("WarpPosPrt", WarpPosPrt, 3, WarpPosPrt);
    // Mirrors the port point as read, not its default, so a model that moves only "WarpPosPrt"
    // keeps a symmetric pair.
    WarpPosStb[0] = WarpPosPrt[0];
    WarpPosStb[1] = -WarpPosPrt[1];
    WarpPosStb[2] = WarpPosPrt[2];
    creator->GetDoubleArray("WarpPosStb", WarpPosStb, 3, WarpPosStb);

    // Warp 1 is the port point and warp n the starboard point; the points between lie
    // evenly on the line joining them.
    const int n = NumWarps;
    warpPoints.assign(3 * static_cast<size_t>(n), 0.0);
    warpWorldPos.assign(3 * static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // Three warps give shares 0, 0.5 and 1. A single warp would divide 0 by 0, so it is given
        // share 1 and sits at the starboard point.
        const double share = n == 1 ? 1.0 : static_cast<double>(i) / (n - 1);
        for (int k = 0; k < 3; ++k)
            warpPoints[3 * i + k] = (1.0 - share) * WarpPosPrt[k] + share * WarpPosStb[k];
    }

    for (int i = 0; i < n; ++i) {
        // Port names count from 1 but the index handed to the getter counts from 0: "WarpPos1"
        // reads index 0.
        creator->RegisterIndexedOutputPort("WarpPos" + IntToString(i + 1), 3,
                                           AsIndexedOutputFn(&CTrawlVessel::GetWarpPos), i);
        creator->RegisterIndexedOutputPort("WarpVel" + IntToString(i + 1), 3,
                                           AsIndexedOutputFn(&CTrawlVessel::GetWarpVel), i);
    }
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CTrawlVessel::GetPos));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CTrawlVessel::GetVel));
    creator->RegisterOutputPort("Heading", 1, AsOutputFn(&CTrawlVessel::GetHeading));
    creator->RegisterCommonComputation(AsCommonFn(&CTrawlVessel::UpdateKinematics), &kinematics);
}

CTrawlVessel::~CTrawlVessel() = default;

double CTrawlVessel::Speed(double, const double*) {
    return speed;
}

double CTrawlVessel::WantedHeading(double, const double*) {
    return wantedHeading;
}

// Refills worldPos, worldVel and warpWorldPos together for one time and state, overwriting what
// earlier getter calls pointed to.
void CTrawlVessel::UpdateKinematics(double T, const double* X) {
    const double psi = X[headingIndex];
    const double currentSpeed = Speed(T, X);
    const double forward[3] = {currentSpeed, 0.0, 0.0};
    fishery::RotateAboutZ(forward, psi, worldVel);
    worldPos[0] = X[posIndex];
    worldPos[1] = X[posIndex + 1];
    worldPos[2] = Draught;
    for (int i = 0; i < NumWarps; ++i) {
        double* p = &warpWorldPos[3 * static_cast<size_t>(i)];
        // The body-frame point is turned about the vessel's origin before the position is added;
        // the other order would swing the vessel's own position around the world origin.
        fishery::RotateAboutZ(&warpPoints[3 * static_cast<size_t>(i)], psi, p);
        for (int k = 0; k < 3; ++k)
            p[k] += worldPos[k];
    }
    // Called last, so that an override can read the buffers already updated for this T and X.
    OnKinematicsUpdated(T, X);
}

void CTrawlVessel::OnKinematicsUpdated(double, const double*) {}

void CTrawlVessel::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double psi = X[headingIndex];
    const double V = Speed(T, X);
    dXdT[posIndex] = V * std::cos(psi);
    dXdT[posIndex + 1] = V * std::sin(psi);
    // With a wanted heading of 3.1 and psi at -3.1, the plain difference is 6.2 rad, but the short
    // way is about -0.083 rad; at ApSpeed 0.01 the vessel turns at about -0.00083 rad/s through
    // the half-turn mark.
    dXdT[headingIndex] = fishery::WrapAngleDifference(WantedHeading(T, X), psi) * ApSpeed;
}

const double* CTrawlVessel::GetWarpPos(double T, const double* X, int index) {
    kinematics->Compute(T, X);
    return &warpWorldPos[3 * static_cast<size_t>(index)];
}

const double* CTrawlVessel::GetWarpVel(double T, const double* X, int) {
    // The vessel does not rotate fast enough for its turn rate to matter at the warps.
    kinematics->Compute(T, X);
    return worldVel;
}

const double* CTrawlVessel::GetPos(double T, const double* X) {
    kinematics->Compute(T, X);
    return worldPos;
}

const double* CTrawlVessel::GetVel(double T, const double* X) {
    kinematics->Compute(T, X);
    return worldVel;
}

const double* CTrawlVessel::GetHeading(double T, const double* X) {
    kinematics->Compute(T, X);
    // Points into the caller's state vector, not into a member buffer, so it is valid only as long
    // as X is.
    return X + headingIndex;
}

void CTrawlVessel::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
    entity = scene->createEntity(name + "Entity", MeshName + ".mesh", Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    // The hull dimensions multiply the scale factors, so a mesh one unit long is drawn Length long
    // when LengthScale is 1.
    node->setScale(Real(LengthScale * Length), Real(BreadthScale * Breadth),
                   Real(DepthScale * Draught));
    const Ogre::Quaternion q = node->getOrientation();
    initialOrientation[0] = q.w;
    initialOrientation[1] = q.x;
    initialOrientation[2] = q.y;
    initialOrientation[3] = q.z;
}

void CTrawlVessel::RenderUpdate(double T, const double* X) {
    // The values checked are the ones passed to Ogre below; when the guard refuses them, the node
    // keeps its last pose.
    if (!drawGuard.Check(T, {X[posIndex] + DeltaRenderPos[0], X[posIndex + 1] + DeltaRenderPos[1],
                             DeltaRenderPos[2], X[headingIndex], Pitch}))
        return;
    // The offset is added along the world axes and does not turn with the heading. Its z is the
    // whole drawn depth, as Draught is not added.
    node->setPosition(Real(X[posIndex] + DeltaRenderPos[0]),
                      Real(X[posIndex + 1] + DeltaRenderPos[1]), Real(DeltaRenderPos[2]));
    // Roll and yaw turn the node relative to its current orientation, so it is reset first;
    // otherwise the heading would add up from frame to frame.
    node->setOrientation(Real(initialOrientation[0]), Real(initialOrientation[1]),
                         Real(initialOrientation[2]), Real(initialOrientation[3]));
    // In Ogre, roll turns about the node's local z axis, which gives the heading, and yaw about
    // its local y axis. Rolling first makes the trim act about the already turned y axis.
    node->roll(Ogre::Radian(Real(X[headingIndex])));
    node->yaw(Ogre::Radian(Real(Pitch)));
}
