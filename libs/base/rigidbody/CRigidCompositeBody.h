#pragma once

#include "CRigidBody.h"

#include <memory>
#include <utility>
#include <vector>

namespace rigidbody {

typedef Eigen::Matrix<double, 13, 1> Vector13d;

// Member bodies joined at fixed poses in the composite's frame: their mass matrices and
// wrenches summed about the composite's origin, and the 6-degree-of-freedom equations of
// motion for the owner. GetMassMatrix sums into a work matrix of the composite: one
// composite is evaluated by one thread at a time.
class CRigidCompositeBody : public CRigidBody {
public:
    CRigidCompositeBody();

    // Appends a member placed at pose in the composite's frame; the composite owns it.
    void AddBody(std::unique_ptr<CRigidBody> body, const Pose& pose);

    // The members' wrenches, each evaluated at the member's world pose with the member's
    // twist, moved to the composite's origin and axes.
    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;
    // The sum of the members' mass matrices about the composite's origin; every member
    // takes water properties at the composite's position p.
    Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T, const double* X,
                            CEnvironment* environment) override;
    // A child node per member at its pose, carrying the member's geometry.
    void AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) override;

    // The rates of (p, q, v, w) in the world frame, in that order with q as (w, x, y, z):
    // p and v the position and velocity of the origin, w the world angular velocity,
    // the external wrench (force, moment about the origin) in world axes. The attitude
    // follows dq/dt = 0.5 (0, w) q without a normalising term.
    Vector13d& StateDerivative(Vector13d& out, const Eigen::Vector3d& p,
                               const Eigen::Quaterniond& q, const Eigen::Vector3d& v,
                               const Eigen::Vector3d& w, const Vector6d& externalWrench,
                               CEnvironment* environment, double T, const double* X);

    size_t MemberCount() const { return members.size(); }

private:
    std::vector<std::pair<std::unique_ptr<CRigidBody>, Pose>> members;
    Matrix6d work;
};

} // namespace rigidbody
