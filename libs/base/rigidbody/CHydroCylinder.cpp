/*
 * Computes the water loads and the added mass of a tube in its own axes. GetForces first lets
 * HydrodynamicWrench fill the result and then adds the weight, which goes into the force part only
 * and so gives no moment. The wrench is summed over stations along the axis, each with its own
 * water velocity and wave elevation, while the water density is read once at the origin p.
 */
#include "CHydroCylinder.h"

#include "CEnvironment.h"
#include "PhysicalConstants.h"

#include <algorithm>
#include <cmath>

namespace rigidbody {

namespace {

// Three-point Gauss-Legendre quadrature on [-1, 1].
const double kStations[3] = {-0.7745966692414834, 0.0, 0.7745966692414834}; // -+sqrt(3/5)
const double kWeights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};

} // namespace

Matrix6d& CHydroCylinder::GetMassMatrix(Matrix6d& out, const Eigen::Vector3d& p, double T,
                                        const double* X, CEnvironment* environment) {
    // The base matrix has to be in out first, because the added mass is only summed onto its
    // diagonal.
    CRigidCylinder::GetMassMatrix(out, p, T, X, environment);
    const double rho = environment->GetWaterDensity(T, X, Vec3{p.x(), p.y(), p.z()});
    const double k = rho * kPi * outerRadius * outerRadius;
    const double L3 = length * length * length / 12.0;
    Vector6d added;
    // With rho = 1000, R = 0.5 and L = 10, k is 785.4: the transverse terms gain 7854, the axial
    // one 393 and the two tilting inertias about 65450.
    added << length, length, outerRadius, L3, L3, 0.0;
    out.diagonal() += k * added;
    return out;
}

Vector6d& CHydroCylinder::HydrodynamicWrench(Vector6d& out, const Vector6d& V,
                                             const Eigen::Vector3d& p, const Eigen::Quaterniond& q,
                                             CEnvironment* environment, double T,
                                             const double* X) const {
    const Eigen::Vector3d v = V.head<3>(), w = V.tail<3>();
    const double Ro = outerRadius;
    const double rho = environment->GetWaterDensity(T, X, Vec3{p.x(), p.y(), p.z()});
    const double kL = 2.0 * kPi * rho * Ro * Ro * w.z();
    const double kD = 0.2 * rho * 2.0 * Ro;
    // For end type 0 the wall's ring area counts, but a thin wall keeps a floor: with Ro = 0.5, Ri
    // = 0.49 and length 10 the ring gives 0.0099 and the floor 0.05, so 0.05 is used.
    const double kA =
        endType == 0
            ? kPi / 2.0 * rho * std::max(0.01 * Ro * length, Ro * Ro - innerRadius * innerRadius)
            : kPi / 2.0 * rho * Ro * Ro;
    const Eigen::Matrix3d R = q.toRotationMatrix();
    const Eigen::Vector3d axis = R * Eigen::Vector3d::UnitZ();
    const double roll = 0.3 * kPi * rho * std::pow(Ro, 4) * w.z() * std::fabs(w.z()) / 3.0;
    out.setZero();
    for (int k = 0; k < 3; ++k) {
        const double s = kStations[k] * length / 2.0;
        const Eigen::Vector3d point = p + s * axis;
        const Vec3 at{point.x(), point.y(), point.z()};
        // World z points down, so a larger z is deeper; the negated test also skips a station
        // whose comparison involves NaN.
        if (!(point.z() > environment->GetWaveElevation(T, X, at)))
            continue;
        Vec3 u;
        environment->GetFluidVelocity(T, X, at, u);
        const Eigen::Vector3d ub = R.transpose() * Eigen::Vector3d(u.x, u.y, u.z);
        // The station's velocity through the water, in body axes.
        const Eigen::Vector3d d(v.x() + w.y() * s - ub.x(), v.y() - w.x() * s - ub.y(),
                                v.z() - ub.z());
        const double n = std::hypot(d.x(), d.y());
        const double W = kWeights[k];
        // The kL terms are perpendicular to the transverse part of d and so only deflect, while
        // the kD terms oppose it and grow with its square.
        const double fx = W * (-kD * n * d.x() - kL * d.y());
        const double fy = W * (kL * d.x() - kD * n * d.y());
        const double fz = W * (-kA * d.z() * std::fabs(d.z()) / 3.0);
        out(0) += fx;
        out(1) += fy;
        out(2) += fz;
        out(3) -= s * fy;
        out(4) += s * fx;
        // Not weighted by W: three wet stations together cancel the division by 3 in roll, and
        // each dry one removes a third of the damping.
        out(5) -= roll;
    }
    // The weights sum to 2 over [-1, 1]; the loads are scaled by L, not L/2.
    out *= length;
    return out;
}

Vector6d& CHydroCylinder::GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                    const Eigen::Quaterniond& q, CEnvironment* environment,
                                    double T, const double* X) {
    HydrodynamicWrench(out, V, p, q, environment, T, X);
    out.head<3>() += WeightInBodyAxes(q, mass);
    return out;
}

} // namespace rigidbody
