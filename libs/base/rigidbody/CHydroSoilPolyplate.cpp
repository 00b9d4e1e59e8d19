#include "CHydroSoilPolyplate.h"

#include "CEnvironment.h"
#include "PhysicalConstants.h"
#include "SplitPolygon.h"
#include "Vec3Conversion.h"

#include <algorithm>
#include <cmath>

namespace rigidbody {

namespace {

// Signed area and centroid of the polygon of n points; the centroid is divided by 1 instead
// of the area when that is not positive, and both are 0 for two points or fewer.
void AreaAndCentroid(int n, const double* x, const double* y, double& area,
                     Eigen::Vector3d& centroid) {
    area = 0.0;
    centroid.setZero();
    if (n <= 2)
        return;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const double d = x[i] * y[j] - x[j] * y[i];
        area += d / 2.0;
        centroid.x() += (x[i] + x[j]) * d / 6.0;
        centroid.y() += (y[i] + y[j]) * d / 6.0;
    }
    centroid /= area > 0.0 ? area : 1.0;
}

} // namespace

CHydroSoilPolyplate::CHydroSoilPolyplate(const PolyplateData& data) : CHydroPolyplate(data) {
    // Each cut adds at most two points per edge crossed: n + 2n, then three times that.
    const size_t n = static_cast<size_t>(data.n);
    soilX.resize(3 * n);
    soilY.resize(3 * n);
    motionX.resize(9 * n);
    motionY.resize(9 * n);
}

Vector6d& CHydroSoilPolyplate::SoilWrench(Vector6d& out, const Vector6d& V,
                                          const Eigen::Vector3d& p, const Eigen::Quaterniond& q,
                                          CEnvironment* environment) {
    out.setZero();
    const Eigen::Vector3d v = V.head<3>(), w = V.tail<3>();
    const Eigen::Matrix3d R = q.toRotationMatrix();
    // The world vertical in body axes: m = nb.x x + nb.y y + p.z - d0 is the depth of the
    // plate point (x, y) below the bed.
    const Eigen::Vector3d nb = R.transpose() * Eigen::Vector3d::UnitZ();
    const double d0 = environment->GetSeaDepth(ToVec3(p));
    int t = 0, outside = 0;
    SplitPolygon(plate.n, plate.x.data(), plate.y.data(), soilX, soilY, t, outside, nb.x(), nb.y(),
                 p.z() - d0);
    if (t <= 2)
        return out;

    // The soil part split by the body-z velocity v.z + w.x y - w.y x of its points.
    int nPos = 0, nNeg = 0;
    SplitPolygon(t, soilX.data(), soilY.data(), motionX, motionY, nPos, nNeg, -w.y(), w.x(), v.z());
    double Apos, Aneg;
    Eigen::Vector3d cpos, cneg;
    AreaAndCentroid(nPos, motionX.data(), motionY.data(), Apos, cpos);
    AreaAndCentroid(nNeg, motionX.data() + nPos, motionY.data() + nPos, Aneg, cneg);

    // Bearing on each part, by its motion along body z at its centroid.
    const double wPos = v.z() + w.x() * cpos.y() - w.y() * cpos.x();
    const double wNeg = v.z() + w.x() * cneg.y() - w.y() * cneg.x();
    const Eigen::Vector3d ppos = p + R * cpos, pneg = p + R * cneg;
    double Npos =
        -std::tanh(50.0 * wPos) * Apos * environment->GetSoilBearingPressure(ToVec3(ppos), 0.0);
    double Nneg =
        -std::tanh(50.0 * wNeg) * Aneg * environment->GetSoilBearingPressure(ToVec3(pneg), 0.0);
    // Pulled out, a face can hold no more than the weight and the shear of the soil above it.
    if (nb.z() < 0.0 && nPos > 2) {
        const double delta =
            (environment->GetSeaDepth(ToVec3(ppos)) - (p.z() + (R * cpos).z())) / nb.z();
        const double Y =
            environment->GetSoilDensity(ToVec3(ppos)) * Apos * kGravity * delta * nb.z() -
            environment->GetSoilFrictionStress(ToVec3(ppos)) * 2.0 * std::sqrt(kPi * Apos) * delta;
        Npos = std::max(Y, Npos);
    } else if (nb.z() > 0.0 && nNeg > 2) {
        const double delta =
            ((p.z() + (R * cneg).z()) - environment->GetSeaDepth(ToVec3(pneg))) / nb.z();
        const double Y =
            environment->GetSoilDensity(ToVec3(pneg)) * Aneg * kGravity * delta * nb.z() +
            environment->GetSoilFrictionStress(ToVec3(pneg)) * 2.0 * std::sqrt(kPi * Aneg) * delta;
        Nneg = std::min(Y, Nneg);
    }
    out(2) = Npos + Nneg;
    const Eigen::Vector3d Lv = Nneg * cneg + Npos * cpos;
    out(3) = Lv.y();
    out(4) = -Lv.x();

    // In-plane and torsional friction over the soil part about its centroid O; a soil part
    // without area has neither.
    const double Na = Aneg + Apos;
    if (Na == 0.0)
        return out;
    const Eigen::Vector3d O = (Aneg * cneg + Apos * cpos) / Na;
    double Jp = 0.0;
    for (int i = 0; i < t; ++i) {
        const int j = (i + 1) % t;
        const double xi = soilX[i] - O.x(), yi = soilY[i] - O.y();
        const double xj = soilX[j] - O.x(), yj = soilY[j] - O.y();
        Jp += (yj * yi + yi * yi + yj * yj + xi * xi + xj * xi + xj * xj) * (xi * yj - xj * yi) /
              12.0;
    }
    const double rg = std::sqrt(Jp / Na);
    const double tau = environment->GetSoilFrictionStress(ToVec3(p + R * O));
    const double ux = v.x() - w.z() * O.y(), uy = v.y() + w.z() * O.x();
    const double speed = std::hypot(ux, uy);
    if (speed > 0.0) {
        const double fx = -ux / speed * Na * tau, fy = -uy / speed * Na * tau;
        out(0) += fx;
        out(1) += fy;
        out(5) += O.x() * fy - O.y() * fx;
    }
    out(5) -= std::tanh(50.0 * w.z()) * Na * tau * rg;
    return out;
}

Vector6d& CHydroSoilPolyplate::GetForces(Vector6d& out, const Vector6d& V, const Eigen::Vector3d& p,
                                         const Eigen::Quaterniond& q, CEnvironment* environment,
                                         double T, const double* X) {
    Vector6d soil;
    SoilWrench(soil, V, p, q, environment);
    CHydroPolyplate::GetForces(out, V, p, q, environment, T, X);
    out += soil;
    return out;
}

} // namespace rigidbody
