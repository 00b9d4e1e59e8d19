#pragma once

#include "CRigidCylinder.h"

namespace rigidbody {

// The tube in water: transverse drag along its length and a lift from its spin about its
// axis, sampled at three Gauss stations that count only below the wave surface, an axial
// drag by end type, a roll damping, and the added mass of a cylinder. No buoyancy: the
// whole weight acts in water.
class CHydroCylinder : public CRigidCylinder {
public:
    using CRigidCylinder::CRigidCylinder;

    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;
    // The tube's matrix plus rho pi R^2 diag(L, L, R, L^3/12, L^3/12, 0).
    Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T, const double* X,
                            CEnvironment* environment) override;

protected:
    // The hydrodynamic wrench alone, for the soil-contact subclass.
    Vector6d& HydrodynamicWrench(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                 const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                                 const double* X) const;
};

} // namespace rigidbody
