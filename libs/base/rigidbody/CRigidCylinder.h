#pragma once

#include "CRigidBody.h"

#include <string>

namespace rigidbody {

// A circular tube along the body z axis, centred on the origin from z = -L/2 to +L/2, with
// the inner radius 0 for a solid cylinder. Its wrench is its weight.
class CRigidCylinder : public CRigidBody {
public:
    CRigidCylinder(double innerRadius_, double outerRadius_, double length_, double mass_,
                   int endType_, std::string material_);

    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;
    // diag(m, m, m, Ixx, Iyy, Izz) of the tube; reads no argument.
    Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T, const double* X,
                            CEnvironment* environment) override;
    // Bottom and top annuli and the outer and inner walls, 20 sectors each.
    void AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) override;

protected:
    double innerRadius; // r [m]
    double outerRadius; // R [m]
    double length;      // L [m]
    double mass;        // [kg]
    int endType;        // 0: open ends (annulus faces), 1: closed ends (full discs)
    std::string material;
};

} // namespace rigidbody
