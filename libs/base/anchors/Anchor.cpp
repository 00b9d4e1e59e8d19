/*
 * Integrates and draws one rigid body made of several parts. A derived constructor first has the
 * parameters read and checked here, then adds its bodies to the composite, and finally calls
 * Register for the ports and states. FinalSetup fetches the environment that OdeFcn passes on to
 * the composite, so it has to run before the first derivative is taken. The output functions and
 * RenderUpdate work directly on the state vector through the indices that Register stored.
 */
#include "Anchor.h"

#include "CEnvironment.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "PhysicalConstants.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <stdexcept>

Anchor::Anchor(std::string name_, ISimObjectCreator* creator, bool withAngle)
    : SimObject(std::move(name_)), composite(std::make_unique<rigidbody::CRigidCompositeBody>()) {
    // A zero density leaves a singular mass matrix, a negative size a negative mass.
    auto positive = [&](const char* parameter, double* value) {
        // Checked straight after reading, so a bad value is reported under its own name before
        // later parameters are read.
        creator->GetDouble(parameter, value);
        RequirePositive(*creator, parameter, *value);
    };
    positive("MaterialRho", &MaterialRho);
    positive("ShankLength", &ShankLength);
    positive("ShankDiameter", &ShankDiameter);
    positive("ShankThickness", &ShankThickness);
    // A thicker wall would give the bore a negative radius.
    if (ShankThickness > ShankDiameter / 2.0)
        creator->RaiseParameterError("ShankThickness", "Must not exceed half the ShankDiameter.");
    positive("FlukeWidth", &FlukeWidth);
    positive("FlukeSideLength", &FlukeSideLength);
    positive("FlukePointLength", &FlukePointLength);
    positive("FlukeThickness", &FlukeThickness);
    if (withAngle)
        creator->GetDouble("ShankFlukeAngle", &ShankFlukeAngle);
    creator->GetStringDefault("Material", &Material, "DiffuseSpecular");
}

Anchor::~Anchor() = default;

double Anchor::ShankMass() const {
    // Cross-section of the tube from its two diameters. With D = 1 and a wall of 0.1 the bore is
    // 0.8, and (1 - 0.64) * pi/4 gives about 0.283 m^2. A wall of exactly D/2 makes the bore 0 and
    // the shank solid.
    const double D = ShankDiameter, bore = ShankDiameter - 2.0 * ShankThickness;
    return (D * D - bore * bore) * (kPi / 4.0) * ShankLength * MaterialRho;
}

// The pentagon (W/2, 0), (W/2, S), (0, P), (-W/2, S), (-W/2, 0), point towards +y.
rigidbody::PolyplateData Anchor::PlateData(ISimObjectCreator* creator) const {
    const double W = FlukeWidth, S = FlukeSideLength, P = FlukePointLength;
    // The area is the rectangle W * S plus the triangle W * (P - S) / 2, which is (S + P) * W / 2.
    // For W = 2, S = 1, P = 3 that is 2 + 2 = 4.
    const double mass = (S + P) * (W / 2.0) * FlukeThickness * MaterialRho;
    rigidbody::PolyplateData data;
    try {
        rigidbody::BuildPolyplateData(data, 5, {W / 2, W / 2, 0.0, -W / 2, -W / 2},
                                      {0.0, S, P, S, 0.0}, FlukeThickness, mass, Material);
    } catch (const std::invalid_argument& e) {
        // An outline that the builder rejects is reported as an error of this object instead of
        // escaping as a bare std::invalid_argument.
        creator->RaiseError(e.what());
    }
    return data;
}

