#pragma once

#include "CHydroCylinder.h"

namespace rigidbody {

// The water-loaded tube with the resistance of the sea bed once it penetrates it: side
// friction, side bearing and end bearing, each integrated along seven generator lines around
// the tube over their part inside the soil. The soil's properties come from the environment.
class CHydroSoilCylinder : public CHydroCylinder {
public:
    using CHydroCylinder::CHydroCylinder;

    // Soil wrench plus the water's and the weight.
    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;

protected:
    Vector6d& SoilWrench(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                         const Eigen::Quaterniond& q, CEnvironment* environment) const;
};

} // namespace rigidbody
