// Rigid, plate and composite bodies: their mass matrices and weights, and composites in
// vacuum integrated by a Runge-Kutta loop against the conservation laws of a free body.
#include "HeadlessScene.h"
#include "RigidBodyKinematics.h"
#include "rigidbody/CRigidCompositeBody.h"
#include "rigidbody/CRigidCylinder.h"
#include "rigidbody/CRigidPolyplate.h"

#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace rigidbody;

namespace {

constexpr double kG = 9.81;

Pose MakePose(double tx, double ty, double tz, double rx, double ry, double rz) {
    Pose p;
    p << tx, ty, tz, rx, ry, rz;
    return p;
}

PolyplateData Plate(std::vector<double> x, std::vector<double> y, double t, double m) {
    PolyplateData data;
    const int n = static_cast<int>(x.size());
    BuildPolyplateData(data, n, std::move(x), std::move(y), t, m, "DiffuseSpecular");
    return data;
}

TEST(RigidBodies, CylinderMassMatrixAndWeight) {
    CRigidCylinder c(0.0, 1.0, 2.0, 3.0, 0, "M");
    Matrix6d M;
    c.GetMassMatrix(M, Eigen::Vector3d::Zero(), 0.0, nullptr, nullptr);
    Matrix6d expected = Matrix6d::Zero();
    expected.diagonal() << 3, 3, 3, 1.75, 1.75, 1.5;
    EXPECT_TRUE(M.isApprox(expected, 1e-15));
    // Tilted 90 degrees about x: world down is body +y... R^T (0, 0, g m).
    const Eigen::Quaterniond q(
        Eigen::AngleAxisd(3.14159265358979323846 / 2, Eigen::Vector3d::UnitX()));
    Vector6d F;
    c.GetForces(F, Vector6d::Zero(), Eigen::Vector3d::Zero(), q, nullptr, 0.0, nullptr);
    EXPECT_NEAR(F(0), 0.0, 1e-12);
    EXPECT_NEAR(F(1), 3 * kG, 1e-12);
    EXPECT_NEAR(F(2), 0.0, 1e-12);
    EXPECT_TRUE(F.tail<3>().isZero(0));
}

// The unit square from the origin: the corner is the origin, the centroid (0.5, 0.5, 0).
TEST(RigidBodies, SquarePlateRecord) {
    const PolyplateData p = Plate({0, 1, 1, 0}, {0, 0, 1, 1}, 0.1, 1.0);
    EXPECT_NEAR(p.A, 1.0, 1e-15);
    EXPECT_NEAR(p.V, 0.1, 1e-15);
    EXPECT_TRUE(p.c.isApprox(Eigen::Vector3d(0.5, 0.5, 0)));
    EXPECT_NEAR(p.M(3, 3), 1.0 / 3 + 0.01 / 12, 1e-12); // 0.334167
    EXPECT_NEAR(p.M(4, 4), 1.0 / 3 + 0.01 / 12, 1e-12);
    EXPECT_NEAR(p.M(5, 5), 2.0 / 3, 1e-12);
    EXPECT_NEAR(p.M(3, 4), -0.25, 1e-12);
    EXPECT_NEAR(p.M(4, 3), -0.25, 1e-12);
    Eigen::Matrix3d C;
    SkewMatrix(C, p.c);
    // The coupling of a mass at the centroid seen from the origin (TransformMassMatrix).
    EXPECT_TRUE((p.M.topRightCorner<3, 3>().isApprox(-1.0 * C)));
    EXPECT_TRUE((p.M.bottomLeftCorner<3, 3>().isApprox(1.0 * C)));
    EXPECT_TRUE((p.M.topLeftCorner<3, 3>().isApprox(Eigen::Matrix3d::Identity())));
    EXPECT_NEAR(p.kzz, std::pow(1.0 / 6, 1.5), 1e-12);
    EXPECT_NEAR(p.kxx, std::pow(1.0 / 12 + 0.01 / 12, 1.5), 1e-12);
    EXPECT_NEAR(p.kyy, p.kxx, 1e-12);
    EXPECT_NEAR(p.kxy, 0.0, 1e-12);
    EXPECT_EQ(p.kxy, p.kxy2);
}

TEST(RigidBodies, PlateOutlinesWithoutAreaAreRefused) {
    struct Case {
        std::vector<double> x, y;
        const char* what;
    };
    const Case cases[] = {
        {{0, 1}, {0, 0}, "two vertices"},
        {{0, 0, 1, 1}, {0, 1, 1, 0}, "clockwise"},
        {{0, 1, 2}, {0, 1, 2}, "on a line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolyplateData data;
        try {
            BuildPolyplateData(data, static_cast<int>(c.x.size()), c.x, c.y, 0.1, 1.0, "M");
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("area"), std::string::npos) << e.what();
        }
    }
}

TEST(RigidBodies, CompositeSumsItsMembersAboutItsOrigin) {
    // One cylinder at a zero pose is the cylinder.
    CRigidCompositeBody one;
    one.AddBody(std::make_unique<CRigidCylinder>(0.0, 1.0, 2.0, 3.0, 0, "M"), Pose::Zero());
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, -1).normalized()));
    Matrix6d M;
    one.GetMassMatrix(M, Eigen::Vector3d::Zero(), 0.0, nullptr, nullptr);
    Matrix6d expected = Matrix6d::Zero();
    expected.diagonal() << 3, 3, 3, 1.75, 1.75, 1.5;
    EXPECT_TRUE(M.isApprox(expected, 1e-15));
    Vector6d F, Fc;
    one.GetForces(F, Vector6d::Zero(), Eigen::Vector3d::Zero(), q, nullptr, 0.0, nullptr);
    CRigidCylinder(0.0, 1.0, 2.0, 3.0, 0, "M")
        .GetForces(Fc, Vector6d::Zero(), Eigen::Vector3d::Zero(), q, nullptr, 0.0, nullptr);
    EXPECT_TRUE(F.isApprox(Fc, 1e-15));

    // A member at (t, 0) adds the moment t x f of its weight f.
    CRigidCompositeBody shifted;
    const Eigen::Vector3d t(0.5, -1.0, 2.0);
    shifted.AddBody(std::make_unique<CRigidCylinder>(0.0, 1.0, 2.0, 3.0, 0, "M"),
                    MakePose(t.x(), t.y(), t.z(), 0, 0, 0));
    shifted.GetForces(F, Vector6d::Zero(), Eigen::Vector3d::Zero(), q, nullptr, 0.0, nullptr);
    EXPECT_TRUE(F.head<3>().isApprox(Fc.head<3>()));
    EXPECT_TRUE(F.tail<3>().isApprox(t.cross(Fc.head<3>())));
}

