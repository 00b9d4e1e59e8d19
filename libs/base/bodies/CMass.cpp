/*
 * Integrates a point mass from the force at its input port and draws it as a mesh that follows its
 * position. The constructor reserves the states and keeps their offsets, which OdeFcn,
 * RenderUpdate and the outputs use to find their entries. RenderInit has to come before
 * RenderUpdate, as it creates the node to be moved.
 */
#include "CMass.h"

#include "ISignalPort.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

CMass::CMass(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->RegisterInputPort("Force", 3, &Force);
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CMass::GetPos));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CMass::GetVel));
    posIndex = creator->RegisterState("Pos", 3, nullptr);
    velIndex = creator->RegisterState("Vel", 3, nullptr);
    creator->GetDouble("Mass", &Mass);
    // Written so that NaN is rejected as well; OdeFcn divides by Mass.
    if (!(Mass > 0.0))
        creator->RaiseParameterError("Mass", "Must be a real number greater than zero.");
    creator->GetStringDefault("Material", &Material, "Simple/Black");
    creator->GetStringDefault("Mesh", &Mesh, "kvSphere.mesh");
    creator->GetDoubleDefault("Scale", &Scale, 1.0);
}

CMass::~CMass() = default;

void CMass::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* f = Force->GetValues(T, X);
    // The rates are assigned, not added to, so a derived class must put its own terms in after
    // this call. A force of 6 N on 2 kg gives 3 m/s^2.
    for (int i = 0; i < 3; ++i) {
        dXdT[posIndex + i] = X[velIndex + i];
        dXdT[velIndex + i] = f[i] / Mass;
    }
}

void CMass::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    sceneMgr = root->getSceneManager("main");
    node = sceneMgr->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    entity = sceneMgr->createEntity(name + "Entity", Mesh, Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    // Replaces the mesh's own material on all of the entity's parts.
    entity->setMaterialName(Material, Ogre::RGN_AUTODETECT);
    const Ogre::Real s = static_cast<Ogre::Real>(Scale);
    node->setScale(s, s, s);
}

void CMass::RenderUpdate(double T, const double* X) {
    // A refused position leaves the node where the last accepted frame put it.
    if (!drawGuard.Check(T, X + posIndex, 3))
        return;
    node->setPosition(static_cast<Ogre::Real>(X[posIndex]),
                      static_cast<Ogre::Real>(X[posIndex + 1]),
                      static_cast<Ogre::Real>(X[posIndex + 2]));
}

const double* CMass::GetPos(double, const double* X) {
    return X + posIndex;
}

const double* CMass::GetVel(double, const double* X) {
    return X + velIndex;
}
