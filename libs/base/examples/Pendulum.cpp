/*
 * Integrates a swinging bob and draws it as a sphere on a line. The constructor reads the
 * parameters and registers two states, whose indices then address X and dXdT in the other methods.
 * The output ports do not read X directly: they run the shared computation, registered with
 * CopyStates, and return the address of a member it fills. Drawing takes the angle straight from
 * X, and needs RenderInit to have created the scene objects before RenderUpdate moves them.
 */
#include "Pendulum.h"

#include "HydroBall.h"
#include "ICommonComputation.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

Pendulum::Pendulum(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    const double origin[3] = {0.0, 0.0, 0.0};
    creator->GetDoubleArray("Position", pivot, 3, origin);
    creator->GetDouble("Length", &length);
    // The angle is registered before the rate, and the covariance diagonals of KalmanPendulum list
    // their values in that order.
    angleIndex = creator->RegisterState("Angle", 1, nullptr);
    angularVelocityIndex = creator->RegisterState("AngularVelocity", 1, nullptr);
    creator->RegisterCommonComputation(AsCommonFn(&Pendulum::CopyStates), &computation);
    creator->RegisterOutputPort("Angle", 1, AsOutputFn(&Pendulum::GetAngle));
    creator->RegisterOutputPort("AngularVelocity", 1, AsOutputFn(&Pendulum::GetAngularVelocity));
    creator->GetStringDefault("Material", &material, "Simple/White");
}

Pendulum::~Pendulum() = default;

void Pendulum::OdeFcn(double, const double* X, double* dXdT, bool) {
    dXdT[angleIndex] = X[angularVelocityIndex];
    // Gravity pulls the bob back towards angle 0: at a length of 2 and an angle of pi/2 the
    // acceleration is -gravity / 2.
    dXdT[angularVelocityIndex] = std::sin(X[angleIndex]) * (-gravity) / length;
}

void Pendulum::InitialConditionSetup(double, const double* X0, double* values, ISimObjectCreator*) {
    // NaN marks a state without a given value. Each is tested alone, so an angle of 0.3 with a NaN
    // rate writes only the rate.
    for (int i : {angleIndex, angularVelocityIndex})
        if (std::isnan(X0[i]))
            values[i] = 0.0;
}

void Pendulum::CopyStates(double, const double* X) {
    angle = X[angleIndex];
    angularVelocity = X[angularVelocityIndex];
}

const double* Pendulum::GetAngle(double T, const double* X) {
    // Must come before the return, as the member holds the values of an earlier call until
    // CopyStates has run.
    computation->Compute(T, X);
    return &angle;
}

const double* Pendulum::GetAngularVelocity(double T, const double* X) {
    computation->Compute(T, X);
    return &angularVelocity;
}

void Pendulum::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // The sphere grows with the pendulum: a length of 10 gives scale 1.
    displayScale = length / 10.0;
    bobNode = SphereNode(scene, mesh, material, displayScale);
    line = scene->createManualObject();
    line->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_LINE_STRIP, Ogre::RGN_DEFAULT);
    const float L = static_cast<float>(length);
    line->position(0.0f, 0.0f, 0.0f);
    line->colour(Ogre::ColourValue::White);
    // These end points only create the section with its two vertices; RenderUpdate rewrites both
    // with the real positions.
    line->position(0.0f, L, L);
    line->colour(Ogre::ColourValue::White);
    line->end();
    scene->getRootSceneNode()
        ->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY)
        ->attachObject(line);
}

void Pendulum::RenderUpdate(double T, const double* X) {
    const double th = X[angleIndex];
    // Checked in double before the narrowing to float; on a refusal the line and the sphere stay
    // where they were.
    if (!drawGuard.Check(
            T, {pivot[0], pivot[1] + length * std::sin(th), pivot[2] + length * std::cos(th)}))
        return;
    const Ogre::Vector3 bob(static_cast<float>(pivot[0]),
                            static_cast<float>(pivot[1] + length * std::sin(th)),
                            static_cast<float>(pivot[2] + length * std::cos(th)));
    if (line != nullptr) {
        // Section 0 is the one built in RenderInit, so its two vertices are replaced instead of a
        // new section being added each frame.
        line->beginUpdate(0);
        line->position(static_cast<float>(pivot[0]), static_cast<float>(pivot[1]),
                       static_cast<float>(pivot[2]));
        line->colour(Ogre::ColourValue::White);
        line->position(bob);
        line->colour(Ogre::ColourValue::White);
        line->end();
    }
    bobNode->setPosition(bob);
}
