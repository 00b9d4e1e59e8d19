#pragma once

#include <Eigen/Dense>
#include <cmath>

class ISimObjectLogger;

namespace membrane {

typedef Eigen::Matrix<double, 3, 6> Matrix36;
typedef Eigen::Matrix<double, 6, 6> Matrix66;
typedef Eigen::Matrix<double, 6, 1> Vector6;

// The frame of a flat triangle (a, b, c) that moves with it: e1 along a -> b, e2 in the plane
// towards c, n = e1 x e2. In it a sits at (0, 0), b at (xb, yb) with yb = 0 and c at
// (xc, yc); the area is positive whatever the triangle's rotation, so rigid motions give no
// strain. The rows of R are e1, e2 and n: R v gives local components, R^T w global ones.
struct TriangleFrame {
    Eigen::Matrix3d R;
    double xb, yb, xc, yc; // local coordinates of b and c [m]
    double area;           // [m^2]

    template <class A, class B, class C>
    void Build(const A& a, const B& b, const C& c) {
        const Eigen::Vector3d ab = b - a, ac = c - a;
        const double lab2 = ab.squaredNorm();
        const double lab = std::sqrt(lab2);
        const Eigen::Vector3d e1 = ab / lab;
        const Eigen::Vector3d h = ac - (ac.dot(ab) / lab2) * ab;
        const double lh = h.norm();
        const Eigen::Vector3d e2 = h / lh;
        Eigen::Vector3d n = e1.cross(e2);
        const double ln = n.norm();
        if (ln > 0.0)
            n /= ln;
        R.row(0) = e1.transpose();
        R.row(1) = e2.transpose();
        R.row(2) = n.transpose();
        xb = lab;
        yb = e2.dot(ab);
        xc = e1.dot(ac);
        yc = lh;
        area = 0.5 * (xb * yc - xc * yb);
    }
    // The local coordinates (xb, yb, xc, yc), as an element keeps its reference shape.
    void Coordinates(double out[4]) const {
        out[0] = xb;
        out[1] = yb;
        out[2] = xc;
        out[3] = yc;
    }
    // The local displacements of b and c from the reference coordinates ref; a stays at the
    // origin of its frame.
    Eigen::Vector4d DisplacementFrom(const double ref[4]) const {
        return Eigen::Vector4d(xb - ref[0], yb - ref[1], xc - ref[2], yc - ref[3]);
    }
    Eigen::Vector3d E1() const { return R.row(0).transpose(); }
    Eigen::Vector3d E2() const { return R.row(1).transpose(); }
    Eigen::Vector3d Normal() const { return R.row(2).transpose(); }
};

// Plane-stress elasticity [Pa]: sigma = D eps with eps = (eps_x, eps_y, gamma_xy).
// Refuses, as parameter errors on "Thickness", "Density", "Youngs" and "Poissons", a material
// that the masses, the buoyancy (divided by the density) and the plane-stress matrix (divided
// by 1 - nu^2) cannot use: the first three must be positive, nu above -1 and at most 0.5.
void CheckMaterial(ISimObjectLogger& logger, double thickness, double density, double youngs,
                   double poissons);

Eigen::Matrix3d PlaneStressMatrix(double youngs, double poissons);

// The constant-strain triangle's strain matrix for the local degrees of freedom
// (u_a, v_a, u_b, v_b, u_c, v_c), from the local coordinates of b and c (a at the origin).
Matrix36 StrainMatrix(double xb, double yb, double xc, double yc);

// Von Mises stress of a plane stress state (sigma_x, sigma_y, tau_xy) [Pa].
inline double EquivalentStress(const Eigen::Vector3d& s) {
    const double v = s[0] * s[0] - s[0] * s[1] + s[1] * s[1] + 3.0 * s[2] * s[2];
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

} // namespace membrane