TEST(RigidBodies, StateDerivativeOfAFreeFall) {
    CRigidCompositeBody body;
    body.AddBody(std::make_unique<CRigidCylinder>(0.0, 1.0, 2.0, 3.0, 0, "M"), Pose::Zero());
    Vector13d out;
    const Eigen::Vector3d v(1.0, -2.0, 0.5);
    body.StateDerivative(out, Eigen::Vector3d(4, 5, 6), Eigen::Quaterniond::Identity(), v,
                         Eigen::Vector3d::Zero(), Vector6d::Zero(), nullptr, 0.0, nullptr);
    Vector13d expected;
    expected << v, 0, 0, 0, 0, 0, 0, kG, 0, 0, 0;
    EXPECT_TRUE((out - expected).norm() < 1e-14) << out.transpose();
}

// State: position, attitude (w, x, y, z), velocity, angular velocity, all world frame.
typedef Vector13d State;

State Rate(CRigidCompositeBody& body, const State& y) {
    const Eigen::Quaterniond q(y(3), y(4), y(5), y(6));
    State out;
    body.StateDerivative(out, y.head<3>(), q, y.segment<3>(7), y.segment<3>(10), Vector6d::Zero(),
                         nullptr, 0.0, nullptr);
    return out;
}

void Rk4(CRigidCompositeBody& body, State& y, double h) {
    const State k1 = Rate(body, y);
    const State k2 = Rate(body, y + h / 2 * k1);
    const State k3 = Rate(body, y + h / 2 * k2);
    const State k4 = Rate(body, y + h * k3);
    y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
}

