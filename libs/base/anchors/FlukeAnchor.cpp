/*
 * Places a shank and a fluke plate in the anchor's frame and lights the scene for them. The base
 * class has read the dimensions and the angle by the time the poses are worked out, and the ports
 * and states are registered after both bodies are in the composite. Drawing starts with new
 * lighting and then hands over to the shared scene setup.
 */
#include "FlukeAnchor.h"

#include "PhysicalConstants.h"
#include "rigidbody/CHydroSoilCylinder.h"
#include "rigidbody/CHydroSoilPolyplate.h"

#include <OgreLight.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

FlukeAnchor::FlukeAnchor(std::string name_, ISimObjectCreator* creator)
    : Anchor(std::move(name_), creator, true) {
    const double L = ShankLength, a = ShankFlukeAngle;
    Pose shank, fluke;
    // Three coordinates of the centre, then a rotation vector. Turning the cylinder's z axis by
    // pi/2 - a about x brings it to (0, -cos a, sin a): along -y for a = 0, and along +z for a =
    // pi/2.
    shank << 0.0, -(L / 2) * std::cos(a), (L / 2) * std::sin(a), kPi / 2 - a, 0.0, 0.0;
    // The plate is not turned, and its base sits a full L from the origin, where the shank ends.
    fluke << 0.0, -L * std::cos(a), L * std::sin(a), 0.0, 0.0, 0.0;
    composite->AddBody(
        std::make_unique<rigidbody::CHydroSoilCylinder>(
            ShankDiameter / 2 - ShankThickness, ShankDiameter / 2, L, ShankMass(), 1, Material),
        shank);
    composite->AddBody(std::make_unique<rigidbody::CHydroSoilPolyplate>(PlateData(creator)), fluke);
    Register(creator, "Omega", false);
}

void FlukeAnchor::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // Every earlier light goes, the engine's "pointlight" among them, so that the name is
    // free whatever lights the engine or other objects made.
    scene->destroyAllLights();
    scene->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f, 1.0f));
    Ogre::Light* light = scene->createLight("pointlight");
    light->setDiffuseColour(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
    Ogre::SceneNode* lightNode = scene->getRootSceneNode()->createChildSceneNode(
        Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    lightNode->attachObject(light);
    lightNode->setPosition(-4.0f, 5.0f, 0.0f);
    light->setSpecularColour(Ogre::ColourValue(0.2f, 0.2f, 0.2f, 1.0f));
    AttachToScene(scene, creator);
}
