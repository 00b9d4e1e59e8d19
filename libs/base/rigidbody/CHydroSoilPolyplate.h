#pragma once

#include "CHydroPolyplate.h"

#include <vector>

namespace rigidbody {

// The water-loaded plate with the resistance of the sea bed on its part inside the soil:
// bearing on the faces moving into the soil, a pull-out limit from the weight and shear of
// the soil above the face leaving it, in-plane and torsional friction. The soil's properties
// come from the environment. The split buffers are members, sized once: one plate is
// evaluated by one thread at a time, as its composite is.
class CHydroSoilPolyplate : public CHydroPolyplate {
public:
    explicit CHydroSoilPolyplate(const PolyplateData& data);

    // Soil wrench plus the water's and the weight.
    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;

protected:
    Vector6d& SoilWrench(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                         const Eigen::Quaterniond& q, CEnvironment* environment);

private:
    std::vector<double> soilX, soilY;     // the part inside the soil
    std::vector<double> motionX, motionY; // that part split by the direction of motion
};

} // namespace rigidbody
