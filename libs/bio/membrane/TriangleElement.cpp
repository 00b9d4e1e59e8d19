/*
 * Checks the material values and supplies the two matrices of a constant-strain triangle:
 * plane-stress elasticity and the link from corner displacements to strain.
 */
#include "TriangleElement.h"

#include "ISimObjectCreator.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

namespace membrane {

void CheckMaterial(ISimObjectLogger& logger, double thickness, double density, double youngs,
                   double poissons) {
    RequirePositive(logger, "Thickness", thickness);
    RequirePositive(logger, "Density", density);
    RequirePositive(logger, "Youngs", youngs);
    // The negated test also refuses a value that is not a number. At 0.5 the plane-stress divisor
    // is still 0.75.
    if (!(poissons > -1.0 && poissons <= 0.5))
        logger.RaiseParameterError("Poissons", "must lie above -1 and at most 0.5, got " +
                                                   DoubleToString(poissons, 6));
}

Eigen::Matrix3d PlaneStressMatrix(double youngs, double poissons) {
    Eigen::Matrix3d D;
    D << 1.0, poissons, 0.0, poissons, 1.0, 0.0, 0.0, 0.0, 0.5 * (1.0 - poissons);
    return youngs / (1.0 - poissons * poissons) * D;
}

Matrix36 StrainMatrix(double xb, double yb, double xc, double yc) {
    // Twice the signed area, which must not be zero: b = (4, 0) and c = (0, 3) give 12.
    const double twoA = xb * yc - xc * yb;
    Matrix36 B;
    B << yb - yc, 0.0, yc, 0.0, -yb, 0.0, //
        0.0, xc - xb, 0.0, -xc, 0.0, xb,  //
        xc - xb, yb - yc, -xc, yc, xb, -yb;
    return B / twoA;
}

} // namespace membrane
