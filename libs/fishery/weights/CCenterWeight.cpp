/*
 * Moves a sphere under three external forces, its weight in water, drag and sea-bed contact. The
 * constructor derives radius and net weight once from mass and density, FinalSetup fetches the
 * bottom, and OdeFcn then sums the forces into an acceleration. The position and velocity outputs
 * are the states themselves, so they need no computation beforehand.
 */
#include "weights/CCenterWeight.h"

#include "IBasicBottom.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"
#include "VectorHelpers.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

namespace {

constexpr double kDragCoefficient = 1.2;

} // namespace

CCenterWeight::CCenterWeight(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDouble("Mass", &Mass);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, is
    // refused as well.
    if (!(Mass > 0.0))
        creator->RaiseParameterError("Mass", "Must be a real number greater than zero.");
    creator->GetStringDefault("Material", &Material, "Simple/Black");
    creator->GetStringDefault("Mesh", &Mesh, "kvSphere.mesh");
    creator->GetDoubleDefault("Scale", &Scale, 1.0);
    creator->GetDouble("Density", &Density);
    // A density at or below zero would give an infinite or undefined radius and weight.
    RequirePositive(*creator, "Density", Density);
    // Solves mass = density * 4/3 * pi * r^3 for r: 1000 kg at 7850 kg/m^3 gives about 0.31 m.
    radius = std::cbrt(3.0 * Mass / (Density * 4.0 * kPi));
    // Volume times the density difference times gravity. For the same 1000 kg about 869 kg remains
    // after buoyancy; a density below that of sea water makes the value negative, and the weight
    // floats up.
    netWeight = Mass / Density * kGravity * (Density - kSeaWaterDensity);

    creator->RegisterInputPort("Force1", 3, &force1);
    creator->RegisterInputPort("Force2", 3, &force2);
    creator->RegisterInputPort("Force3", 3, &force3);
    creator->RegisterOutputPort("Pos", 3, AsOutputFn(&CCenterWeight::GetPos));
    creator->RegisterOutputPort("Vel", 3, AsOutputFn(&CCenterWeight::GetVel));
    posIndex = creator->RegisterState("Pos", 3, nullptr);
    velIndex = creator->RegisterState("Vel", 3, nullptr);
}

CCenterWeight::~CCenterWeight() = default;

void CCenterWeight::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    // Holds the address of the slot, not the bottom it contains, so OdeFcn sees whatever the slot
    // holds at each evaluation.
    bottom = creator->RequireSharedResource<IBasicBottom*>(
        "IBasicBottom", "The bottom object was not found. This should be set as IBottomDepth "
                        "in the\t\tCKvSimMgr object. Either the environment object is not in "
                        "the simulation, or it does not set this pointer.");
}

void CCenterWeight::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* p = X + posIndex;
    const double* v = X + velIndex;
    const double speed = Norm(v, 3);
    // Multiplied by a velocity component below, this gives a force against the motion that grows
    // with the speed squared. It is zero at rest, with no division by speed.
    const double dragFactor = -0.5 * kSeaWaterDensity * kDragCoefficient * 2.0 * radius * speed;
    Vec3 bed = {0.0, 0.0, 0.0};
    // Without a bottom in the slot, the contact force keeps its zero start value and the weight
    // can sink freely.
    if (bottom != nullptr && *bottom != nullptr)
        (*bottom)->SphereForce(2.0 * radius, Vec3{p[0], p[1], p[2]}, Vec3{v[0], v[1], v[2]}, bed);
    const double* f1 = force1->GetValues(T, X);
    const double* f2 = force2->GetValues(T, X);
    const double* f3 = force3->GetValues(T, X);
    const double bedForce[3] = {bed.x, bed.y, bed.z};
    for (int i = 0; i < 3; ++i) {
        // The net weight acts on the z component alone, where positive is down.
        const double total =
            f1[i] + f2[i] + f3[i] + dragFactor * v[i] + bedForce[i] + (i == 2 ? netWeight : 0.0);
        dXdT[posIndex + i] = v[i];
        dXdT[velIndex + i] = total / Mass;
    }
}

const double* CCenterWeight::GetPos(double, const double* X) {
    // Points into the caller's state vector, so the result lives no longer than X.
    return X + posIndex;
}

const double* CCenterWeight::GetVel(double, const double* X) {
    return X + velIndex;
}

void CCenterWeight::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    node = scene->getRootSceneNode()->createChildSceneNode(name + "FollowNode");
    entity = scene->createEntity(name + "Entity", Mesh, Ogre::RGN_AUTODETECT);
    entity->setMaterialName(Material);
    node->attachObject(entity);
    // The drawn size comes from Scale alone; the radius used for drag and contact does not affect
    // it.
    const Ogre::Real s = static_cast<Ogre::Real>(Scale);
    node->setScale(s, s, s);
}

void CCenterWeight::RenderUpdate(double T, const double* X) {
    const double* p = X + posIndex;
    if (!drawGuard.Check(T, p, 3))
        return;
    node->setPosition(static_cast<Ogre::Real>(p[0]), static_cast<Ogre::Real>(p[1]),
                      static_cast<Ogre::Real>(p[2]));
}
