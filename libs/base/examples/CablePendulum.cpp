/*
 * Simulates a ball hanging in water from a moving suspension on a cable of N internal points.
 * Points are numbered from the suspension (0) through the cable (1 to N) to the ball (N + 1), and
 * AddSegment works on any neighbouring pair of them. Common evaluates the ball's copy of the
 * state, the cable's pull on it and the cable midpoint; those members are read only after
 * computation->Compute for the same time and state. That path asks the environment for the water
 * velocity, so FinalSetup has to come first.
 */
#include "CablePendulum.h"

#include "CEnvironment.h"
#include "CableSegment.h"
#include "CatenaryStart.h"
#include "HydroBall.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

CablePendulum::CablePendulum(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("SuspensionPos", 3, &SuspensionPos);
    creator->RegisterInputPort("SuspensionVel", 3, &SuspensionVel);
    creator->RegisterOutputPort("BallPosition", 3, AsOutputFn(&CablePendulum::GetBallPosition));
    creator->RegisterOutputPort("BallVelocity", 3, AsOutputFn(&CablePendulum::GetBallVelocity));
    creator->RegisterOutputPort("MidpointPosition", 3,
                                AsOutputFn(&CablePendulum::GetMidpointPosition));
    creator->GetDouble("BallRadius", &R);
    creator->GetDouble("BallDensity", &ballDensity);
    cable = cablesegment::ReadExampleLine(
        creator, {"CableDiameter", "CableDensity", "CableLength", "CableModulus"}, N, positionIndex,
        velocityIndex);
    ballMass = BallMass(R, ballDensity);
    ballPositionIndex = creator->RegisterState("BallPosition", 3, nullptr);
    ballVelocityIndex = creator->RegisterState("BallVelocity", 3, nullptr);
    creator->RegisterCommonComputation(AsCommonFn(&CablePendulum::Common), &computation);
}

CablePendulum::~CablePendulum() = default;

void CablePendulum::FinalSetup(double, const double*, ISimObjectCreator* creator) {
    environment =
        creator->RequireSharedResource<CEnvironment>("CSeaEnvironment", "missing environment data");
}

const double* CablePendulum::PointPosition(int i, double T, const double* X) {
    if (i == 0)
        return SuspensionPos->GetValues(T, X);
    // The index arrays count from 0, so point 1 uses entry 0. The result points straight into X
    // and is valid only as long as X is.
    return X + (i <= N ? positionIndex[i - 1] : ballPositionIndex);
}

const double* CablePendulum::PointVelocity(int i, double T, const double* X) {
    if (i == 0)
        return SuspensionVel->GetValues(T, X);
    return X + (i <= N ? velocityIndex[i - 1] : ballVelocityIndex);
}

// The segment's drag takes the water's velocity at the segment's midpoint.
void CablePendulum::AddSegment(int i, int j, double T, const double* X, bool withDamper,
                               double* f) {
    // Adds to f without clearing it, so the caller starts from zero or from a sum. Point i
    // supplies the velocity for the drag; point j's velocity enters only through the damper.
    const double* pi = PointPosition(i, T, X);
    const double* pj = PointPosition(j, T, X);
    const cablesegment::Segment s = cablesegment::Between(pi, pj);
    const double* vi = PointVelocity(i, T, X);
    cablesegment::AddSpring(s, cable.k, cable.l0, f);
    if (withDamper)
        cablesegment::AddDamper(s, cable.c, vi, PointVelocity(j, T, X), f);
    Vec3 u;
    environment->GetFluidVelocity(
        T, X, Vec3{(pi[0] + pj[0]) / 2, (pi[1] + pj[1]) / 2, (pi[2] + pj[2]) / 2}, u);
    const double water[3] = {u.x, u.y, u.z};
    cablesegment::AddDrag(s, waterDensity, cable.D, Cn, Ct, vi, water, f);
}

void CablePendulum::Common(double T, const double* X) {
    for (int j = 0; j < 3; ++j) {
        ballPosition[j] = X[ballPositionIndex + j];
        ballVelocity[j] = X[ballVelocityIndex + j];
        cableForce[j] = 0.0;
    }
    // Called with the ball as point i, so the result is the force at the ball's end: spring and
    // drag, with the damper left out.
    AddSegment(N + 1, N, T, X, false, cableForce);
    // With N even the middle falls between two points: N = 4 averages points 2 and 3, entries 1
    // and 2. With N odd it is a point itself: N = 5 takes point 3, entry 2. Both need N to be at
    // least 1.
    if (N % 2 == 0) {
        const double* a = X + positionIndex[N / 2 - 1];
        const double* b = X + positionIndex[N / 2];
        for (int j = 0; j < 3; ++j)
            midpoint[j] = (a[j] + b[j]) / 2;
    } else {
        const double* a = X + positionIndex[(N + 1) / 2 - 1];
        for (int j = 0; j < 3; ++j)
            midpoint[j] = a[j];
    }
}

