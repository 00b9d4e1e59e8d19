/*
 * Computes the water loads and the added mass of a plate in its own axes. HydrodynamicWrench
 * treats the plate as one element: it takes the relative flow at the centroid, forms the force
 * there, and then moves it to the body's origin. GetForces adds the base class's wrench to this
 * one, and GetMassMatrix adds terms scaled by rho A to the plate's stored matrix.
 */
#include "CHydroPolyplate.h"

#include "CEnvironment.h"
#include "PhysicalConstants.h"

#include <cmath>
#include <limits>

namespace rigidbody {

Matrix6d& CHydroPolyplate::GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T,
                                         const double* X, CEnvironment* environment) {
    const double rho = environment->GetWaterDensity(T, X, Vec3{p.x(), p.y(), p.z()});
    const Matrix6d& M = plate.M;
    const double m = plate.m;
    Matrix6d Ma = Matrix6d::Zero();
    // The root is the radius of a disc of the same area, so a disc of radius r gains 2/3 rho pi
    // r^3 along its normal.
    Ma(2, 2) = 2.0 / 3.0 * std::sqrt(plate.A / kPi);
    Ma(3, 3) = 0.25 * std::pow(M(3, 3) / m, 1.5);
    Ma(4, 4) = 0.25 * std::pow(M(4, 4) / m, 1.5);
    const double h = 0.25 * M(2, 3) / m;
    Ma(2, 3) = h * std::sqrt(std::fabs(h));
    const double g = std::sqrt(std::fabs(Ma(2, 3)));
    Ma(3, 2) = 0.25 * M(3, 2) / m * g;
    Ma(2, 4) = 0.25 * M(2, 4) / m * g;
    Ma(4, 2) = 0.25 * M(4, 2) / m * g;
    out = M + rho * plate.A * Ma;
    return out;
}

Vector6d& CHydroPolyplate::HydrodynamicWrench(Vector6d& out, const Vector6d& V,
                                              const Eigen::Vector3d& p, const Eigen::Quaterniond& q,
                                              CEnvironment* environment, double T,
                                              const double* X) const {
    const Eigen::Vector3d v = V.head<3>(), w = V.tail<3>();
    const Eigen::Vector3d& c = plate.c;
    const double A = plate.A;
    const double rho = environment->GetWaterDensity(T, X, Vec3{p.x(), p.y(), p.z()});
    const Eigen::Matrix3d R = q.toRotationMatrix();
    const Eigen::Vector3d pc = p + R * c;
    Vec3 u;
    environment->GetFluidVelocity(T, X, Vec3{pc.x(), pc.y(), pc.z()}, u);
    const Eigen::Vector3d ub = R.transpose() * Eigen::Vector3d(u.x, u.y, u.z);
    // The water's velocity relative to the centroid, in body axes.
    const Eigen::Vector3d d = ub - (v + w.cross(c));
    // The epsilon keeps d.z / n finite when the flow has no in-plane part; in still relative flow
    // the ratio is 0 and the lift vanishes too.
    const double n = std::hypot(d.x(), d.y()) + std::numeric_limits<double>::epsilon();
    Eigen::Vector3d F;
    // d is water minus plate, so the drag forces follow d with a plus sign.
    F.x() = 0.1 * 0.5 * rho * A * d.x() * n;
    F.y() = 0.1 * 0.5 * rho * A * d.y() * n;
    // The product with the absolute value keeps the sign of d.z. At small angles the lift added
    // below outweighs this drag: for d.z = 0.2 and n = 1 the drag is 0.024 rho A and the lift 0.33
    // rho A.
    F.z() = 1.18 * 0.5 * rho * A * d.z() * std::fabs(d.z());
    // A thin plate at a small angle of attack also lifts.
    if (std::fabs(d.z() / n) < 0.3)
        F.z() += 0.5 * kPi * rho * A * (d.z() * d.z() + n * n) * (d.z() / n);
    const double sw = std::hypot(w.x(), w.y());
    const Eigen::Vector3d Mr = 0.5 * rho * A *
                               Eigen::Vector3d(1.18 * sw * (w.y() * plate.kxy - w.x() * plate.kxx),
                                               1.18 * sw * (w.x() * plate.kxy - w.y() * plate.kyy),
                                               -0.1 * w.z() * std::fabs(w.z()) * plate.kzz);
    // All or nothing: a plate cut by the surface gets the full load or none, depending on its
    // centroid.
    if (pc.z() > 0.0) {
        out.head<3>() = F;
        // F acts at the centroid c, so taking moments about the body's origin adds c x F.
        out.tail<3>() = c.cross(F) + Mr;
    } else {
        out.setZero();
    }
    return out;
}

Vector6d& CHydroPolyplate::GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                     const Eigen::Quaterniond& q, CEnvironment* environment,
                                     double T, const double* X) {
    HydrodynamicWrench(out, V, p, q, environment, T, X);
    Vector6d weight;
    // The base class writes into a separate vector so that the water loads already in out are
    // kept.
    CRigidPolyplate::GetForces(weight, V, p, q, environment, T, X);
    out += weight;
    return out;
}

} // namespace rigidbody
