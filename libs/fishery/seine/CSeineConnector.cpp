/*
 * Routes one of two position and velocity pairs to the outputs, chosen anew at each read from the
 * signal at the same T and X. Nothing is remembered between reads, so position and velocity read
 * at one time come from the same pair. Drawing uses the same choice, so the picture follows what
 * the outputs deliver.
 */
#include "seine/CSeineConnector.h"

#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

CSeineConnector::CSeineConnector(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CSeineConnector::GetPos));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CSeineConnector::GetVel));
    creator->RegisterInputPort("Connected", 1, &connected);
    creator->RegisterInputPort("Pos1", 3, &pos1);
    creator->RegisterInputPort("Vel1", 3, &vel1);
    creator->RegisterInputPort("Pos2", 3, &pos2);
    creator->RegisterInputPort("Vel2", 3, &vel2);
}

bool CSeineConnector::Connected(double T, const double* X) {
    return connected->GetValues(T, X)[0] > 0.5;
}

const double* CSeineConnector::GetPos(double T, const double* X) {
    return Connected(T, X) ? pos2->GetValues(T, X) : pos1->GetValues(T, X);
}

const double* CSeineConnector::GetVel(double T, const double* X) {
    return Connected(T, X) ? vel2->GetValues(T, X) : vel1->GetValues(T, X);
}

void CSeineConnector::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // The node and entity names derive from the object's name, which keeps several buoys apart in
    // one scene.
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
    entity = scene->createEntity(name + "Entity", "buoywithflag.mesh", Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    node->setScale(1, 1, 1);
    // The mesh is modelled with its flag along +y: a quarter turn about x puts it along -z,
    // up in the z-down world.
    node->pitch(Ogre::Radian(static_cast<Ogre::Real>(-kPi / 2)));
}

void CSeineConnector::RenderUpdate(double T, const double* X) {
    // Drawn whenever the first pair is passed on, that is while released.
    node->setVisible(!Connected(T, X));
    const double* p = GetPos(T, X);
    // Only x and y are checked because only they are drawn; a refused frame leaves the node at its
    // last place.
    if (!drawGuard.Check(T, {p[0], p[1]}))
        return;
    // The height is fixed at 0 whatever z the signal carries.
    node->setPosition(static_cast<Ogre::Real>(p[0]), static_cast<Ogre::Real>(p[1]), 0);
}
