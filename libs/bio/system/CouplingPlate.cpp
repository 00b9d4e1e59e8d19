/*
 * Moves a point mass under the summed line force, its weight and linear damping, and draws it as a
 * scaled mesh. The constructor reads the parameters and reserves three position and three velocity
 * states; OdeFcn turns the force input into their derivatives. The output functions and the
 * drawing read the state vector directly, so no result is kept between evaluations.
 */
#include "system/CouplingPlate.h"

#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace System {

CouplingPlate::CouplingPlate(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("Force", 3, &force);
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CouplingPlate::PosOut));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CouplingPlate::VelOut));
    posIndex = creator->RegisterState("Pos", 3, nullptr);
    velIndex = creator->RegisterState("Vel", 3, nullptr);
    creator->GetDouble("Mass", &mass);
    // Mass has to be read first, since both defaults derive from it: a mass of 100 gives an added
    // mass of 100 and a damping of 10.
    creator->GetDoubleDefault("AddedMass", &addedMass, mass);
    creator->GetDoubleDefault("LinearDamping", &damping, 0.1 * mass);
    const struct {
        const char* parameter;
        double value;
    } positive[] = {{"Mass", mass}, {"AddedMass", addedMass}, {"LinearDamping", damping}};
    // The negated comparison also refuses NaN. With both masses positive the divisor in OdeFcn
    // cannot reach zero.
    for (const auto& p : positive)
        if (!(p.value > 0.0))
            creator->RaiseParameterError(p.parameter, "Must be a real number greater than zero.");
    creator->GetDoubleDefault("Tau", &tau, -1.0);
    creator->GetStringDefault("Material", &material, "Simple/Black");
    creator->GetStringDefault("Mesh", &mesh, "kvSphere.mesh");
    creator->GetDoubleDefault("Scale", &scale, 1.0);
}

void CouplingPlate::OdeFcn(double T, const double* X, double* dXdT, bool /*flag*/) {
    const double* f = force->GetValues(T, X);
    const double magnitude = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // Line tension stiffens the plate's motion: a mass term growing with the force.
    const double z = tau > 1e-8 ? 4.0 * magnitude / tau : 0.0;
    // With tau 2 and a force of 100 N the extra term is 200, so masses of 10 and 10 give a divisor
    // of 220.
    const double m = mass + addedMass + z;
    for (int k = 0; k < 3; ++k) {
        dXdT[posIndex + k] = X[velIndex + k];
        dXdT[velIndex + k] = (f[k] - damping * X[velIndex + k]) / m;
    }
    // Added after the loop has assigned the derivative. Only the dry mass is weighed, but the
    // weight has to accelerate the whole of m.
    dXdT[velIndex + 2] += mass * kGravity / m; // weight, z down
}

const double* CouplingPlate::PosOut(double, const double* X) {
    return X + posIndex;
}

const double* CouplingPlate::VelOut(double, const double* X) {
    return X + velIndex;
}

void CouplingPlate::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode", Ogre::Vector3::ZERO,
                                                           Ogre::Quaternion::IDENTITY);
    Ogre::Entity* entity = scene->createEntity(name + "Entity", mesh, Ogre::RGN_AUTODETECT);
    entity->setMaterialName(material, Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    node->setScale(static_cast<float>(scale), static_cast<float>(scale), static_cast<float>(scale));
}

void CouplingPlate::RenderUpdate(double T, const double* X) {
    if (node != nullptr && drawGuard.Check(T, X + posIndex, 3))
        node->setPosition(static_cast<float>(X[posIndex]), static_cast<float>(X[posIndex + 1]),
                          static_cast<float>(X[posIndex + 2]));
}

} // namespace System
