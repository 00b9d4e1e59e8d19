/*
 * Checks a closed ring of rigid segments by its layout in the state vector and by its physics.
 * RingRig lets the structure claim its states through the creator, sizes the vector to match and
 * fills it from the initial conditions. The tests then read positions, joint gaps and momentum
 * from that vector before and after Run. Closed joints and constant angular momentum serve as
 * references that need no second solver.
 */
#include "rigid_elements/Structures/RingStructure.h"

#include "RigidRig.h"
#include "TestCreator.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace ZoZiRaVizivevo;
using ZoZiRaVizivevo::Structures::RingStructure;

// A collar-like ring: N tube segments of 50 kg on a 10 m circle.
RingStructure::Parameters Ring(int n) {
    RingStructure::Parameters p;
    p.N = n;
    p.omegaC = 10.0;
    p.zetaOmegaC = 10.0;
    p.D = 10.0;
    p.EA = 1e7;
    p.K1 = p.K2 = 4e5;
    p.K3 = 2e5;
    p.m1 = p.m2 = p.m3 = 50.0;
    p.J1 = p.J2 = 60.0;
    p.J3 = 2.0;
    return p;
}

// The solver, its ring and the state vector, stepped as the collar steps them.
struct RingRig {
    RingRig(int n, int workers, int firstState = 0)
        : rig(workers), creator("collar", {}, firstState) {
        ring = new RingStructure(&rig.solver, &creator, Ring(n), "ring");
        // NaN marks the states nobody has written, so a missed initial value or a read below
        // firstState spoils the results visibly. With firstState 100 and four segments the vector
        // has 152 entries.
        rig.x.assign(size_t(firstState + 13 * n), std::nan(""));
        const double centre[3] = {0, 0, 0};
        ring->InitialConditions(rig.x.data(), centre);
    }
    // The gap between the joint points of segments i and i + 1 (mod N).
    double Gap(int i) const {
        const int n = ring->parameters.N, j = (i + 1) % n;
        // A segment's length runs along its local z axis. The end of segment i lies at +L/2 and
        // the start of the next at -L/2, and the modulo makes the last segment meet the first.
        const Eigen::Vector3d a = State(i, 0) + Turn(i) * Eigen::Vector3d(0, 0, ring->L / 2);
        const Eigen::Vector3d b = State(j, 0) + Turn(j) * Eigen::Vector3d(0, 0, -ring->L / 2);
        return (a - b).norm();
    }
    // Goes through FirstState because the rig's own accessors count from index 0.
    Eigen::Vector3d State(int segment, int offset) const {
        return rig.Vec(ring->FirstState() + 13 * segment + offset);
    }
    Eigen::Quaterniond Turn(int segment) const {
        Eigen::Quaterniond q;
        return QuaternionFromArray(q, &rig.x[size_t(ring->FirstState() + 13 * segment + 6)]);
    }
    // Angular momentum about the origin: sum of m r x v + J_world omega.
    Eigen::Vector3d Momentum() const {
        const RingStructure::Parameters& p = ring->parameters;
        Eigen::Vector3d total = Eigen::Vector3d::Zero();
        for (int i = 0; i < p.N; ++i) {
            const Eigen::Matrix3d r = Turn(i).toRotationMatrix();
            // The inertia is diagonal only in the segment's own axes. It is turned into the world
            // frame to match the angular velocity held in the state.
            const Eigen::Matrix3d j =
                r * Eigen::Vector3d(p.J1, p.J2, p.J3).asDiagonal() * r.transpose();
            // One mass is enough for the momentum because Ring sets m1, m2 and m3 equal.
            total += p.m1 * State(i, 0).cross(State(i, 3)) + j * State(i, 10);
        }
        return total;
    }
    void Run(double seconds, double h) {
        // Rounding keeps the step count right when the quotient falls just below a whole number;
        // truncation would lose a step.
        const int steps = static_cast<int>(std::lround(seconds / h));
        for (int n = 0; n < steps; ++n)
            rig.Step(n * h, h);
    }

    rigidtest::Rig rig;
    basetest::TestCreator creator;
    RingStructure* ring;
};

