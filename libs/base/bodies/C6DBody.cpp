/*
 * Integrates a rigid body that keeps its position and attitude in the global frame but its linear
 * and angular velocity in its own, and draws it as a scaled mesh. OdeFcn reads the two input ports
 * and hands them, with slices of X and dXdT, to Dynamics, which turns the loads into the body
 * frame and writes the rates. Dynamics touches no port or state index itself, so a derived class
 * can call it with additional body-frame loads. RenderInit creates the node that RenderUpdate then
 * moves.
 */
#include "C6DBody.h"

#include "ISignalPort.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

// Time constant [s] with which the quaternion's norm is pulled back to 1.
constexpr double kNormalisation = 0.01;

const double kZero[3] = {0.0, 0.0, 0.0};
// Neutral defaults for the inertia values and both mesh scalings, as kZero is for the mesh offset.
const double kOnes[3] = {1.0, 1.0, 1.0};

} // namespace

C6DBody::C6DBody(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), gravity(kGravity), globalVel{0.0, 0.0, 0.0} {
    creator->RegisterInputPort("Moment", 3, &Moment);
    creator->RegisterInputPort("Force", 3, &Force);
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&C6DBody::GetPos));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&C6DBody::GetVel));
    creator->RegisterOutputPort("Quater", 4, AsOutputFn(&C6DBody::GetQuater));
    creator->RegisterOutputPort("LocalVel", 3, AsOutputFn(&C6DBody::GetLocalVel));
    creator->RegisterOutputPort("AngVel", 3, AsOutputFn(&C6DBody::GetAngVel));
    posIndex = creator->RegisterState("Pos", 3, nullptr);
    quaterIndex = creator->RegisterState("Quater", 4, nullptr);
    localVelIndex = creator->RegisterState("LocalVel", 3, nullptr);
    angVelIndex = creator->RegisterState("AngVel", 3, nullptr);
    creator->GetDouble("Mass", &Mass);
    // NaN fails this test too. Dynamics divides by values made from Mass, so zero must not get
    // past here.
    if (!(Mass > 0.0))
        creator->RaiseParameterError("Mass", "Must be a real number greater than zero.");
    double radii[3];
    creator->GetDoubleArray("InertiaRadi", radii, 3, kOnes);
    creator->GetStringDefault("Material", &Material, "Simple/Black");
    creator->GetStringDefault("Mesh", &Mesh, "kvSphere.mesh");
    creator->GetDoubleArray("MeshScale", MeshScale, 3, kOnes);
    creator->GetDoubleArray("MeshOrigin", MeshOrigin, 3, kZero);
    creator->GetDoubleArray("Size", Size, 3, kOnes);
    // Both arrays are derived once and radii is not kept, so code that changes Mass later must
    // renew them as well. Dynamics divides axis by axis, which lets a derived class give the axes
    // different masses, while the weight still comes from Mass.
    for (int i = 0; i < 3; ++i) {
        translationMass[i] = Mass;
        rotationInertia[i] = Mass * radii[i];
    }
}

C6DBody::~C6DBody() = default;

void C6DBody::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* f = Force->GetValues(T, X);
    const double* m = Moment->GetValues(T, X);
    // A plain body has no extra loads, hence the two zero vectors.
    Dynamics(kZero, kZero, f, m, X + localVelIndex, X + angVelIndex, X + quaterIndex,
             dXdT + localVelIndex, dXdT + angVelIndex, dXdT + quaterIndex, dXdT + posIndex);
}

void C6DBody::Dynamics(const double* extraForce, const double* extraMoment, const double* F,
                       const double* M, const double* localVel, const double* angVel,
                       const double* quater, double* dLocalVel, double* dAngVel, double* dQuater,
                       double* dPos) {
    double R[9];
    QuaternionToRotationMatrix(quater, R);
    // The weight acts along global z, so it joins the force before the rotation into the body
    // frame. With no other load, 2 kg gives 19.62 N, and in the upright attitude a rate of 9.81
    // m/s^2 along body z.
    const double total[3] = {F[0], F[1], F[2] + gravity * Mass};
    double f[3], n[3];
    // The transpose of a rotation is its inverse, so this takes global components to body ones.
    // The extra loads are added only afterwards, being in the body frame already.
    MatrixTransposeTimesVector(total, R, f);
    MatrixTransposeTimesVector(M, R, n);
    for (int i = 0; i < 3; ++i) {
        dLocalVel[i] = (f[i] + extraForce[i]) / translationMass[i];
        dAngVel[i] = (n[i] + extraMoment[i]) / rotationInertia[i];
    }
    // The opposite direction: R itself takes the body-frame velocity to the global rate of the
    // position.
    MatrixTimesVector(localVel, R, dPos);
    // The angular velocity states are body-frame components, which is what the
    // quaternion rate q (x) (0, w) / 2 of a body-to-global attitude takes.
    QuaternionDerivative(angVel, quater, dQuater, kNormalisation);
}

void C6DBody::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    // The node's and the entity's names are built from the object's name, and Ogre refuses
    // duplicates, so that name must be unique in the scene.
    node = sceneMgr->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    entity = sceneMgr->createEntity(name + "Entity", Mesh, Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    // The two factors multiply per axis: a MeshScale of 0.5 with a Size of 4 draws the mesh at
    // twice its modelled size.
    const double scale[3] = {MeshScale[0] * Size[0], MeshScale[1] * Size[1],
                             MeshScale[2] * Size[2]};
    if (drawGuard.CheckSetUp({scale[0], scale[1], scale[2]}))
        node->setScale(static_cast<Ogre::Real>(scale[0]), static_cast<Ogre::Real>(scale[1]),
                       static_cast<Ogre::Real>(scale[2]));
}

void C6DBody::RenderUpdate(double T, const double* X) {
    const double* p = X + posIndex;
    const double* q = X + quaterIndex;
    // The guard is given the point with its offset, since that sum is what Ogre receives. On a
    // refusal the node keeps its last pose.
    const double at[3] = {p[0] + MeshOrigin[0], p[1] + MeshOrigin[1], p[2] + MeshOrigin[2]};
    if (!drawGuard.Check(T, {at[0], at[1], at[2], q[0], q[1], q[2], q[3]}))
        return;
    node->setPosition(static_cast<Ogre::Real>(p[0] + MeshOrigin[0]),
                      static_cast<Ogre::Real>(p[1] + MeshOrigin[1]),
                      static_cast<Ogre::Real>(p[2] + MeshOrigin[2]));
    node->setOrientation(static_cast<Ogre::Real>(q[0]), static_cast<Ogre::Real>(q[1]),
                         static_cast<Ogre::Real>(q[2]), static_cast<Ogre::Real>(q[3]));
}

const double* C6DBody::GetPos(double, const double* X) {
    return X + posIndex;
}

// The result lies in a member that the next call overwrites, so a caller comparing two states has
// to copy the first. The other outputs point into X instead.
const double* C6DBody::GetVel(double, const double* X) {
    double R[9];
    QuaternionToRotationMatrix(X + quaterIndex, R);
    MatrixTimesVector(X + localVelIndex, R, globalVel);
    return globalVel;
}

const double* C6DBody::GetQuater(double, const double* X) {
    return X + quaterIndex;
}

const double* C6DBody::GetLocalVel(double, const double* X) {
    return X + localVelIndex;
}

const double* C6DBody::GetAngVel(double, const double* X) {
    return X + angVelIndex;
}
