/*
 * Turns the motion of two rope ends into a pair of opposite end forces. Both force outputs request
 * one shared computation, which reads the four end inputs, applies the force law and clips the
 * result to a band around a remembered force. That memory moves only in StateUpdate, so within a
 * step the band stays put however often the outputs are read. The force law itself is const and
 * touches no memory, and drawing reads the end positions without affecting the forces.
 */
#include "system/SimpleRope.h"

#include "CIntegratorOptions.h"
#include "DynamicColouredMesh.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"

#include <OgreRoot.h>
#include <cmath>
#include <limits>

namespace System {

SimpleRope::SimpleRope(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetDouble("diameter", &diameter);
    creator->GetDouble("RopeLength", &L);
    creator->GetDouble("E-modulus", &E);
    // The default stiffness divides by the length, the slack band is a share of it, and a
    // rope of no cross-section or modulus carries nothing.
    RequirePositive(*creator, "diameter", diameter);
    RequirePositive(*creator, "RopeLength", L);
    RequirePositive(*creator, "E-modulus", E);
    // E A / L for a solid circular section: 0.02 m, 2e9 Pa and 10 m give about 62832 N/m.
    creator->GetDoubleDefault("stiffness", &k, 0.7853981633974483 * diameter * diameter * E / L);
    creator->GetDoubleDefault("damping", &damping, 0.0);
    creator->RegisterInputPort("PositionA", 3, &positionA);
    creator->RegisterInputPort("PositionB", 3, &positionB);
    creator->RegisterInputPort("VelocityA", 3, &velocityA);
    creator->RegisterInputPort("VelocityB", 3, &velocityB);
    creator->RegisterOutputPort("ForceA", 3, AsOutputFn(&SimpleRope::ForceAOut));
    creator->RegisterOutputPort("ForceB", 3, AsOutputFn(&SimpleRope::ForceBOut));
    creator->RegisterCommonComputation(AsCommonFn(&SimpleRope::UpdateForces), &forces);
    // The default rate follows the engine's step size, read in place; below 0.01 s (or with
    // a controlled step) it is taken as 0.01 s.
    const auto* options =
        creator->FindSharedResource<const CIntegratorOptionsBase>("CIntegratorOptions");
    double h = options != nullptr ? options->stepSize : 0.01;
    // The negated test also catches a NaN step.
    if (!(h >= 0.01))
        h = 0.01;
    // The default is 1 / (2 pi h): 0.01 s gives about 15.9 1/s, 0.02 s about 7.96 1/s.
    creator->GetDoubleDefault("Tau", &tau, 0.15915494309189535 / h);
    creator->GetDoubleDefault("MaximumDeltaForce", &maxDelta, 1e8);
    // Must come before f, which divides by the square of Tau.
    RequirePositive(*creator, "Tau", tau);
    f = k / (tau * tau);
}

// Defined here, where DynamicColouredMesh is complete, because the header only declares it and the
// unique_ptr has to delete it.
SimpleRope::~SimpleRope() = default;

void SimpleRope::Force(const double* A, const double* B, const double* vA, const double* vB,
                       double* F) const {
    double d[3], dv[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = A[i] - B[i];
        dv[i] = vA[i] - vB[i];
    }
    // The epsilon keeps coincident ends from dividing zero by zero: n becomes zero and the rope
    // counts as slack.
    const double length =
        std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + std::numeric_limits<double>::epsilon();
    // Unit vector from B to A, so a positive S pulls B towards A.
    const double n[3] = {d[0] / length, d[1] / length, d[2] / length};
    const double delta = length - L;
    F[0] = F[1] = F[2] = 0.0;
    if (delta <= -0.05 * L)
        return; // slack
    const double rate = n[0] * dv[0] + n[1] * dv[1] + n[2] * dv[2];
    // Elongation rate from the turning of the rope.
    const double turning = (dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2] - rate * rate) / length;
    double S;
    if (delta > 0)
        S = f * (tau * tau * delta + 2 * tau * rate + turning);
    else
        S = f * (2 * tau * rate + turning) * (delta + 0.05 * L) / (0.05 * L);
    for (int i = 0; i < 3; ++i)
        F[i] = S * n[i];
}

void SimpleRope::LimitedForce(double T, const double* X, double* F) {
    const double* A = positionA->GetValues(T, X);
    const double* B = positionB->GetValues(T, X);
    const double* vA = velocityA->GetValues(T, X);
    const double* vB = velocityB->GetValues(T, X);
    Force(A, B, vA, vB, F);
    const double step[3] = {F[0] - reference[0], F[1] - reference[1], F[2] - reference[2]};
    const double change = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
    // Shortens the change but keeps its direction: from a zero reference, 3e8 N along x with a
    // limit of 1e8 N becomes 1e8 N along x.
    if (change > maxDelta)
        for (int i = 0; i < 3; ++i)
            F[i] = reference[i] + maxDelta * step[i] / change;
}

void SimpleRope::UpdateForces(double T, const double* X) {
    double F[3];
    LimitedForce(T, X, F);
    for (int i = 0; i < 3; ++i) {
        forceA[i] = -F[i];
        forceB[i] = F[i];
    }
}

void SimpleRope::StateUpdate(double T, const double* X, IStateUpdater*) {
    // The shift comes first, because LimitedForce measures the new step-start force against the
    // reference. Both start at zero, so the first forces are limited around zero.
    for (int i = 0; i < 3; ++i)
        reference[i] = stepStart[i];
    LimitedForce(T, X, stepStart);
}

const double* SimpleRope::ForceAOut(double T, const double* X) {
    forces->Compute(T, X);
    return forceA;
}
const double* SimpleRope::ForceBOut(double T, const double* X) {
    forces->Compute(T, X);
    return forceB;
}

void SimpleRope::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    line = std::make_unique<DynamicColouredMesh>(root->getSceneManager("main"),
                                                 Ogre::RenderOperation::OT_LINE_LIST, 2,
                                                 name + "Line", Ogre::ColourValue::Black);
}

void SimpleRope::RenderUpdate(double T, const double* X) {
    // Without RenderInit there is no line to move.
    if (!line)
        return;
    const double* A = positionA->GetValues(T, X);
    const double* B = positionB->GetValues(T, X);
    line->SetVertex(0, A[0], A[1], A[2], Ogre::ColourValue::ZERO);
    line->SetVertex(1, B[0], B[1], B[2], Ogre::ColourValue::ZERO);
    drawGuard.Check(T, line->Update());
}

} // namespace System