TEST(RingStructure, StatesAndInitialCircle) {
    // A start other than 0 reveals any index that forgets the offset.
    RingRig r(4, 0, 100);
    EXPECT_EQ(100, r.ring->FirstState());
    EXPECT_EQ(52, r.creator.states.at("ringstates").count);
    const RigidElement& segment2 = *r.ring->Segments()[2];
    // Segment 2 starts at 100 + 2 * 13 = 126, with velocity, orientation and angular velocity 3, 6
    // and 10 further on.
    EXPECT_EQ(126, segment2.p);
    EXPECT_EQ(129, segment2.u);
    EXPECT_EQ(132, segment2.o);
    EXPECT_EQ(136, segment2.w);
    EXPECT_EQ(2, segment2.solverIndex);
    EXPECT_NEAR(M_PI * 10 / 4, r.ring->L, 1e-15);

    const double* s1 = &r.rig.x[100 + 13];
    // Segment 1 of 4 sits a quarter turn round the circle of radius 5, hence (0, 5, 0).
    const double expected[13] = {0, 5, 0, 0, 0, 0, 0.5, -0.5, -0.5, 0.5, 0, 0, 0};
    for (int k = 0; k < 13; ++k)
        EXPECT_NEAR(expected[k], s1[k], 1e-15) << k;
    const Eigen::Matrix3d axes = r.Turn(1).toRotationMatrix();
    EXPECT_LT((axes.col(0) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-15);  // radially out
    EXPECT_LT((axes.col(1) - Eigen::Vector3d(0, 0, -1)).norm(), 1e-15); // up
    EXPECT_LT((axes.col(2) - Eigen::Vector3d(-1, 0, 0)).norm(), 1e-15); // along the ring
}

TEST(RingStructure, ARingAtRestClosesItsInitialMismatchAndStays) {
    const int n = 8;
    RingRig r(n, 0);
    const double gap0 = r.Gap(0);
    // With 8 segments the half length is about 1.96 m, while tangents to the circle of radius 5
    // meet at 5 tan(22.5 degrees), about 2.07 m. Each joint therefore starts about 0.2 m open.
    EXPECT_GT(gap0, 1e-3); // tangent segments of arc length do not meet exactly
    for (int i = 1; i < n; ++i)
        EXPECT_NEAR(gap0, r.Gap(i), 1e-12); // the closing joint too
    r.Run(2.0, 1e-3);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(r.Gap(i), 1e-3 * gap0);
        EXPECT_LT(r.State(i, 3).norm() + r.State(i, 10).norm(), 1e-6);
        EXPECT_NEAR(0.0, r.State(i, 0).z(), 1e-9); // stays level
        // Equal distances from the axis show that the closing joint pulls no differently from the
        // others.
        EXPECT_NEAR(r.State(0, 0).head<2>().norm(), r.State(i, 0).head<2>().norm(), 1e-9);
    }
}

TEST(RingStructure, ASpinningRingKeepsItsAngularMomentum) {
    const int n = 8;
    RingRig r(n, 0);
    const double spin = 0.5; // rad/s about the vertical
    for (int i = 0; i < n; ++i) {
        double* s = &r.rig.x[size_t(13 * i)];
        // Every segment gets the velocity of a rigid turn, omega cross r, which is 2.5 m/s at
        // radius 5. Without it the joints would have to drag the segments into motion.
        const Eigen::Vector3d v = Eigen::Vector3d(0, 0, spin).cross(r.State(i, 0));
        for (int k = 0; k < 3; ++k)
            s[3 + k] = v[k];
        s[12] = spin;
    }
    const Eigen::Vector3d start = r.Momentum();
    r.Run(4.0, 1e-3);
    const Eigen::Vector3d end = r.Momentum();
    // No outside load acts, and forces between segments cancel in the sum, so only integration and
    // joint errors can change the momentum.
    EXPECT_LT((end - start).norm(), 1e-4 * start.norm());
    // 0.5 rad/s over 4 s is 2 rad from the x axis, still below pi, so atan2 does not wrap.
    EXPECT_GT(std::atan2(r.State(0, 0).y(), r.State(0, 0).x()), 1.9); // it turned ~2 rad
}

} // namespace