struct FreeBody {
    double mass;
    Eigen::Vector3d centre; // of mass, body axes, from the members
};

// The centre of mass in world axes, the angular momentum about it (world axes) and the
// energy (kinetic minus m g z, z down), from the body's mass matrix about its origin.
struct Invariants {
    Eigen::Vector3d centre, momentum;
    double energy;
};

Invariants Measure(CRigidCompositeBody& body, const FreeBody& free, const State& y) {
    const Eigen::Quaterniond q(y(3), y(4), y(5), y(6));
    const Eigen::Matrix3d R = q.toRotationMatrix();
    Matrix6d M;
    body.GetMassMatrix(M, y.head<3>(), 0.0, nullptr, nullptr);
    Vector6d Vb;
    Vb << R.transpose() * y.segment<3>(7), R.transpose() * y.segment<3>(10);
    const Vector6d PH = M * Vb;
    Invariants out;
    out.centre = y.head<3>() + R * free.centre;
    out.momentum = R * (PH.tail<3>() - free.centre.cross(PH.head<3>()));
    out.energy = 0.5 * Vb.dot(PH) - free.mass * kG * out.centre.z();
    return out;
}

// A cylinder and a plate at tilted poses, spun about an axis that is no principal one:
// the centre of mass falls with g, the angular momentum about it and the energy stay.
TEST(RigidBodiesInVacuum, SpinningCompositeConservesMomentumAndEnergy) {
    CRigidCompositeBody body;
    const Pose cylinderPose = MakePose(0.3, -0.2, 0.5, 0.4, -0.3, 0.2);
    const Pose platePose = MakePose(-0.4, 0.1, -0.2, -0.5, 0.6, 0.1);
    body.AddBody(std::make_unique<CRigidCylinder>(0.05, 0.2, 1.5, 20.0, 0, "M"), cylinderPose);
    // A trapezium whose centroid is off its origin.
    const std::vector<double> px = {0.1, 1.1, 0.9, 0.3}, py = {-0.2, -0.1, 0.6, 0.5};
    const PolyplateData plate = Plate(px, py, 0.05, 5.0);
    body.AddBody(std::make_unique<CRigidPolyplate>(plate), platePose);

    // The centre of mass from the members: the cylinder's at its origin, the plate's at its
    // centroid, which the test computes from the outline.
    double area = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const size_t j = (i + 1) % px.size();
        const double d = px[i] * py[j] - px[j] * py[i];
        area += d / 2;
        cx += (px[i] + px[j]) * d / 6;
        cy += (py[i] + py[j]) * d / 6;
    }
    Eigen::Matrix3d Rp;
    RotationVectorToMatrix(Rp, platePose.tail<3>());
    const Eigen::Vector3d plateCentre =
        platePose.head<3>() + Rp * Eigen::Vector3d(cx / area, cy / area, 0);
    const FreeBody free{25.0, (20.0 * cylinderPose.head<3>() + 5.0 * plateCentre) / 25.0};

    State y;
    const Eigen::Quaterniond q0(Eigen::AngleAxisd(0.9, Eigen::Vector3d(1, -1, 2).normalized()));
    y << 1, 2, 3, q0.w(), q0.x(), q0.y(), q0.z(), 0.5, -0.3, 0.2, 2, -3, 4;
    const Invariants start = Measure(body, free, y);
    const Eigen::Vector3d centreVelocity =
        y.segment<3>(7) + y.segment<3>(10).cross(start.centre - y.head<3>());
    const double h = 2e-4, end = 8.0; // about 5 turns at 5.4 rad/s
    const int steps = static_cast<int>(end / h + 0.5);
    for (int i = 1; i <= steps; ++i) {
        Rk4(body, y, h);
        if (i % 5000 != 0)
            continue;
        const double t = i * h;
        SCOPED_TRACE(t);
        const Invariants now = Measure(body, free, y);
        const Eigen::Vector3d fall =
            start.centre + centreVelocity * t + Eigen::Vector3d(0, 0, kG * t * t / 2);
        EXPECT_LT((now.centre - fall).norm(), 1e-8);
        EXPECT_LT((now.momentum - start.momentum).norm(), 1e-8 * start.momentum.norm());
        EXPECT_NEAR(now.energy, start.energy, 1e-8 * std::fabs(start.energy));
        EXPECT_GT(now.momentum.norm(), 1.0);
    }
    // The spin really wandered: the angular velocity is no longer the starting one.
    EXPECT_GT((y.segment<3>(10) - Eigen::Vector3d(2, -3, 4)).norm(), 0.1);
}

