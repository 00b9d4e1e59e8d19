/*
 * Computes the motion of a submerged cable and the forces it puts on its two ends. Points 0 and N
 * + 1 are read from the input ports and the points between from the state vector, a choice hidden
 * in PointPosition and PointVelocity so that AddSegment treats all segments alike. OdeFcn sums the
 * segment forces on the internal points, and EndForces uses the same routine for the ends and
 * fills the members that the output getters return.
 */
#include "HydroCable.h"

#include "CableSegment.h"
#include "CatenaryStart.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <cmath>

HydroCable::HydroCable(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("PositionA", 3, &PositionA);
    creator->RegisterInputPort("PositionB", 3, &PositionB);
    creator->RegisterInputPort("VelocityA", 3, &VelocityA);
    creator->RegisterInputPort("VelocityB", 3, &VelocityB);
    creator->RegisterInputPort("Current", 3, &Current);
    creator->RegisterOutputPort("ForceA", 3, AsOutputFn(&HydroCable::GetForceA));
    creator->RegisterOutputPort("ForceB", 3, AsOutputFn(&HydroCable::GetForceB));
    creator->RegisterOutputPort("PosA", 3, AsOutputFn(&HydroCable::GetPosA));
    creator->RegisterOutputPort("PosB", 3, AsOutputFn(&HydroCable::GetPosB));
    cable = cablesegment::ReadExampleLine(creator, {"Diameter", "Density", "Length", "Modulus"}, N,
                                          positionIndex, velocityIndex);
    creator->RegisterCommonComputation(AsCommonFn(&HydroCable::EndForces), &computation);
}

HydroCable::~HydroCable() = default;

const double* HydroCable::PointPosition(int i, double T, const double* X) {
    // Point p has entry p - 1. With N = 3, points 1 to 3 come from the state, 0 from port A and 4
    // from port B.
    if (i >= 1 && i <= N)
        return X + positionIndex[i - 1];
    return (i == 0 ? PositionA : PositionB)->GetValues(T, X);
}

const double* HydroCable::PointVelocity(int i, double T, const double* X) {
    if (i >= 1 && i <= N)
        return X + velocityIndex[i - 1];
    return (i == 0 ? VelocityA : VelocityB)->GetValues(T, X);
}

// Adds to f without clearing it, so the caller sets the starting value: the weight for an internal
// point, zero for an end. The force is the one on i, and swapping i and j gives the other side of
// the segment.
void HydroCable::AddSegment(int i, int j, double T, const double* X, const double* current,
                            bool withDamper, double* f) {
    const cablesegment::Segment s =
        cablesegment::Between(PointPosition(i, T, X), PointPosition(j, T, X));
    const double* vi = PointVelocity(i, T, X);
    cablesegment::AddSpring(s, cable.k, cable.l0, f);
    if (withDamper)
        cablesegment::AddDamper(s, cable.c, vi, PointVelocity(j, T, X), f);
    // Takes half the segment's length at the velocity of i; the other half is charged to j when
    // the roles are swapped.
    cablesegment::AddDrag(s, waterDensity, cable.D, Cn, Ct, vi, current, f);
}

void HydroCable::OdeFcn(double T, const double* X, double* dXdT, bool) {
    // One current vector, fetched once, serves all the points of this evaluation.
    const double* current = Current->GetValues(T, X);
    cablesegment::InternalPointRates(
        N, cable, positionIndex, velocityIndex, X, dXdT,
        [&](int i, int j, double* f) { AddSegment(i, j, T, X, current, true, f); });
}

void HydroCable::EndForces(double T, const double* X) {
    const double* current = Current->GetValues(T, X);
    // Cleared on each evaluation, since AddSegment accumulates and the forces of the last one
    // would remain.
    for (int j = 0; j < 3; ++j)
        forceA[j] = forceB[j] = 0.0;
    AddSegment(0, 1, T, X, current, false, forceA);
    // The end comes first and its inner neighbour second, so the tension pulls the end towards the
    // cable.
    AddSegment(N + 1, N, T, X, current, false, forceB);
    const double* a = PositionA->GetValues(T, X);
    const double* b = PositionB->GetValues(T, X);
    for (int j = 0; j < 3; ++j) {
        posA[j] = a[j];
        posB[j] = b[j];
    }
}

const double* HydroCable::GetForceA(double T, const double* X) {
    computation->Compute(T, X);
    return forceA;
}

const double* HydroCable::GetForceB(double T, const double* X) {
    computation->Compute(T, X);
    return forceB;
}

const double* HydroCable::GetPosA(double T, const double* X) {
    computation->Compute(T, X);
    return posA;
}

const double* HydroCable::GetPosB(double T, const double* X) {
    computation->Compute(T, X);
    return posB;
}

void HydroCable::InitialConditionSetup(double T, const double* X0, double* values,
                                       ISimObjectCreator* creator) {
    // The x of point 1 decides for the whole cable: once it is set, no point is touched. Ends
    // still unknown give NaN points, which leave this test open for a later pass.
    if (!std::isnan(X0[positionIndex[0]]))
        return;
    const Catenary curve = CatenaryStart(PositionA->GetValues(T, X0), PositionB->GetValues(T, X0),
                                         cable.L, name, creator);
    for (int p = 1; p <= N; ++p) {
        // The points start one rest length apart along the curve: L = 12 and N = 3 give l0 = 3 and
        // points at 3, 6 and 9, with the ends at 0 and 12.
        curve.PointAt(p * cable.l0, values + positionIndex[p - 1]);
        for (int j = 0; j < 3; ++j)
            values[velocityIndex[p - 1] + j] = 0.0;
    }
}

void HydroCable::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    Ogre::SceneManager* scene = root->getSceneManager("main");
    // N + 1 segments, the same count RenderUpdate passes, so that each update fills the vertices
    // made here.
    line = cablesegment::MakeSegmentLines(scene, "BaseWhiteNoLighting", N + 1);
    scene->getRootSceneNode()->attachObject(line);
}

void HydroCable::RenderUpdate(double T, const double* X) {
    // The lines are redrawn or left alone first, and the guard is then told the outcome for time
    // T.
    drawGuard.Check(T, cablesegment::UpdateSegmentLines(
                           line, N + 1, [&](int i) { return PointPosition(i, T, X); }));
}
