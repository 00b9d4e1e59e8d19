#pragma once

#include "RigidBodyKinematics.h"

#include <Eigen/Geometry>

class CEnvironment;
namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

namespace rigidbody {

// A solid body that the anchors build their composites from: it supplies the wrench acting
// on it, its mass matrix and its drawing. Plain objects owned by a model object; they hold
// no state between calls and register nothing with the engine.
//
// Every body has its own frame. World axes: z down, still water at z = 0, gravity 9.81 m/s^2
// along world +z, built in. q rotates body vectors into world axes (Eigen's q * v) and is
// used as given, not normalised.
class CRigidBody {
public:
    virtual ~CRigidBody() = default;
    // The wrench on the body in its own axes about its own origin, gravity included, for
    // the twist V in body axes, the world position p and attitude q of its origin.
    virtual Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                                const double* X) = 0;
    // The mass matrix in body axes about the body's origin, added mass included; water
    // properties are taken at p.
    virtual Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T,
                                    const double* X, CEnvironment* environment) = 0;
    // Builds the body's manual object in the scene and attaches it to node, so that the
    // node's pose is the body's.
    virtual void AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) = 0;

protected:
    CRigidBody() = default;
    CRigidBody(const CRigidBody&) = default;
    CRigidBody& operator=(const CRigidBody&) = default;
};

// The weight m g in body axes.
Eigen::Vector3d WeightInBodyAxes(const Eigen::Quaterniond& q, double mass);

} // namespace rigidbody
