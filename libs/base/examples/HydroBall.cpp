/*
 * Simulates a solid ball in water and supplies the mass, acceleration and scene node helpers as
 * free functions. OdeFcn takes the ball's velocity from the state and the water's velocity and
 * outer force from the input ports, and BallAcceleration turns them into the velocity rates. The
 * output getters go through one common computation that copies the states into members, while
 * drawing reads the state vector directly.
 */
#include "HydroBall.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "PhysicalConstants.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

double BallMass(double R, double rho) {
    // 4/3 pi R^3 rho; R = 0.1 and rho = 1000 give about 4.19 kg.
    return std::pow(R, 3) * (rho * 4.0 * kPi) / 3.0;
}

void BallAcceleration(const double* water, const double* v, const double* F, double m, double R,
                      double rho, double rhoW, double Cd, double* a) {
    // Water minus ball, so the drag term enters with a plus sign and pulls the ball along with the
    // water.
    const double r[3] = {water[0] - v[0], water[1] - v[1], water[2] - v[2]};
    const double speed = std::sqrt(r[2] * r[2] + (r[0] * r[0] + r[1] * r[1]));
    // 1/2 rhoW Cd pi R^2 |r| r over the mass.
    const double k = (rhoW * 3.0 * Cd) / (rho * 8.0 * R);
    // Weight less buoyancy as a fraction of gravity: 0.5 for rho = 2000 in water of 1000, and
    // negative for a ball lighter than water, which then accelerates upwards.
    const double beta = 1.0 - rhoW / rho;
    // The speed times the component gives the quadratic law with its direction. With rhoW = 1000,
    // Cd = 0.5, rho = 3000 and R = 0.5, k is 0.125, so 2 m/s along one axis gives 0.5 m/s^2.
    a[0] = F[0] / m + k * speed * r[0];
    a[1] = F[1] / m + k * speed * r[1];
    a[2] = k * speed * r[2] + kGravity * beta + F[2] / m;
}

HydroBall::HydroBall(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->RegisterInputPort("ExternForce", 3, &ExternForce);
    creator->RegisterInputPort("Current", 3, &Current);
    creator->RegisterOutputPort("Position", 3, AsOutputFn(&HydroBall::GetPosition));
    creator->RegisterOutputPort("Velocity", 3, AsOutputFn(&HydroBall::GetVelocity));
    positionIndex = creator->RegisterState("Position", 3, nullptr);
    velocityIndex = creator->RegisterState("Velocity", 3, nullptr);
    creator->GetDouble("Radius", &radius);
    creator->GetDouble("Density", &ballDensity);
    // Needs both parameters, so it follows their reads; OdeFcn relies on this mass matching radius
    // and density.
    mass = BallMass(radius, ballDensity);
    creator->RegisterCommonComputation(AsCommonFn(&HydroBall::CopyStates), &computation);
}

HydroBall::~HydroBall() = default;

void HydroBall::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* v = X + velocityIndex;
    for (int i = 0; i < 3; ++i)
        dXdT[positionIndex + i] = v[i];
    const double* c = Current->GetValues(T, X);
    const double* F = ExternForce->GetValues(T, X);
    BallAcceleration(c, v, F, mass, radius, ballDensity, waterDensity, dragCoefficient,
                     dXdT + velocityIndex);
}

void HydroBall::InitialConditionSetup(double, const double* X0, double* values,
                                      ISimObjectCreator*) {
    // NaN marks an unset state, and the x component stands for the whole position.
    if (!std::isnan(X0[positionIndex]))
        return;
    for (int first : {positionIndex, velocityIndex})
        for (int i = first; i < first + 3; ++i)
            if (std::isnan(X0[i]))
                values[i] = 0.0;
}

void HydroBall::CopyStates(double, const double* X) {
    for (int i = 0; i < 3; ++i) {
        position[i] = X[positionIndex + i];
        velocity[i] = X[velocityIndex + i];
    }
}

const double* HydroBall::GetPosition(double T, const double* X) {
    // Brings the member copy up to (T, X) before its address is handed out; the next computation
    // overwrites what the pointer shows.
    computation->Compute(T, X);
    return position;
}

const double* HydroBall::GetVelocity(double T, const double* X) {
    computation->Compute(T, X);
    return velocity;
}

Ogre::SceneNode* SphereNode(Ogre::SceneManager* scene, const std::string& mesh,
                            const std::string& material, double scale) {
    Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
        Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    Ogre::Entity* entity = scene->createEntity(mesh);
    entity->setMaterialName(material, Ogre::RGN_AUTODETECT);
    node->attachObject(entity);
    const float s = static_cast<float>(scale);
    node->setScale(s, s, s);
    return node;
}

void HydroBall::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    displayScale = radius;
    node = SphereNode(root->getSceneManager("main"), mesh, material, displayScale);
}

void HydroBall::RenderUpdate(double T, const double* X) {
    const double* p = X + positionIndex;
    // Checked before the casts to float; on a refused frame the node keeps its last place.
    if (!drawGuard.Check(T, p, 3))
        return;
    node->setPosition(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}