// With the centroid off the origin and no spin, the weight at the centroid moves the plate
// without turning it; a coupling of the wrong sign would set it spinning.
TEST(RigidBodiesInVacuum, OffCentrePlateFallsWithoutTurning) {
    CRigidCompositeBody body;
    body.AddBody(std::make_unique<CRigidPolyplate>(Plate({1, 3, 3, 1}, {0.5, 0.5, 2, 2}, 0.1, 7.0)),
                 MakePose(0.2, 0.0, 0.3, 0.3, 0.0, 0.0));
    State y;
    const Eigen::Quaterniond q0(Eigen::AngleAxisd(0.5, Eigen::Vector3d(0, 1, 1).normalized()));
    y << 0, 0, 0, q0.w(), q0.x(), q0.y(), q0.z(), 0, 0, 0, 0, 0, 0;
    for (int i = 0; i < 2000; ++i)
        Rk4(body, y, 1e-3);
    EXPECT_LT(y.segment<3>(10).norm(), 1e-12);
    EXPECT_NEAR(y(9), kG * 2.0, 1e-9);
    EXPECT_NEAR(y(2), kG * 2.0 * 2.0 / 2, 1e-9);
}

TEST(RigidBodies, GeometryOfMembersUnderChildNodesAtTheirPoses) {
    viewtest::HeadlessScene scene;
    CRigidCompositeBody body;
    body.AddBody(std::make_unique<CRigidCylinder>(0.1, 0.2, 1.0, 1.0, 0, "BaseWhite"),
                 MakePose(0, 0, 0.5, 0, 0, 0));
    body.AddBody(std::make_unique<CRigidPolyplate>(Plate({0, 1, 0}, {0, 0, 1}, 0.1, 1.0)),
                 MakePose(1, 0, 0, 0, 0, 3.14159265358979323846 / 2));
    Ogre::SceneNode* node = scene.Scene()->getRootSceneNode()->createChildSceneNode();
    body.AttachGeometry(node, scene.Scene());
    ASSERT_EQ(node->numChildren(), 2u);
    auto* cylinderNode = static_cast<Ogre::SceneNode*>(node->getChildren()[0]);
    auto* plateNode = static_cast<Ogre::SceneNode*>(node->getChildren()[1]);
    EXPECT_EQ(cylinderNode->getPosition(), Ogre::Vector3(0, 0, 0.5f));
    EXPECT_TRUE(plateNode->getOrientation().equals(
        Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z), Ogre::Degree(1e-3)));
    auto sections = [](Ogre::SceneNode* n) {
        return static_cast<Ogre::ManualObject*>(n->getAttachedObject(0))->getSections();
    };
    ASSERT_EQ(sections(cylinderNode).size(), 4u);
    EXPECT_EQ(sections(cylinderNode)[0]->getRenderOperation()->vertexData->vertexCount, 42u);
    EXPECT_EQ(sections(cylinderNode)[1]->getRenderOperation()->vertexData->vertexCount, 63u);
    // Two fans of centroid, three vertices and the first again; a strip per edge.
    ASSERT_EQ(sections(plateNode).size(), 5u);
    EXPECT_EQ(sections(plateNode)[0]->getRenderOperation()->vertexData->vertexCount, 5u);
    EXPECT_EQ(sections(plateNode)[4]->getRenderOperation()->vertexData->vertexCount, 4u);
}

} // namespace
