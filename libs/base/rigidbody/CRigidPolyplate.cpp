/*
 * Turns a polygon outline into the mass properties of a uniform flat plate and serves them as a
 * rigid body. BuildPolyplateData must fill the record first; CRigidPolyplate keeps its own copy,
 * so later changes to the caller's record don't reach it. The origin need not be the centroid: the
 * offset gives the weight its moment, couples translation with rotation in the mass matrix, and is
 * taken out again for the gyration terms.
 */
#include "CRigidPolyplate.h"

#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <stdexcept>

namespace rigidbody {

// A wrong count throws before out is touched; a refused area leaves it partly filled.
void BuildPolyplateData(PolyplateData& out, int n, std::vector<double> x, std::vector<double> y,
                        double t, double m, std::string material) {
    if (n < 3 || x.size() != static_cast<size_t>(n) || y.size() != static_cast<size_t>(n))
        throw std::invalid_argument("plate outline of " + std::to_string(n) +
                                    " vertices has no area: it needs at least three");
    out.n = n;
    out.t = t;
    out.x = std::move(x);
    out.y = std::move(y);
    out.m = m;
    out.material = std::move(material);
    out.V = 0.0;
    out.M.setZero();
    out.c.setZero();
    // The parameters x and y have been moved from, so the sums read the stored lists.
    const std::vector<double>& X = out.x;
    const std::vector<double>& Y = out.y;
    Matrix6d& M = out.M;
    const double t3 = t * t * t;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        // Twice the signed area of the triangle from the origin to vertices i and j; parts outside
        // the outline cancel. For the unit square with a corner at the origin, d is 0, 1, 1, 0 and
        // the area 1.
        const double d = X[i] * Y[j] - X[j] * Y[i];
        const double xx = X[i] * X[i] + X[i] * X[j] + X[j] * X[j];
        const double yy = Y[i] * Y[i] + Y[i] * Y[j] + Y[j] * Y[j];
        out.V += t * d / 2.0;
        // The inertia sums share a factor 1 / 24, applied after the loop. t3 is the spread across
        // the thickness, which doesn't enter the z term.
        M(3, 3) += (2.0 * t * yy + t3) * d;
        M(4, 4) += (2.0 * t * xx + t3) * d;
        const double xy =
            -t * (2.0 * X[i] * Y[i] + X[i] * Y[j] + X[j] * Y[i] + 2.0 * X[j] * Y[j]) * d;
        M(3, 4) += xy;
        M(4, 3) += xy;
        M(5, 5) += 2.0 * t * (xx + yy) * d;
        out.c.x() += (X[i] + X[j]) * d / 6.0;
        out.c.y() += (Y[i] + Y[j]) * d / 6.0;
    }
    out.A = out.V / t;
    // Negated so that NaN is refused too, as with t = 0, where V / t is 0 / 0.
    if (!(out.A > 0.0))
        throw std::invalid_argument(
            "plate outline area must be above 0 (vertices counter-clockwise "
            "seen from +z), got " +
            std::to_string(out.A) + " m^2");
    out.c /= out.V / t;
    M *= m / out.V / 24.0;
    // The mass m at the centroid c seen from the origin: the coupling blocks of
    // TransformMassMatrix, -m [c]x above and +m [c]x below the diagonal.
    Matrix6d point = Matrix6d::Zero();
    point.topLeftCorner<3, 3>() = m * Eigen::Matrix3d::Identity();
    Pose atCentroid;
    atCentroid << out.c, 0.0, 0.0, 0.0;
    Matrix6d shifted;
    TransformMassMatrix(shifted, point, atCentroid);
    // The rotational block is not taken over, since the edge sums already give the inertia about
    // the origin.
    M.topLeftCorner<3, 3>() = shifted.topLeftCorner<3, 3>();
    M.topRightCorner<3, 3>() = shifted.topRightCorner<3, 3>();
    M.bottomLeftCorner<3, 3>() = shifted.bottomLeftCorner<3, 3>();

    // About the centroid: the origin seen from the centroid lies at -c.
    Pose toOrigin;
    toOrigin << -out.c, 0.0, 0.0, 0.0;
    Matrix6d Mc;
    TransformMassMatrix(Mc, M, toOrigin);
    out.kxx = std::pow(Mc(3, 3) / m, 1.5);
    out.kyy = std::pow(Mc(4, 4) / m, 1.5);
    out.kzz = std::pow(Mc(5, 5) / m, 1.5);
    // pow would give NaN for a negative product, so the sign is kept separately: h = -0.04 gives
    // -0.04 * 0.2 = -0.008.
    const double h = Mc(3, 4) / m;
    out.kxy = out.kxy2 = h * std::sqrt(std::fabs(h));
}

CRigidPolyplate::CRigidPolyplate(const PolyplateData& data) : plate(data) {}

Vector6d& CRigidPolyplate::GetForces(Vector6d& out, const Vector6d&, const Eigen::Vector3d&,
                                     const Eigen::Quaterniond& q, CEnvironment*, double,
                                     const double*) {
    const Eigen::Vector3d f = WeightInBodyAxes(q, plate.m);
    out.head<3>() = f;
    out.tail<3>() = plate.c.cross(f);
    return out;
}

Matrix6d& CRigidPolyplate::GetMassMatrix(Matrix6d& out, const Eigen::Vector3d&, double,
                                         const double*, CEnvironment*) {
    out = plate.M;
    return out;
}

void CRigidPolyplate::AttachGeometry(Ogre::SceneNode* node, Ogre::SceneManager* scene) {
    Ogre::ManualObject* object = scene->createManualObject();
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    const float half = static_cast<float>(plate.t / 2.0);
    const int n = plate.n;
    auto vx = [&](int i) { return static_cast<float>(plate.x[i]); };
    auto vy = [&](int i) { return static_cast<float>(plate.y[i]); };
    const float cx = static_cast<float>(plate.c.x()), cy = static_cast<float>(plate.c.y());

    object->begin(plate.material, Ogre::RenderOperation::OT_TRIANGLE_FAN, group);
    object->normal(0.0f, 0.0f, 1.0f);
    object->position(cx, cy, half);
    for (int i = 0; i < n; ++i)
        object->position(vx(i), vy(i), half);
    object->position(vx(0), vy(0), half);
    object->end();

    object->begin(plate.material, Ogre::RenderOperation::OT_TRIANGLE_FAN, group);
    object->normal(0.0f, 0.0f, -1.0f);
    object->position(cx, cy, -half);
    // Reverse order makes this face counter-clockwise seen from below.
    for (int i = n - 1; i >= 0; --i)
        object->position(vx(i), vy(i), -half);
    object->position(vx(n - 1), vy(n - 1), -half);
    object->end();

    for (int j = 0; j < n; ++j) {
        const int k = (j + 1) % n;
        // Points outwards for a counter-clockwise outline: the edge from (0, 0) to (1, 0) gives
        // (0, -1).
        Ogre::Vector3 normal(vy(k) - vy(j), vx(j) - vx(k), 0.0f);
        const float len = normal.length();
        // Equal neighbouring vertices give length 0, and dividing by it would make NaN.
        if (len > 0.0f)
            normal /= len;
        object->begin(plate.material, Ogre::RenderOperation::OT_TRIANGLE_STRIP, group);
        object->normal(normal);
        object->position(vx(j), vy(j), half);
        object->position(vx(j), vy(j), -half);
        object->position(vx(k), vy(k), half);
        object->position(vx(k), vy(k), -half);
        object->end();
    }
    node->attachObject(object);
}

} // namespace rigidbody
