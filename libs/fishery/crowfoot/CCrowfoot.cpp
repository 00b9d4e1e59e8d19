/*
 * Connects the knot solver to the simulation's ports. StateUpdate feeds the pull filter once per
 * step, and PlaceKnot reads the line inputs, passes them to the solver and stores the knot. The
 * position, force and tension outputs and the drawing first request that shared computation, then
 * read its result, so they describe the same geometry.
 */
#include "crowfoot/CCrowfoot.h"

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <OgreRoot.h>

CCrowfoot::CCrowfoot(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)), math(std::make_unique<CCrowfootMath>()) {
    creator->GetInt("NumLines", &NumLines);
    RequireCount(*creator, "NumLines", NumLines, 0, kMaxLines);
    const size_t n = static_cast<size_t>(NumLines);
    // The vectors get their final size before the ports are registered, because RegisterInputPort
    // receives the addresses of their elements. Growing them later would move those elements.
    linePos.assign(n, nullptr);
    lineLength.assign(n, nullptr);
    lineForces.assign(3 * n, 0.0);
    lineTensions.assign(n, 0.0);
    points.assign(3 * n, 0.0);
    creator->RegisterInputPort("ExternalForce", 3, &externalForce);
    for (int i = 0; i < NumLines; ++i) {
        const std::string k = IntToString(i + 1);
        creator->RegisterInputPort("LinePos" + k, 3, &linePos[static_cast<size_t>(i)]);
        creator->RegisterInputPort("LineLength" + k, 1, &lineLength[static_cast<size_t>(i)]);
        // Port names count from 1, but the index handed to the getter is the zero-based i.
        creator->RegisterIndexedOutputPort("LineForce" + k, 3,
                                           AsIndexedOutputFn(&CCrowfoot::GetLineForce), i);
        creator->RegisterIndexedOutputPort("LineTension" + k, 1,
                                           AsIndexedOutputFn(&CCrowfoot::GetLineTension), i);
    }
    creator->RegisterOutputPort("ExternalPos", 3, AsOutputFn(&CCrowfoot::GetExternalPos));
    creator->RegisterOutputPort("ExternalVel", 3, AsOutputFn(&CCrowfoot::GetExternalVel));
    creator->RegisterCommonComputation(AsCommonFn(&CCrowfoot::PlaceKnot), &knotComputation);
    // The solver rejects indices it has no line for, so its lines must exist before ReadLines
    // runs.
    for (int i = 0; i < NumLines; ++i)
        math->AddLine();
    pullFilter.Init(3, 3, 0, nullptr);
}

CCrowfoot::~CCrowfoot() = default;

void CCrowfoot::ReadLines(double T, const double* X) {
    for (int i = 0; i < NumLines; ++i) {
        const double* p = linePos[static_cast<size_t>(i)]->GetValues(T, X);
        // A copy is kept because UpdateLineMeshes wants the attachment points in one array, three
        // values per line.
        for (int k = 0; k < 3; ++k)
            points[3 * static_cast<size_t>(i) + k] = p[k];
        math->SetLinePos(p, i);
        math->SetLineLength(lineLength[static_cast<size_t>(i)]->GetValues(T, X)[0], i);
    }
}

void CCrowfoot::StateUpdate(double T, const double* X, IStateUpdater*) {
    // Sampling here and not in PlaceKnot keeps the smoothed pull constant through the step,
    // however many evaluations the integrator makes.
    pullFilter.AddSample(externalForce->GetValues(T, X));
}

void CCrowfoot::PlaceKnot(double T, const double* X) {
    ReadLines(T, X);
    math->Solve(pullFilter.CurrentOutput(), knot);
}

void CCrowfoot::InitialConditionSetup(double T, const double* X0, double*, ISimObjectCreator*) {
    double mean[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < NumLines; ++i) {
        const double* p = linePos[static_cast<size_t>(i)]->GetValues(T, X0);
        for (int k = 0; k < 3; ++k)
            mean[k] += p[k] / NumLines;
    }
    pullFilter.FillFrames(mean);
}

const double* CCrowfoot::GetExternalPos(double T, const double* X) {
    knotComputation->Compute(T, X);
    return knot;
}

const double* CCrowfoot::GetExternalVel(double, const double*) {
    return velocity;
}

const double* CCrowfoot::GetLineForce(double T, const double* X, int index) {
    knotComputation->Compute(T, X);
    // Each line has its own slot, so a pointer returned for one line is not overwritten by a query
    // for another.
    double* out = &lineForces[3 * static_cast<size_t>(index)];
    math->GetLineForce(index, out);
    return out;
}

const double* CCrowfoot::GetLineTension(double T, const double* X, int index) {
    knotComputation->Compute(T, X);
    double& tension = lineTensions[static_cast<size_t>(index)];
    tension = math->GetLineTension(index);
    return &tension;
}

void CCrowfoot::RenderInit(Ogre::Root* root, ISimObjectCreator* creator) {
    drawGuard.Attach(creator, name);
    math->CreateLineMeshes(root->getSceneManager("main"), name);
}

void CCrowfoot::RenderUpdate(double T, const double* X) {
    // This must come before the mesh update, since it refreshes both points and knot for the
    // frame's time and states.
    knotComputation->Compute(T, X);
    drawGuard.Check(T, math->UpdateLineMeshes(points.data(), knot));
}
