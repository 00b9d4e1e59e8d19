#pragma once

#include "CRigidPolyplate.h"

namespace rigidbody {

// The plate in water: in-plane friction, a normal drag with a thin-plate lift at small
// angles of attack, rotational damping and the added mass of a plate, all only while its
// centroid is below z = 0 (waves not consulted). No buoyancy: the whole weight acts in water.
class CHydroPolyplate : public CRigidPolyplate {
public:
    using CRigidPolyplate::CRigidPolyplate;

    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;
    // The plate's matrix plus rho A Ma, Ma the added-mass terms of a thin plate.
    Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T, const double* X,
                            CEnvironment* environment) override;

protected:
    // The hydrodynamic wrench alone, for the soil-contact subclass.
    Vector6d& HydrodynamicWrench(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                 const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                                 const double* X) const;
};

} // namespace rigidbody