void CablePendulum::OdeFcn(double T, const double* X, double* dXdT, bool) {
    // The callback works from X directly and needs nothing from Common, so it may run before
    // Compute.
    cablesegment::InternalPointRates(
        N, cable, positionIndex, velocityIndex, X, dXdT,
        [&](int i, int j, double* f) { AddSegment(i, j, T, X, true, f); });
    const double* vb = X + ballVelocityIndex;
    for (int j = 0; j < 3; ++j)
        dXdT[ballPositionIndex + j] = vb[j];
    // Must come before cableForce is used below, or the ball would be driven by the force of an
    // earlier evaluation.
    computation->Compute(T, X);
    const double* pb = X + ballPositionIndex;
    Vec3 u;
    // The ball's drag takes the water at its centre, whereas each segment takes it at its
    // midpoint.
    environment->GetFluidVelocity(T, X, Vec3{pb[0], pb[1], pb[2]}, u);
    const double water[3] = {u.x, u.y, u.z};
    BallAcceleration(water, vb, cableForce, ballMass, R, ballDensity, waterDensity, Cd,
                     dXdT + ballVelocityIndex);
}

void CablePendulum::InitialConditionSetup(double T, const double* X0, double* values,
                                          ISimObjectCreator* creator) {
    // NaN marks a state that has no value yet. The first component decides for the whole position
    // and for the velocity with it; an unset ball starts at rest at the origin.
    if (std::isnan(X0[ballPositionIndex]))
        for (int j = 0; j < 3; ++j)
            values[ballPositionIndex + j] = values[ballVelocityIndex + j] = 0.0;
    // The first cable point stands for the whole cable: once it has a value, the points are left
    // as they are.
    if (!std::isnan(X0[positionIndex[0]]))
        return;
    // The ball's place of X0: unset in the pass that sets it, so the cable follows later.
    const Catenary curve = CatenaryStart(SuspensionPos->GetValues(T, X0), X0 + ballPositionIndex,
                                         cable.L, name, creator);
    for (int p = 1; p <= N; ++p) {
        // Point p goes p rest lengths along the curve from the suspension: with l0 = 2 the points
        // lie at 2, 4, 6 and so on. They start at rest.
        curve.PointAt(p * cable.l0, values + positionIndex[p - 1]);
        for (int j = 0; j < 3; ++j)
            values[velocityIndex[p - 1] + j] = 0.0;
    }
}

const double* CablePendulum::GetBallPosition(double T, const double* X) {
    computation->Compute(T, X);
    // Points at a member that the next evaluation of Common overwrites, so a caller that needs the
    // value for longer must copy it. The same holds for the two getters below.
    return ballPosition;
}

const double* CablePendulum::GetBallVelocity(double T, const double* X) {
    computation->Compute(T, X);
    return ballVelocity;
}

const double* CablePendulum::GetMidpointPosition(double T, const double* X) {
    computation->Compute(T, X);
    return midpoint;
}

void CablePendulum::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // The sphere mesh has a radius of 0.5: the ball is drawn at its diameter.
    displayScale = 2.0 * R;
    ballNode = SphereNode(scene, mesh, material, displayScale);
    // N points between two ends make N + 1 segments. The line's node stays at the origin because
    // its vertices are given in world coordinates.
    line = cablesegment::MakeSegmentLines(scene, "FlatShade", N + 1);
    scene->getRootSceneNode()
        ->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY)
        ->attachObject(line);
}

void CablePendulum::RenderUpdate(double T, const double* X) {
    // Needed before the lines are updated, since their last point is read from ballPosition.
    computation->Compute(T, X);
    // The suspension, the points, and the ball as the computation copied it.
    const bool drawable = cablesegment::UpdateSegmentLines(line, N + 1, [&](int i) {
        return i == 0 ? SuspensionPos->GetValues(T, X)
                      : (i <= N ? X + positionIndex[i - 1] : ballPosition);
    });
    const double* pb = X + ballPositionIndex;
    // The result of the line update and the test of the ball's position both have to pass;
    // otherwise the ball keeps the place it was last drawn at.
    if (!drawGuard.Check(T, drawable && FiniteDrawGuard::Drawable(pb, 3)))
        return;
    ballNode->setPosition(static_cast<float>(pb[0]), static_cast<float>(pb[1]),
                          static_cast<float>(pb[2]));
}
