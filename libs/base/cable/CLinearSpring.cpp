/*
 * Turns the distance between two externally moved points into a pair of equal and opposite forces.
 * Both output getters go through one common computation, which fills the two force arrays that
 * they then return by pointer. Drawing reads the positions again and needs no force.
 */
#include "CLinearSpring.h"

#include "DynamicColouredMesh.h"
#include "ICommonComputation.h"
#include "ISignalPort.h"

#include <OgreRoot.h>
#include <cmath>

CLinearSpring::CLinearSpring(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->RegisterInputPort("PosA", 3, &PosA);
    creator->RegisterInputPort("PosB", 3, &PosB);
    creator->RegisterOutputPort("ForceA", 3, AsOutputFn(&CLinearSpring::GetForceA));
    creator->RegisterOutputPort("ForceB", 3, AsOutputFn(&CLinearSpring::GetForceB));
    creator->GetDouble("Stiffness", &k);
    creator->GetDouble("RelaxedLength", &L0);
    creator->RegisterCommonComputation(AsCommonFn(&CLinearSpring::ComputeForces), &forces);
}

CLinearSpring::~CLinearSpring() = default;

void CLinearSpring::ComputeForces(double T, const double* X) {
    const double* a = PosA->GetValues(T, X);
    const double* b = PosB->GetValues(T, X);
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    double s2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Coincident ends have no direction; d is zero then, and so is the force.
    if (!(s2 > 0.0))
        s2 = 1.0;
    // A NaN position also gets s2 = 1, but d keeps the NaN and passes it on to the forces.
    const double s = std::sqrt(s2);
    // Negative in tension, since d points from B to A: k = 100, L0 = 2 and A 3 m from B along +x
    // give f = -100, pulling A back towards B.
    const double f = -k * (s - L0);
    for (int i = 0; i < 3; ++i) {
        forceA[i] = f * d[i] / s;
        forceB[i] = -forceA[i];
    }
}

const double* CLinearSpring::GetForceA(double T, const double* X) {
    forces->Compute(T, X);
    return forceA;
}

const double* CLinearSpring::GetForceB(double T, const double* X) {
    forces->Compute(T, X);
    return forceB;
}

void CLinearSpring::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    // RenderUpdate dereferences this mesh, so it must exist before the first frame; its two
    // vertices form one line.
    mesh = std::make_unique<DynamicColouredMesh>(root->getSceneManager("main"),
                                                 Ogre::RenderOperation::OT_LINE_LIST, 2,
                                                 Ogre::ColourValue::ZERO);
}

void CLinearSpring::RenderUpdate(double T, const double* X) {
    const double* a = PosA->GetValues(T, X);
    const double* b = PosB->GetValues(T, X);
    mesh->SetVertex(0, a[0], a[1], a[2], Ogre::ColourValue::ZERO);
    mesh->SetVertex(1, b[0], b[1], b[2], Ogre::ColourValue::ZERO);
    drawGuard.Check(T, mesh->Update());
}
