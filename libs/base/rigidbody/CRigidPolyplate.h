#pragma once

#include "CRigidBody.h"

#include <string>
#include <vector>

namespace rigidbody {

// A flat plate in its body x-y plane between z = -t/2 and +t/2, its outline a simple polygon
// counter-clockwise seen from +z.
struct PolyplateData {
    int n;                 // vertex count
    double t;              // thickness [m]
    std::vector<double> x; // vertex coordinates [m]
    std::vector<double> y;
    double m;          // mass [kg]
    double V;          // volume [m^3]
    Matrix6d M;        // mass matrix about the plate's origin, in its axes
    Eigen::Vector3d c; // centroid [m]; z is 0
    std::string material;
    double A; // area [m^2]
    // Gyration terms of the rotational damping, from the inertia about the centroid per
    // unit mass: k = (I / m)^1.5, with the sign of the product of inertia for kxy.
    double kzz, kyy, kxx, kxy, kxy2; // kxy2 holds kxy again
};

// Fills the record from the outline: volume, centroid and the inertia of a uniform prism
// from the polygon's edge sums, the mass matrix about the origin and the gyration terms.
// Fewer than three vertices, coordinate lists of another length, or an area not above 0
// (a clockwise or degenerate outline) throw std::invalid_argument naming the area.
void BuildPolyplateData(PolyplateData& out, int n, std::vector<double> x, std::vector<double> y,
                        double t, double m, std::string material);

// A polygonal plate; its wrench is its weight acting at the centroid.
class CRigidPolyplate : public CRigidBody {
public:
    explicit CRigidPolyplate(const PolyplateData& data);

    Vector6d& GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                        const Eigen::Quaterniond& q, CEnvironment* environment, double T,
                        const double* X) override;
    // The stored matrix; reads no argument.
    Matrix6d& GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T, const double* X,
                            CEnvironment* environment) override;
    // The two faces as fans about the centroid and one strip per edge.
    void AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) override;

protected:
    PolyplateData plate;
};

} // namespace rigidbody
