#include "TriangleElement.h"

namespace membrane {

void TriangleFrame::Build(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                          const Eigen::Vector3d& c) {
    const Eigen::Vector3d ab = b - a, ac = c - a;
    const double lab2 = ab.squaredNorm();
    const Eigen::Vector3d e1 = ab / std::sqrt(lab2);
    const double s = ac.dot(ab) / lab2;
    const Eigen::Vector3d e2 = (ac - s * ab).normalized();
    Eigen::Vector3d n = e1.cross(e2);
    const double ln = n.norm();
    if (ln > 0.0)
        n /= ln;
    R.row(0) = e1.transpose();
    R.row(1) = e2.transpose();
    R.row(2) = n.transpose();
    xb = e1.dot(ab);
    yb = e2.dot(ab);
    xc = e1.dot(ac);
    yc = e2.dot(ac);
    area = 0.5 * (xb * yc - xc * yb);
}

Eigen::Matrix3d PlaneStressMatrix(double youngs, double poissons) {
    Eigen::Matrix3d D;
    D << 1.0, poissons, 0.0, poissons, 1.0, 0.0, 0.0, 0.0, 0.5 * (1.0 - poissons);
    return youngs / (1.0 - poissons * poissons) * D;
}

Matrix36 StrainMatrix(double xb, double yb, double xc, double yc) {
    const double twoA = xb * yc - xc * yb;
    Matrix36 B;
    B << yb - yc, 0.0, yc, 0.0, -yb, 0.0, //
        0.0, xc - xb, 0.0, -xc, 0.0, xb,  //
        xc - xb, yb - yc, -xc, yc, xb, -yb;
    return B / twoA;
}

} // namespace membrane
