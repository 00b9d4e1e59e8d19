/*
 * Models a closed ring as straight rigid segments tied end to end by fixed joints, and draws it as
 * a striped tube. Build derives the joint weights, registers the state block and hands the
 * segments to the solver, keeping plain pointers to them. InitialConditions then writes the
 * starting circle at those state indices, and Evaluate passes each joint on to the base class. For
 * drawing, RenderInit allocates the tube's sections once and RenderUpdate rewrites them from the
 * segments' current poses.
 */
#include "rigid_elements/Structures/RingStructure.h"

#include "FiniteDrawGuard.h"
#include "ISimObjectCreator.h"
#include "PhysicalConstants.h"
#include "rigid_elements/ConstraintSolver.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <cmath>

namespace ZoZiRaVizivevo {
namespace Structures {

// Build is virtual, but a call from this constructor reaches this class's version even when a
// derived class overrides it.
RingStructure::RingStructure(ConstraintSolver* owner, ISimObjectCreator* creator,
                             const Parameters& ring, const std::string& name)
    : JointConstraint(owner) {
    Build(owner, creator, ring, name);
}

void RingStructure::Build(ConstraintSolver* owner, ISimObjectCreator* creator,
                          const Parameters& ring, const std::string& name) {
    parameters = ring;
    L = kPi * ring.D / ring.N;
    // The weights are scaled so that weight times omegaC^2 gives stiffness per length. With EA =
    // 1e6, omegaC = 10 and L = 2, scale is 200 and wa is 5000, and 5000 * 100 equals EA / L = 5e5.
    // N, D and omegaC must be non-zero.
    const double scale = ring.omegaC * ring.omegaC * L;
    wa = ring.EA / scale;
    w1 = ring.K1 / scale;
    w2 = ring.K2 / scale;
    w3 = ring.K3 / scale;
    firstState = creator->RegisterState(name + "states", 13 * ring.N, nullptr);
    const double body[6] = {ring.m1, ring.m2, ring.m3, ring.J1, ring.J2, ring.J3};
    segments.clear();
    for (int i = 0; i < ring.N; ++i) {
        const int b = firstState + 13 * i;
        // The offsets are position, quaternion, velocity and angular velocity, in that argument
        // order. InitialConditions writes the same layout, so the two must change together.
        auto segment = std::make_unique<StandardRigidElement>(body, b, b + 6, b + 3, b + 10);
        // The pointer is taken before the move, which leaves segment empty. It stays usable only
        // as long as the solver keeps the element.
        segments.push_back(segment.get());
        owner->AddElement(std::move(segment));
    }
}

void RingStructure::InitialConditions(double* values, const double* centre) const {
    const double c45 = std::cos(kPi / 4), s45 = std::sin(kPi / 4);
    for (int i = 0; i < parameters.N; ++i) {
        // Segments lie tangentially with their centres on the circle. Their half length pi D /
        // (2N) is slightly less than the D / 2 * tan(pi / N) needed to meet, so neighbouring joint
        // points start a little apart.
        const double theta = 2.0 * kPi * i / parameters.N;
        double* s = values + firstState + 13 * i;
        s[0] = centre[0] + 0.5 * parameters.D * std::cos(theta);
        s[1] = centre[1] + 0.5 * parameters.D * std::sin(theta);
        s[2] = centre[2];
        s[3] = s[4] = s[5] = 0.0;
        // A rotation by theta about z after one by -pi/2 about x.
        s[6] = c45 * std::cos(theta / 2);
        // At theta = pi / 2 the quaternion is (0.5, -0.5, -0.5, 0.5). The half angle is never
        // wrapped, so signs run on smoothly from segment to segment and flip only between the last
        // and the first, as Joint expects.
        s[7] = -s45 * std::cos(theta / 2);
        s[8] = -s45 * std::sin(theta / 2);
        s[9] = c45 * std::sin(theta / 2);
        s[10] = s[11] = s[12] = 0.0;
    }
}

RingStructure::FixedJoint RingStructure::Joint(int first, int second, bool closing) const {
    FixedJoint j;
    j.A = segments[static_cast<size_t>(first)]->solverIndex;
    j.B = segments[static_cast<size_t>(second)]->solverIndex;
    j.rA = Eigen::Vector3d(0, 0, L / 2);
    j.rB = Eigen::Vector3d(0, 0, -L / 2);
    const double wc = parameters.omegaC;
    j.S = wc * wc;
    j.R = 2.0 * parameters.zetaOmegaC;
    j.w = wa;
    // Going once round the ring turns the orientation by 2 pi, which flips the sign of the
    // last segment's quaternion relative to the first one's.
    j.qRef = closing ? Eigen::Vector4d(0, 0, 0, -1) : Eigen::Vector4d(0, 0, 0, 1);
    j.K = FillQuaternion(wc * wc);
    j.D = FillQuaternion(2.0 * parameters.zetaOmegaC);
    // The fourth weight is the geometric mean of the three, which keeps it on their scale: 2, 4
    // and 8 give 4.
    j.W = Eigen::Vector4d(w1, w2, w3, std::cbrt(w1 * w2 * w3));
    return j;
}

// Neither argument is used. Joints are rebuilt on every call, so changed weights or solver indices
// take effect at once; three segments give 0-1, 1-2 and the closing 2-0.
void RingStructure::Evaluate(double /*t*/, const double* /*states*/) {
    const int n = parameters.N;
    for (int i = 0; i + 1 < n; ++i) {
        FixedJoint j = Joint(i, i + 1, false);
        EvaluateFixedJoint(j);
    }
    FixedJoint closing = Joint(n - 1, 0, true);
    EvaluateFixedJoint(closing);
}

void RingStructure::RenderInit(Ogre::Root* root, double tubeDiameter) {
    tubeRadius = static_cast<float>(0.5 * tubeDiameter);
    for (int k = 0; k < 15; ++k) {
        const double a = k * 2.0 * kPi / 15.0;
        circle[k][0] = static_cast<float>(std::cos(a));
        circle[k][1] = static_cast<float>(std::sin(a));
    }
    Ogre::SceneManager* scene = root->getSceneManager("main");
    tube = scene->createManualObject();
    tube->setDynamic(true);
    // Reserves two sections per segment with 32 placeholder vertices each, the 16 pairs that
    // RenderUpdate later writes. Section indices there rely on this count, so N must not grow in
    // between.
    for (int s = 0; s < 2 * parameters.N; ++s) {
        tube->begin("DiffuseSpecular", Ogre::RenderOperation::OT_TRIANGLE_STRIP);
        for (int v = 0; v < 32; ++v) {
            tube->position(0, 0, 0);
            tube->normal(0, 0, 0);
            tube->colour(Ogre::ColourValue::Black);
        }
        tube->end();
    }
    scene->getRootSceneNode()->attachObject(tube);
}

bool RingStructure::RenderUpdate() {
    if (tube == nullptr)
        return true;
    const int n = parameters.N;
    // All poses are checked before the first section is touched, so a bad one cannot leave the
    // tube half updated.
    for (int i = 0; i < n; ++i) {
        const RigidElement& s = *segments[static_cast<size_t>(i)];
        if (!FiniteDrawGuard::Drawable(s.x.data(), 3) ||
            !FiniteDrawGuard::Drawable(s.q.coeffs().data(), 4) ||
            !FiniteDrawGuard::Drawable(s.R.data(), 9))
            return false;
    }
    auto toOgre = [](const Eigen::Quaterniond& q) {
        return Ogre::Quaternion(static_cast<float>(q.w()), static_cast<float>(q.x()),
                                static_cast<float>(q.y()), static_cast<float>(q.z()));
    };
    auto point = [](const Eigen::Vector3d& p) {
        return Ogre::Vector3(static_cast<float>(p.x()), static_cast<float>(p.y()),
                             static_cast<float>(p.z()));
    };
    // The midpoint between the two segment ends that should coincide. Both neighbours use it, so
    // the tube stays closed even when the joint has drifted apart.
    auto jointPoint = [&](int before, int after) {
        const RigidElement& a = *segments[static_cast<size_t>(before)];
        const RigidElement& b = *segments[static_cast<size_t>(after)];
        return point(0.5 * (a.x + a.R * Eigen::Vector3d(0, 0, L / 2) + b.x +
                            b.R * Eigen::Vector3d(0, 0, -L / 2)));
    };
    // Halfway between the two orientations. The last argument asks for the shortest path, which
    // matters at the closing joint, where the quaternions have opposite signs.
    auto jointTurn = [&](int before, int after) {
        return Ogre::Quaternion::Slerp(0.5f, toOgre(segments[static_cast<size_t>(before)]->q),
                                       toOgre(segments[static_cast<size_t>(after)]->q), true);
    };
    auto colourOf = [](int i) {
        if (i < 3)
            return i == 0 ? Ogre::ColourValue::Red
                          : (i == 1 ? Ogre::ColourValue::Green : Ogre::ColourValue::Blue);
        return i % 2 == 0 ? Ogre::ColourValue::Black : Ogre::ColourValue::White;
    };
    auto section = [&](int index, const Ogre::Vector3& c0, const Ogre::Quaternion& r0,
                       const Ogre::Vector3& c1, const Ogre::Quaternion& r1,
                       const Ogre::ColourValue& colour) {
        tube->beginUpdate(static_cast<size_t>(index));
        // The sixteenth step returns to point 0 and closes the strip around the tube.
        for (int k = 0; k < 16; ++k) {
            const float* cp = circle[k % 15];
            const Ogre::Vector3 local(cp[0], cp[1], 0.0f);
            const Ogre::Vector3 n0 = r0 * local, n1 = r1 * local;
            tube->position(c0 + tubeRadius * n0);
            tube->normal(n0);
            tube->colour(colour);
            tube->position(c1 + tubeRadius * n1);
            tube->normal(n1);
            tube->colour(colour);
        }
        tube->end();
    };
    for (int i = 0; i < n; ++i) {
        // Adding n - 1 instead of subtracting 1 keeps the remainder non-negative: with n = 10,
        // segment 0 has 9 before it.
        const int before = (i + n - 1) % n, after = (i + 1) % n;
        const RigidElement& s = *segments[static_cast<size_t>(i)];
        const Ogre::Vector3 centre = point(s.x);
        const Ogre::Quaternion turn = toOgre(s.q);
        const Ogre::ColourValue colour = colourOf(i);
        section(2 * i, jointPoint(before, i), jointTurn(before, i), centre, turn, colour);
        section(2 * i + 1, centre, turn, jointPoint(i, after), jointTurn(i, after), colour);
    }
    return true;
}

} // namespace Structures
} // namespace ZoZiRaVizivevo
