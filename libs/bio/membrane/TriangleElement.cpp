#include "TriangleElement.h"

namespace membrane {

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
