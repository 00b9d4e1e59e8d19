#include "CHydroSoilCylinder.h"

#include "CEnvironment.h"
#include "PhysicalConstants.h"
#include "Vec3Conversion.h"

#include <algorithm>
#include <cmath>

namespace rigidbody {

namespace {

constexpr int kLines = 7;

// The soil's answer to motion of the side: about 1 moving into it, -0.053 moving away,
// 0.15 at rest.
double BearingShare(double normalVelocity) {
    return (std::tanh(50.0 * normalVelocity - std::tanh(0.9)) + 0.9) / 1.9;
}

} // namespace

Vector6d& CHydroSoilCylinder::SoilWrench(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                         const Eigen::Quaterniond& q,
                                         CEnvironment* environment) const {
    const Eigen::Vector3d v = V.head<3>(), w = V.tail<3>();
    const double Ro = outerRadius, half = length / 2.0;
    const Eigen::Matrix3d R = q.toRotationMatrix();
    const Eigen::Vector3d a = R * Eigen::Vector3d::UnitZ();
    const double depth = environment->GetSeaDepth(ToVec3(p));
    const double arc = 2.0 * kPi * Ro / kLines;
    Vector6d friction = Vector6d::Zero(), bearing = Vector6d::Zero();
    for (int i = 0; i < kLines; ++i) {
        const double th = 2.0 * kPi * i / kLines;
        const double sn = std::sin(th), cs = std::cos(th);
        const double D = Ro * (R * Eigen::Vector3d(cs, sn, 0.0)).z();
        // The part of the generator line inside the soil, z(s) = p.z + D + s a.z >= depth.
        double B, E;
        if (a.z() != 0.0) {
            const double sStar = (depth - p.z() - D) / a.z();
            const double E0 = std::max(-half, std::min(sStar, half));
            B = a.z() < 0.0 ? -half : E0;
            E = a.z() < 0.0 ? E0 : half;
        } else if (p.z() + D >= depth) {
            B = -half;
            E = half;
        } else {
            B = E = half;
        }
        if (!(E > B))
            continue;

        // Sliding velocity of the line: tangential b0 + F s, axial G.
        const double b0 = Ro * w.z() - sn * v.x() + cs * v.y();
        const double F = -(w.y() * sn + w.x() * cs);
        const double G = v.z() + w.x() * Ro * sn - w.y() * Ro * cs;
        // Integrals over [B, E] of the unit sliding direction's parts and of s times it.
        double J, I, K;
        if (std::fabs(F) > 1e-6) {
            const double wE = b0 + F * E, wB = b0 + F * B;
            const double O = std::sqrt(wE * wE + G * G), Q = std::sqrt(wB * wB + G * G);
            J = (O - Q) / F;
            const double arg = (O + wE) * (Q + wB);
            I = arg == 0.0 ? 0.0 : G / F * std::log((O + wE) / (Q + wB));
            K = ((E - b0 / F) * O - (B - b0 / F) * Q - I * G) / (2.0 * F);
        } else {
            double N0 = std::sqrt(b0 * b0 + G * G);
            if (N0 == 0.0)
                N0 = 1.0;
            J = b0 / N0 * (E - B);
            I = G / N0 * (E - B);
            K = (E * E - B * B) * b0 / (2.0 * N0);
        }
        const Eigen::Vector3d pm = p + a * (B + E) / 2.0;
        const double tau = environment->GetSoilFrictionStress(ToVec3(pm)) * arc;
        const double P = environment->GetSoilBearingPressure(ToVec3(pm), 0.0) * arc;
        // Friction against the sliding; its axial part is taken to turn nothing.
        friction(0) += J * sn * tau;
        friction(1) += -J * cs * tau;
        friction(2) += -I * tau;
        friction(3) += K * cs * tau;
        friction(4) += K * sn * tau;
        friction(5) += -J * Ro * tau;

        // Side bearing on the two stretches either side of where the line's outward normal
        // velocity (v.y - w.x s) sn + (v.x + w.y s) cs changes sign.
        double s0 = -(v.x() * cs + v.y() * sn) / (w.y() * cs - w.x() * sn);
        if (std::isnan(s0))
            s0 = 0.0;
        const double S = std::max(B, std::min(s0, E));
        const double U = (B + S) / 2.0, Xm = (S + E) / 2.0;
        auto normalVelocity = [&](double s) {
            return (v.y() - w.x() * s) * sn + (v.x() + w.y() * s) * cs;
        };
        const double P1 = BearingShare(normalVelocity(U)) * (S - B) * P;
        const double P2 = BearingShare(normalVelocity(Xm)) * (E - S) * P;
        bearing(0) += -(P1 + P2) * cs;
        bearing(1) += -(P1 + P2) * sn;
        bearing(3) += (P2 * Xm + P1 * U) * sn;
        bearing(4) += -(P2 * Xm + P1 * U) * cs;

        // End bearing on the leading end face once it is in the soil. The face is counted
        // as 2 pi / 7 of its area per line, twice its true area over the seven lines: the
        // model defines the end bearing with this factor.
        if ((B == -half && G < 0.0) || (E == half && G > 0.0)) {
            const Eigen::Vector3d pe = p + a * length * (0.5 - (G < 0.0 ? 1.0 : 0.0));
            const double Pe = environment->GetSoilBearingPressure(ToVec3(pe), 0.0);
            const double face = endType == 0 ? Ro * Ro - innerRadius * innerRadius : Ro * Ro;
            bearing(2) -= std::tanh(50.0 * G) * face * (2.0 * kPi / kLines) * Pe;
        }
    }
    out = friction + bearing;
    return out;
}

Vector6d& CHydroSoilCylinder::GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                        const Eigen::Quaterniond& q, CEnvironment* environment,
                                        double T, const double* X) {
    Vector6d soil;
    SoilWrench(soil, V, p, q, environment);
    CHydroCylinder::GetForces(out, V, p, q, environment, T, X);
    out += soil;
    return out;
}

} // namespace rigidbody
