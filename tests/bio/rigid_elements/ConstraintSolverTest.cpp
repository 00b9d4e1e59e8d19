/*
 * Checks rigid element mass matrices, inertial forces, joint penalty forces, solver phases, set
 * ownership and worker start-up against closed-form or separately computed results. The solver
 * tests build a Rig, add elements, attach constraint sets to rig.solver, then call Solve or
 * Derivative for one evaluation or Step to integrate. They share one state layout of 13 doubles
 * per element: position at 0, velocity at 3, quaternion at 6 and angular velocity at 10, with
 * element i starting at 13 * i. Sets created with the solver's address are deleted along with it,
 * so the tests keep plain pointers to them.
 */
#include "CExceptions.h"
#include "RigidRig.h"
#include "ThreadCount.h"
#include "rigid_elements/JointConstraint.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace ZoZiRaVizivevo;
using rigidtest::Loads;
using rigidtest::Rig;
using rigidtest::SolverWorkersVariable;

// hardware_concurrency may return 0 when the count is unknown, so tests that need real workers
// wrap this in std::max(2, ...).
int HardwareThreads() {
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The axis may have any length except zero, since it is normalised here; the angle is in radians.
Eigen::Quaterniond Turn(double angle, const Eigen::Vector3d& axis) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

// Fills a state block of one element and updates it.
StandardRigidElement Updated(const double body[6], const Eigen::Quaterniond& q,
                             const Eigen::Vector3d& v, const Eigen::Vector3d& w) {
    // Slots 6 to 9 are placeholders that QuaternionToArray overwrites before Update reads the
    // block. The offsets 0, 6, 3 and 10 given to the element name the starts of position,
    // quaternion, velocity and angular velocity in this array.
    double s[13] = {1, 2, 3, v.x(), v.y(), v.z(), 0, 0, 0, 0, w.x(), w.y(), w.z()};
    QuaternionToArray(q, s + 6);
    StandardRigidElement e(body, 0, 6, 3, 10);
    e.Update(0.0, s);
    return e;
}

// An element holds NaN until its first Update, so use of a state that was not filled in shows up
// in the results. The turn of 90 degrees about z carries the body's x axis onto the world's y
// axis, which swaps the first two masses (2, 3 to 3, 2) and the first two inertias (7, 11 to 11,
// 7).
TEST(RigidElement, MassMatrixAndInertialForceCases) {
    const double body[6] = {2, 3, 5, 7, 11, 13};
    StandardRigidElement fresh(body, 0, 6, 3, 10);
    EXPECT_TRUE(std::isnan(fresh.x.x()) && std::isnan(fresh.q.w()) && std::isnan(fresh.omega.z()));

    struct Case {
        const char* name;
        Eigen::Quaterniond q;
        double diagonal[6];
    };
    const Case cases[] = {
        {"identity", Eigen::Quaterniond::Identity(), {2, 3, 5, 7, 11, 13}},
        {"90 degrees about z",
         Eigen::Quaterniond(std::sqrt(0.5), 0, 0, std::sqrt(0.5)),
         {3, 2, 5, 11, 7, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StandardRigidElement e =
            Updated(body, c.q, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
        Matrix6 expected = Matrix6::Zero();
        for (int k = 0; k < 6; ++k)
            expected(k, k) = c.diagonal[k];
        EXPECT_LT((e.MassMatrix() - expected).norm(), 1e-14);
        EXPECT_EQ(0.0, e.InertialForce().norm()); // no angular velocity
        EXPECT_EQ(Eigen::Vector3d(1, 2, 3), e.x);
    }
    // Three equal masses make the translational block the same in every orientation, so it has no
    // rate and gives no force. The inertias 1, 2, 3 differ, so a gyroscopic torque must remain.
    const double equal[6] = {4, 4, 4, 1, 2, 3};
    const StandardRigidElement round = Updated(
        equal, Turn(0.7, {1, 2, 3}), Eigen::Vector3d(1, -2, 0.5), Eigen::Vector3d(0.3, 0.2, -0.4));
    EXPECT_LT(round.InertialForce().head<3>().norm(), 1e-14);
    EXPECT_GT(round.InertialForce().tail<3>().norm(), 1e-3);

    // The constructor rejects a zero inertia and a negative mass alike. The temporary array lives
    // until the end of the full expression, so its data pointer is valid during the call.
    EXPECT_THROW(StandardRigidElement(std::array<double, 6>{1, 1, 1, 1, 0, 1}.data(), 0, 6, 3, 10),
                 CExceptions);
    EXPECT_THROW(StandardRigidElement(std::array<double, 6>{-1, 1, 1, 1, 1, 1}.data(), 0, 6, 3, 10),
                 CExceptions);
}

// The inertial force is minus the rate of the rotating mass matrices times the velocities;
// that rate is found here by turning the element a little both ways.
TEST(RigidElement, InertialForceIsTheRateOfTheRotatingMassMatrix) {
    const double body[6] = {2, 3, 5, 7, 11, 13};
    const Eigen::Quaterniond q = Turn(1.1, {0.2, -1, 0.5});
    const Eigen::Vector3d v(0.4, -1.3, 2.0), w(0.7, 0.3, -0.9);
    // A central difference has an error of order h squared, about 1e-10 here, while rounding grows
    // as h shrinks; both stay well below the relative tolerance of 1e-7.
    const double h = 1e-5;
    // The small turn multiplies q from the left because w is given in world axes; on the right it
    // would turn about body axes and yield another rate.
    auto massAt = [&](double dt) {
        const Eigen::Quaterniond turned = Turn(w.norm() * dt, w) * q; // world-frame spin
        return Updated(body, turned, v, w).MassMatrix();
    };
    const Matrix6 rate = (massAt(h) - massAt(-h)) / (2 * h);
    Vector6 velocities;
    velocities << v, w;
    const Vector6 expected = -rate * velocities;
    const Vector6 force = Updated(body, q, v, w).InertialForce();
    EXPECT_LT((force - expected).norm(), 1e-7 * expected.norm());
}

// The force of 6 acts along one body axis, so that axis mass alone sets the acceleration: 6/2 = 3,
// 6/3 = 2 and 6/5 = 1.2. Any coupling to the other two masses would tilt the acceleration away
// from the load.
TEST(ConstraintSolver, AFreeElementAcceleratesAtForceOverAxisMass) {
    const double body[6] = {2, 3, 5, 7, 11, 13};
    const Eigen::Quaterniond q = Turn(0.8, {1, 1, 0});
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        Rig rig(0);
        rig.AddElement(body, Eigen::Vector3d(1, 2, 3), q);
        auto* loads = new Loads(&rig.solver);
        const Eigen::Vector3d direction = q.toRotationMatrix().col(axis);
        Vector6 load;
        load << 6.0 * direction, Eigen::Vector3d::Zero();
        // An entry pairs an element index with a six-vector, force first and torque last.
        loads->loads = {{0, load}};
        std::vector<double> d(13);
        rig.Derivative(0.0, rig.x.data(), d.data());
        const Eigen::Vector3d a(d[3], d[4], d[5]);
        EXPECT_LT((a - 6.0 / body[axis] * direction).norm(), 1e-12);
        EXPECT_EQ(0.0, Eigen::Vector3d(d[10], d[11], d[12]).norm());
        // 100 steps of 0.01 give t = 1, so the displacement is half the acceleration, 3 / mass:
        // 1.5 along the first axis.
        for (int t = 0; t < 100; ++t)
            rig.Step(0.01 * t, 0.01);
        // One second: half a t^2, no turning.
        EXPECT_LT(
            (rig.Position(0) - Eigen::Vector3d(1, 2, 3) - 3.0 / body[axis] * direction).norm(),
            1e-9);
        EXPECT_LT(rig.Orientation(0).angularDistance(q), 1e-12);
    }
}

// Without torque the angular momentum and kinetic energy are constants of the motion, so their
// drift measures the error of the inertial torque and the integration together. The unequal
// inertias 1, 2, 3 and the oblique spin make that torque matter.
TEST(ConstraintSolver, ATorqueFreeSpinKeepsMomentumEnergyAndUnitQuaternion) {
    const double body[6] = {1, 1, 1, 1, 2, 3};
    Rig rig(0, 1.0);
    const Eigen::Quaterniond q0 = Turn(0.4, {0.3, 1, -0.2});
    rig.AddElement(body, Eigen::Vector3d::Zero(), q0, Eigen::Vector3d::Zero(),
                   Eigen::Vector3d(1.5, -2.0, 2.5)); // not along a principal axis
    // The inertia is rebuilt from the current orientation as R diag(1, 2, 3) R^T, because momentum
    // is constant in world axes and not in the turning body axes.
    auto momentum = [&] {
        const Eigen::Matrix3d r = rig.Orientation(0).toRotationMatrix();
        const Eigen::Matrix3d j = r * Eigen::Vector3d(1, 2, 3).asDiagonal() * r.transpose();
        const Eigen::Vector3d w = rig.AngularVelocity(0);
        return std::make_pair(Eigen::Vector3d(j * w), 0.5 * w.dot(j * w));
    };
    const auto start = momentum();
    double maxNormError = 0.0;
    const double h = 0.002;
    for (int n = 0; n < 10000; ++n) { // about 12 turns
        rig.Step(n * h, h);
        // The largest deviation of the whole run is kept, since a norm that strays and comes back
        // would pass a check at the end.
        maxNormError = std::max(maxNormError, std::abs(rig.Orientation(0).norm() - 1.0));
    }
    const auto end = momentum();
    EXPECT_LT((end.first - start.first).norm(), 1e-6 * start.first.norm());
    EXPECT_NEAR(start.second, end.second, 1e-6 * start.second);
    EXPECT_LT(maxNormError, 1e-8);
    // The axis wandered in the body: the test is not a trivial steady spin.
    EXPECT_GT((rig.AngularVelocity(0) - Eigen::Vector3d(1.5, -2.0, 2.5)).norm(), 0.1);
}

// The expected rate is half of w times q plus (1 - |q|) q. At norm 1 the second term vanishes and
// the plain kinematic rate is left; at 1.01 it is -0.01 q, which shrinks the quaternion back
// towards unit length.
TEST(ConstraintSolver, TheWritePhasePullsTheQuaternionNormToOne) {
    const double body[6] = {1, 1, 1, 1, 1, 1};
    const Eigen::Vector3d w(0.3, -0.2, 0.5);
    for (double norm : {1.0, 1.01}) {
        SCOPED_TRACE(norm);
        Rig rig(0, 1.0);
        Eigen::Quaterniond q = Turn(0.9, {1, 0, 1});
        rig.AddElement(body, Eigen::Vector3d::Zero(), q, Eigen::Vector3d::Zero(), w);
        // Scales the stored state directly after AddElement, so that the solver sees a quaternion
        // that is off unit length.
        for (int k = 6; k < 10; ++k)
            rig.x[size_t(k)] *= norm;
        std::vector<double> d(13);
        rig.Derivative(0.0, rig.x.data(), d.data());
        Eigen::Quaterniond scaled;
        QuaternionFromArray(scaled, &rig.x[6]);
        // The angular velocity enters as a quaternion with w = 0, multiplied from the left because
        // it is in world axes. The product uses the scaled quaternion, as the rate must belong to
        // the state that is stored.
        const Eigen::Quaterniond spin = Eigen::Quaterniond(0, w.x(), w.y(), w.z()) * scaled;
        double expected[4];
        QuaternionToArray(spin, expected);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(0.5 * expected[k] + (1.0 - norm) * rig.x[size_t(6 + k)], d[size_t(6 + k)],
                        1e-15);
    }
}

// A's point lies at x = 1.1 and B's at 2 - 1 = 1, so the gap e is (0.1, 0, 0) and the force w S e
// is 1 * 4 * 0.1 = 0.4. The lever arm of 0.5 in z turns it into a torque of 0.2 about y. With R =
// 0 there is no damping part to separate out.
TEST(JointConstraint, BallJointOffsetGivesThePenaltyForces) {
    const double body[6] = {1, 1, 1, 1, 1, 1};
    Rig rig(0);
    rig.AddElement(body, Eigen::Vector3d(0, 0, 0), Eigen::Quaterniond::Identity());
    rig.AddElement(body, Eigen::Vector3d(2, 0, 0), Eigen::Quaterniond::Identity());
    auto* joints = new JointConstraint(&rig.solver);
    JointConstraint::BallJoint ball;
    ball.A = 0;
    ball.B = 1;
    ball.rA = Eigen::Vector3d(1.1, 0, 0.5); // 0.1 m further along x than B's point
    ball.rB = Eigen::Vector3d(-1, 0, 0.5);
    ball.S = 4;
    ball.R = 0;
    ball.w = 1;
    joints->ballJoints.push_back(ball);
    rig.solver.Solve(0.0, rig.x.data());
    const Eigen::VectorXd& f = rig.solver.Forces();
    Vector6 fa, fb;
    fa << -0.4, 0, 0, 0, -0.2, 0; // torque -s_A x e
    fb << 0.4, 0, 0, 0, 0.2, 0;   // torque s_B x e
    EXPECT_LT((f.head<6>() - fa).norm(), 1e-14);
    EXPECT_LT((f.tail<6>() - fb).norm(), 1e-14);

    // Coincident points at rest: blocks but no forces.
    joints->ballJoints[0].rA = Eigen::Vector3d(1, 0, 0.5);
    rig.solver.ComputeInertia(0.0, rig.x.data()); // forces of the last solve are kept until then
    rig.solver.Solve(0.0, rig.x.data());
    EXPECT_EQ(0.0, rig.solver.Forces().norm());
}

// Going once round a ring flips the sign of the quaternion: the closing joint's reference
// (0, 0, 0, -1) gives the same restoring torque for -q_B as (0, 0, 0, 1) gives for q_B.
TEST(JointConstraint, FixedJointReferenceSignMatchesTheQuaternionSign) {
    // The first case fills in the torque that the later ones are compared with, so it has to stay
    // first. Negating all four components keeps the same rotation, which is why a correct pairing
    // of signs must give the same torque.
    const double body[6] = {1, 1, 1, 1, 1, 1};
    const Eigen::Quaterniond qa = Turn(0.5, {0, 1, 1});
    const Eigen::Quaterniond qb = qa * Turn(0.1, {1, 0, 0}); // B turned about A's x axis
    struct Case {
        const char* name;
        double sign;   // of q_B
        double refW;   // w of q_ref
        bool matching; // gives the physical restoring torque
    };
    const Case cases[] = {{"q_B, reference +1", 1, 1, true},
                          {"-q_B, reference -1", -1, -1, true},
                          {"-q_B, reference +1", -1, 1, false}};
    Eigen::Vector3d physical = Eigen::Vector3d::Zero();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(0);
        rig.AddElement(body, Eigen::Vector3d::Zero(), qa);
        Eigen::Quaterniond b = qb;
        b.coeffs() *= c.sign;
        rig.AddElement(body, Eigen::Vector3d::Zero(), b);
        auto* joints = new JointConstraint(&rig.solver);
        JointConstraint::FixedJoint j;
        j.A = 0;
        j.B = 1;
        j.S = 1;
        j.w = 1;
        // Stored as x, y, z, w, so the scalar part comes last.
        j.qRef = Eigen::Vector4d(0, 0, 0, c.refW);
        j.K = FillQuaternion(10.0);
        j.W = FillQuaternion(1.0);
        joints->fixedJoints.push_back(j);
        rig.solver.Solve(0.0, rig.x.data());
        const Eigen::Vector3d tau = joints->fixedJoints[0].output.tail<3>();
        if (c.sign > 0) {
            physical = tau;
            // B is turned positively about A's x axis; the torque on B (+tau) turns it back.
            EXPECT_LT(tau.dot(qa * Eigen::Vector3d::UnitX()), 0.0);
            EXPECT_LT(tau.cross(qa * Eigen::Vector3d::UnitX()).norm(), 1e-12);
        } else if (c.matching) {
            EXPECT_LT((tau - physical).norm(), 1e-14);
        } else {
            // With the signs unpaired the torque must differ clearly, by over half its size; this
            // shows that the reference sign really matters and that the case above is no accident.
            EXPECT_GT((tau - physical).norm(), 0.5 * physical.norm());
        }
    }
}

// Two elements held by a stiff fixed joint and pulled apart: the gap between the joint
// points follows x'' + b R x' + b S x = -2F/(m + 2w), b = 2w/(m + 2w).
TEST(JointConstraint, FixedJointGapDecaysAtTheRateOfItsGains) {
    // With these values b is 2000/2002, about 0.999, and the root below is real: a0 is about 99.9
    // against a1 * a1 / 4 of about 4. A much larger R would make the motion overdamped and the
    // cosine form invalid.
    const double m = 2.0, w = 1e3, S = 100.0, R = 4.0, F = 10.0, gap0 = 0.01;
    const double body[6] = {m, m, m, 1, 1, 1};
    Rig rig(0);
    // Shifting A by gap0 puts its joint point 0.01 beyond B's, both elements being at rest.
    rig.AddElement(body, Eigen::Vector3d(-0.5 + gap0, 0, 0), Eigen::Quaterniond::Identity());
    rig.AddElement(body, Eigen::Vector3d(0.5, 0, 0), Eigen::Quaterniond::Identity());
    auto* joints = new JointConstraint(&rig.solver);
    JointConstraint::FixedJoint j;
    j.A = 0;
    j.B = 1;
    j.rA = Eigen::Vector3d(0.5, 0, 0);
    j.rB = Eigen::Vector3d(-0.5, 0, 0);
    j.S = S;
    j.R = R;
    j.w = w;
    j.K = FillQuaternion(S);
    j.D = FillQuaternion(R);
    j.W = FillQuaternion(w);
    joints->fixedJoints.push_back(j);
    auto* loads = new Loads(&rig.solver);
    Vector6 pull = Vector6::Zero();
    // The loads are equal and opposite along x, through both centres and joint points, so they
    // cause neither a net push nor a torque. This is what the closing checks on the centre of mass
    // and the spin rest on.
    pull[0] = -F;
    loads->loads = {{0, pull}, {1, -pull}};

    const double b = 2 * w / (m + 2 * w);
    const double a1 = b * R, a0 = b * S, c = -2 * F / (m + 2 * w);
    // The steady gap c / a0 reduces to -F / (w S) = -10 / 100000 = -1e-4: the pull leaves the
    // points slightly apart in the direction opposite to the starting overlap.
    const double xp = c / a0, wd = std::sqrt(a0 - a1 * a1 / 4);
    // c1 makes the gap start at gap0, and c2 makes its rate start at zero, matching elements
    // released at rest.
    const double c1 = gap0 - xp, c2 = a1 / 2 * c1 / wd;
    const double h = 1e-3;
    for (int n = 1; n <= 2000; ++n) {
        rig.Step((n - 1) * h, h);
        const double t = n * h;
        const double expected =
            xp + std::exp(-a1 * t / 2) * (c1 * std::cos(wd * t) + c2 * std::sin(wd * t));
        const double gap = rig.Position(0).x() + 0.5 - (rig.Position(1).x() - 0.5);
        // The whole curve is compared, at each of the 2000 steps up to t = 2, so a wrong
        // stiffness, damping or load shows even where the final value agrees. The assertion is
        // fatal to avoid a long series of failures.
        ASSERT_NEAR(expected, gap, 1e-4 * gap0) << "t = " << t;
    }
    // Held together: the centre of mass stays, nothing turns.
    EXPECT_NEAR(gap0 / 2, 0.5 * (rig.Position(0).x() + rig.Position(1).x()), 1e-12);
    EXPECT_LT(rig.AngularVelocity(0).norm() + rig.AngularVelocity(1).norm(), 1e-12);
}

// A body hung from a fixed point by a stiff point target swings as a compound pendulum.
TEST(JointConstraint, PointTargetPendulumSwingsWithTheCompoundPeriod) {
    const double m = 10.0, J = 1.0, d = 1.0, g = 9.81, amplitude = 0.05;
    const double body[6] = {m, m, m, J, J, J};
    Rig rig(0);
    const double pivot[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    const Eigen::Quaterniond tilt = Turn(amplitude, Eigen::Vector3d::UnitY());
    // The centre starts at the tilted offset d from the pivot, so the point at rA falls exactly on
    // the target and the motion begins without a gap. The starting x is sin(0.05), positive, with
    // no velocity.
    rig.AddElement(body, tilt * Eigen::Vector3d(0, 0, d), tilt);
    auto* joints = new JointConstraint(&rig.solver);
    JointConstraint::PointTarget target;
    target.A = 0;
    target.rA = Eigen::Vector3d(0, 0, -d); // the pivot point, d above the centre
    target.S = 1e4;
    target.R = 200;
    target.w = 1e3 * m;
    target.targetPosition = pivot;
    target.targetVelocity = still;
    joints->pointTargets.push_back(target);
    auto* gravity = new Loads(&rig.solver);
    Vector6 weight = Vector6::Zero();
    weight[2] = m * g; // z down
    gravity->loads = {{0, weight}};

    // Inertia about the pivot is J + m d d = 11, which gives 2 pi sqrt(11 / 98.1), about 2.10 s. A
    // point mass would give about 2.01 s, over 4 % less, so the 2 % tolerance still tells the two
    // apart.
    const double expected = 2 * M_PI * std::sqrt((J + m * d * d) / (m * g * d));
    const double h = 1e-3;
    std::vector<double> crossings; // x of the centre changes sign, interpolated
    double previous = rig.Position(0).x(), maxGap = 0.0;
    for (int n = 1; n * h < 3.2 * expected; ++n) {
        rig.Step((n - 1) * h, h);
        const double xNow = rig.Position(0).x();
        // Linear interpolation places the crossing inside the step: x going from 0.002 to -0.001
        // crosses after two thirds of h. The two values have different signs or one is zero, so
        // the divisor is not zero.
        if ((previous > 0) != (xNow > 0))
            crossings.push_back((n - 1) * h + h * previous / (previous - xNow));
        previous = xNow;
        const Eigen::Vector3d point =
            rig.Position(0) + rig.Orientation(0) * Eigen::Vector3d(0, 0, -d);
        maxGap = std::max(maxGap, point.norm());
    }
    // Released at full swing, x crosses zero at 0.25, 0.75, 1.25, 1.75 and 2.25 periods, all
    // within the 3.2 periods simulated. The fifth crossing is two periods after the first, hence
    // the division by 2; the assertion protects the index 4.
    ASSERT_GE(crossings.size(), 5u);
    const double period = (crossings[4] - crossings[0]) / 2;
    EXPECT_NEAR(expected, period, 0.02 * expected);
    EXPECT_LT(maxGap, 1e-3);
    EXPECT_EQ(target.w, joints->pointTargets[0].outputRows[0]); // w G_A, row 0, column 0
}

// Each build makes the same chain of six elements and five fixed joints, with staggered positions,
// turns and velocities so that the joints carry load. The first part asks for exact equality
// between the two call orders; the second allows rounding differences between serial and pooled
// runs.
TEST(ConstraintSolver, ResultsDoNotDependOnTheInertiaCallOrTheWorkers) {
    auto build = [](Rig& rig) {
        const double body[6] = {2, 3, 4, 1, 2, 3};
        for (int i = 0; i < 6; ++i)
            rig.AddElement(body, Eigen::Vector3d(1.0 * i, 0.1 * i, 0), Turn(0.1 * i, {0, 0, 1}),
                           Eigen::Vector3d(0.1, 0, -0.2 * i), Eigen::Vector3d(0, 0.05 * i, 0.1));
        auto* joints = new JointConstraint(&rig.solver);
        for (int i = 0; i + 1 < 6; ++i) {
            JointConstraint::FixedJoint j;
            j.A = i;
            j.B = i + 1;
            j.rA = Eigen::Vector3d(0.5, 0, 0);
            j.rB = Eigen::Vector3d(-0.5, 0, 0);
            j.S = 50;
            j.R = 10;
            j.w = 100;
            j.K = FillQuaternion(50);
            j.D = FillQuaternion(10);
            j.W = FillQuaternion(100);
            joints->fixedJoints.push_back(j);
        }
        auto* loads = new Loads(&rig.solver);
        Vector6 f;
        f << 0, 0, 20, 1, 0, 0;
        loads->loads = {{0, f}, {5, -f}};
    };
    // Solve alone runs the inertia phase itself.
    {
        Rig with(0), without(0);
        build(with);
        build(without);
        std::vector<double> a(with.x.size()), b(with.x.size());
        with.solver.ComputeInertia(0.0, with.x.data()); // twice in a row recomputes alike
        with.solver.ComputeInertia(0.0, with.x.data());
        with.solver.Solve(0.0, with.x.data());
        with.solver.WriteDerivatives(with.x.data(), a.data());
        without.solver.Solve(0.0, without.x.data());
        without.solver.WriteDerivatives(without.x.data(), b.data());
        EXPECT_EQ(a, b);
    }
    // Given workers, and the default ones started at the first evaluation of a structure
    // that counts as large.
    SolverWorkersVariable unset(nullptr);
    // The first rig has no workers, the second an explicit count of at least two, and the third
    // takes -1, no count given, with a size limit of 6 that its six elements just reach.
    Rig serial(0), pooled(std::max(2, HardwareThreads())), started(-1, 1.0, 6);
    build(serial);
    build(pooled);
    build(started);
    for (int n = 0; n < 20; ++n) {
        serial.Step(0.005 * n, 0.005);
        pooled.Step(0.005 * n, 0.005);
        started.Step(0.005 * n, 0.005);
    }
    EXPECT_EQ(HardwareThreads(), started.solver.Pool().Size());
    for (size_t i = 0; i < serial.x.size(); ++i) {
        // The tolerance is absolute near zero and relative for large values.
        EXPECT_NEAR(serial.x[i], pooled.x[i], 1e-9 * (1.0 + std::abs(serial.x[i]))) << i;
        EXPECT_NEAR(serial.x[i], started.x[i], 1e-9 * (1.0 + std::abs(serial.x[i]))) << i;
    }
}

// The first evaluation has already set the solver up for one element, so the second must extend
// that set-up. The loads give 4 / 2 = 2 for the first element and 8 / 2 = 4 for the added one.
TEST(ConstraintSolver, ElementsAddedAfterAStepAreSolvedToo) {
    const double body[6] = {2, 2, 2, 1, 1, 1};
    Rig rig(std::max(2, HardwareThreads()));
    rig.AddElement(body, Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity());
    auto* loads = new Loads(&rig.solver);
    Vector6 f = Vector6::Zero();
    f[1] = 4.0;
    loads->loads = {{0, f}};
    std::vector<double> d(13);
    rig.Derivative(0.0, rig.x.data(), d.data());
    EXPECT_DOUBLE_EQ(2.0, d[4]);
    rig.AddElement(body, Eigen::Vector3d(5, 0, 0), Eigen::Quaterniond::Identity());
    loads->loads.push_back({1, 2.0 * f});
    // Filled with -1 so that an entry the solver fails to write cannot pass for a computed zero.
    d.assign(26, -1.0);
    // The state pointer is fetched again, since AddElement lengthens rig.x and may move its
    // storage.
    rig.Derivative(0.0, rig.x.data(), d.data());
    EXPECT_DOUBLE_EQ(2.0, d[4]);
    EXPECT_DOUBLE_EQ(4.0, d[13 + 4]);
    EXPECT_DOUBLE_EQ(0.0, d[13 + 3]);
}

// A set built with a solver is evaluated once per Solve and deleted once, when the Rig goes out of
// scope. A set built with nullptr stays with its owner and is not evaluated.
TEST(ConstraintSolver, SetOwnership) {
    struct Counting : ConstraintSet {
        Counting(ConstraintSolver* s, int* evaluations, int* deletions)
            : ConstraintSet(s), evaluated(evaluations), deleted(deletions) {}
        ~Counting() override { ++*deleted; }
        void Evaluate(double, const double*) override { ++*evaluated; }
        int* evaluated;
        int* deleted;
    };
    // Registers, then fails: the solver forgets it instead of deleting it again.
    struct Failing : ConstraintSet {
        explicit Failing(ConstraintSolver* s) : ConstraintSet(s) {
            throw CExceptions("construction failed");
        }
        void Evaluate(double, const double*) override {}
    };
    int ownedRuns = 0, ownedDeletes = 0, freeRuns = 0, freeDeletes = 0;
    const double body[6] = {1, 1, 1, 1, 1, 1};
    // Declared after the counters, so it is destroyed before them and its destructor can still
    // increment freeDeletes. That happens after the final checks, which therefore expect 0.
    auto unattached = std::make_unique<Counting>(nullptr, &freeRuns, &freeDeletes);
    {
        Rig rig(0);
        rig.AddElement(body, Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity());
        new Counting(&rig.solver, &ownedRuns, &ownedDeletes);
        // The base constructor has registered the set by the time the body throws. A pointer left
        // in the solver would then refer to a dead object, and the Solve calls below would use it.
        EXPECT_THROW(new Failing(&rig.solver), CExceptions);
        rig.solver.Solve(0.0, rig.x.data());
        rig.solver.Solve(0.0, rig.x.data());
        EXPECT_EQ(2, ownedRuns);
    }
    EXPECT_EQ(1, ownedDeletes);
    EXPECT_EQ(0, freeRuns);
    EXPECT_EQ(0, freeDeletes);
}

// An unset variable gives the hardware count and a number gives that many workers, 0 included.
// Text that is not wholly a non-negative integer throws, and the message must quote the value:
// "4x" is refused although it starts with a digit.
TEST(ConstraintSolver, WorkerCountFromTheEnvironment) {
    SolverWorkersVariable variable(nullptr);
    EXPECT_EQ(HardwareThreads(), ConstraintSolver::DefaultWorkerCount());
    SolverWorkersVariable::Set("3");
    EXPECT_EQ(3, ConstraintSolver::DefaultWorkerCount());
    EXPECT_EQ(3, ConstraintSolver(1.0).Pool().Size());
    EXPECT_EQ(1, ConstraintSolver(1.0, 1).Pool().Size()); // an explicit count wins
    SolverWorkersVariable::Set("0");
    EXPECT_EQ(0, ConstraintSolver(1.0).Pool().Size());
    for (const char* bad : {"many", "-2", "4x"}) {
        SolverWorkersVariable::Set(bad);
        try {
            ConstraintSolver::DefaultWorkerCount();
            ADD_FAILURE() << bad;
        } catch (const CExceptions& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(bad)) << e.what();
        }
    }
}

// Without a count the pool starts only once the structure is large enough for its workers
// to pay off; a count given in the constructor or the environment is started at once.
TEST(ConstraintSolver, DefaultWorkersStartOnlyForLargeStructures) {
    SolverWorkersVariable unset(nullptr);
    const int hardware = HardwareThreads();
    // The baseline must be read before any Rig exists, because the later checks count worker
    // threads as a surplus over it.
    const int threads = SettledThreadCount();
    const double body[6] = {2, 2, 2, 1, 1, 1};
    Vector6 push = Vector6::Zero();
    push[0] = 3.0;
    auto addElements = [&body](Rig& rig, int count) {
        for (int i = 0; i < count; ++i) {
            // The number of elements already present sets the position, so a second call continues
            // the row: after three elements the next one goes to x = 6.
            const double x = 2.0 * static_cast<double>(rig.x.size() / 13);
            rig.AddElement(body, Eigen::Vector3d(x, 0, 0), Eigen::Quaterniond::Identity());
        }
    };
    {
        Rig collar(-1);
        addElements(collar, 16);
        (new Loads(&collar.solver))->loads = {{3, push}};
        std::vector<double> d(collar.x.size());
        for (int n = 0; n < 3; ++n)
            collar.Derivative(0.0, collar.x.data(), d.data());
        // Three evaluations of 16 elements must start no thread, yet the solution is still right:
        // 3 / 2 = 1.5 in x for element 3, stored at 13 * 3 + 3 = 42.
        EXPECT_EQ(threads, ThreadCountReaching(threads));
        EXPECT_EQ(0, collar.solver.Pool().Size());
        EXPECT_DOUBLE_EQ(1.5, d[13 * 3 + 3]);
    }
    {
        // The size limit is 4, so three elements stay without workers.
        Rig rig(-1, 1.0, 4);
        addElements(rig, 3);
        auto* loads = new Loads(&rig.solver);
        loads->loads = {{0, push}};
        std::vector<double> d(rig.x.size());
        rig.Derivative(0.0, rig.x.data(), d.data());
        EXPECT_EQ(threads, ThreadCountReaching(threads));
        // The fourth element reaches the size: the next evaluation starts the workers and
        // solves on them.
        addElements(rig, 1);
        loads->loads.push_back({3, -2.0 * push});
        d.assign(rig.x.size(), -1.0);
        rig.Derivative(0.0, rig.x.data(), d.data());
        EXPECT_EQ(threads + hardware, ThreadCountReaching(threads + hardware));
        EXPECT_EQ(hardware, rig.solver.Pool().Size());
        EXPECT_DOUBLE_EQ(1.5, d[3]);
        EXPECT_DOUBLE_EQ(0.0, d[13 + 3]);
        EXPECT_DOUBLE_EQ(-3.0, d[13 * 3 + 3]);
    }
    // The Rig has left its scope, so its workers must have ended and the count must be back at the
    // baseline.
    EXPECT_EQ(threads, ThreadCountReaching(threads));

    // Structures of one element count as large here: only a default count would wait.
    const struct {
        const char* variable;
        int workers;
        int expected;
    } kGiven[] = {{nullptr, 0, 0}, {nullptr, 3, 3}, {"2", -1, 2}, {"2", 1, 1}, {"0", -1, 0}};
    for (const auto& c : kGiven) {
        SCOPED_TRACE(std::string(c.variable != nullptr ? c.variable : "unset") + ", " +
                     std::to_string(c.workers));
        // Set before the Rig is built, because the count is taken during construction: the check
        // right after it expects the threads before any element exists.
        SolverWorkersVariable variable(c.variable);
        Rig rig(c.workers, 1.0, 1);
        EXPECT_EQ(threads + c.expected, ThreadCountReaching(threads + c.expected));
        addElements(rig, 1);
        std::vector<double> d(13);
        rig.Derivative(0.0, rig.x.data(), d.data());
        // The first evaluation reaches the size limit of 1 and must not start further workers on
        // top of the given ones.
        EXPECT_EQ(threads + c.expected, ThreadCountReaching(threads + c.expected));
        EXPECT_EQ(c.expected, rig.solver.Pool().Size());
    }
}

} // namespace