void Anchor::Register(ISimObjectCreator* creator, const std::string& omegaPort, bool startUpright) {
    // The outputs may be registered ahead of the states, because the getters use the indices only
    // when they are called.
    creator->RegisterInputPort("Force", 3, &Force);
    creator->RegisterOutputPort("Position", 3, AsOutputFn(&Anchor::GetPosition));
    creator->RegisterOutputPort("Velocity", 3, AsOutputFn(&Anchor::GetVelocity));
    creator->RegisterOutputPort("Theta", 4, AsOutputFn(&Anchor::GetTheta));
    creator->RegisterOutputPort(omegaPort, 3, AsOutputFn(&Anchor::GetOmega));
    const double upright[4] = {1.0, 0.0, 0.0, 0.0};
    const double still[3] = {0.0, 0.0, 0.0};
    positionIndex = creator->RegisterState("Position", 3, nullptr);
    velocityIndex = creator->RegisterState("Velocity", 3, nullptr);
    thetaIndex = creator->RegisterState("Theta", 4, startUpright ? upright : nullptr);
    // The state is called "Omega" whatever name the output port was given.
    omegaIndex = creator->RegisterState("Omega", 3, startUpright ? still : nullptr);
}

void Anchor::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* f = Force->GetValues(T, X);
    // The states hold (w, x, y, z); Eigen's constructor takes that order too.
    const double* th = X + thetaIndex;
    const Eigen::Quaterniond q(th[0], th[1], th[2], th[3]);
    const Eigen::Map<const Eigen::Vector3d> r(X + positionIndex), v(X + velocityIndex),
        w(X + omegaIndex);
    // The force acts at the origin, which is also the reference point of the states, so it brings
    // no moment and the last three entries stay zero.
    Vector6d wrench;
    wrench << f[0], f[1], f[2], 0.0, 0.0, 0.0;
    rigidbody::Vector13d d;
    composite->StateDerivative(d, r, q, v, w, wrench, environment, T, X);
    // The 13 derivatives come in the order position 0-2, quaternion 3-6, velocity 7-9, angular
    // velocity 10-12. They are spread to the state indices one group at a time, as the four states
    // were registered separately.
    for (int i = 0; i < 3; ++i) {
        dXdT[positionIndex + i] = d(i);
        dXdT[velocityIndex + i] = d(7 + i);
        dXdT[omegaIndex + i] = d(10 + i);
    }
    for (int i = 0; i < 4; ++i)
        dXdT[thetaIndex + i] = d(3 + i);
}

void Anchor::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment =
        creator->RequireSharedResource<CEnvironment>("CSeaEnvironment", "missing environment data");
}

void Anchor::AttachToScene(Ogre::SceneManager* scene, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    // The node starts at the scene's origin without rotation; RenderUpdate gives it the anchor's
    // pose. The object's name in the node name keeps several anchors in one scene apart.
    followNode = scene->getRootSceneNode()->createChildSceneNode(
        name + "FollowNode", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    composite->AttachGeometry(followNode, scene);
}

void Anchor::RenderUpdate(double T, const double* X) {
    const double* th = X + thetaIndex;
    const double* p = X + positionIndex;
    // The seven values are checked before they are narrowed to float. When the check fails, the
    // node keeps the pose of the last frame that was drawn.
    if (!drawGuard.Check(T, {th[0], th[1], th[2], th[3], p[0], p[1], p[2]}))
        return;
    followNode->setOrientation(static_cast<float>(th[0]), static_cast<float>(th[1]),
                               static_cast<float>(th[2]), static_cast<float>(th[3]));
    followNode->setPosition(static_cast<float>(X[positionIndex]),
                            static_cast<float>(X[positionIndex + 1]),
                            static_cast<float>(X[positionIndex + 2]));
}

const double* Anchor::GetPosition(double, const double* X) {
    // Like the other three getters, this returns a pointer into the caller's X without copying, so
    // it is good only as long as that vector is.
    return X + positionIndex;
}

const double* Anchor::GetVelocity(double, const double* X) {
    return X + velocityIndex;
}

const double* Anchor::GetTheta(double, const double* X) {
    return X + thetaIndex;
}

const double* Anchor::GetOmega(double, const double* X) {
    return X + omegaIndex;
}
