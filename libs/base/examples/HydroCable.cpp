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

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81; // [m/s^2]
} // namespace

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
    creator->GetDouble("Diameter", &D);
    creator->GetDouble("Density", &rho);
    creator->GetDouble("Length", &L);
    double modulus; // [GPa]
    creator->GetDouble("Modulus", &modulus);
    E = modulus * 1e9;
    creator->GetInt("InternalPoints", &N);
    // Mass sharing, initial shape and drawing all need a point between the ends.
    if (N < 1)
        creator->RaiseParameterError("InternalPoints", "Must be at least 1");
    M = std::pow(D * 0.5, 2) * kPi * L * rho;
    l0 = L / (N + 1);
    m = M / N;
    k = std::pow(D * 0.5, 2) * (E * kPi) / l0;
    c = 2.0 * std::sqrt(k * m);
    W = (1.0 - 1000.0 / rho) * (m * kGravity);
    positionIndex.resize(static_cast<size_t>(N));
    velocityIndex.resize(static_cast<size_t>(N));
    for (int p = 1; p <= N; ++p) {
        positionIndex[p - 1] = creator->RegisterState("Position" + std::to_string(p), 3, nullptr);
        velocityIndex[p - 1] = creator->RegisterState("Velocity" + std::to_string(p), 3, nullptr);
    }
    creator->RegisterCommonComputation(AsCommonFn(&HydroCable::EndForces), &computation);
}

HydroCable::~HydroCable() = default;

const double* HydroCable::PointPosition(int i, double T, const double* X) {
    if (i >= 1 && i <= N)
        return X + positionIndex[i - 1];
    return (i == 0 ? PositionA : PositionB)->GetValues(T, X);
}

const double* HydroCable::PointVelocity(int i, double T, const double* X) {
    if (i >= 1 && i <= N)
        return X + velocityIndex[i - 1];
    return (i == 0 ? VelocityA : VelocityB)->GetValues(T, X);
}

void HydroCable::AddSegment(int i, int j, double T, const double* X, const double* current,
                            bool withDamper, double* f) {
    const cablesegment::Segment s =
        cablesegment::Between(PointPosition(i, T, X), PointPosition(j, T, X));
    const double* vi = PointVelocity(i, T, X);
    cablesegment::AddSpring(s, k, l0, f);
    if (withDamper)
        cablesegment::AddDamper(s, c, vi, PointVelocity(j, T, X), f);
    cablesegment::AddDrag(s, waterDensity, D, Cn, Ct, vi, current, f);
}

void HydroCable::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* current = Current->GetValues(T, X);
    for (int i = 1; i <= N; ++i) {
        double f[3] = {0.0, 0.0, W};
        AddSegment(i, i + 1, T, X, current, true, f);
        AddSegment(i, i - 1, T, X, current, true, f);
        const double* v = X + velocityIndex[i - 1];
        for (int j = 0; j < 3; ++j) {
            dXdT[positionIndex[i - 1] + j] = v[j];
            dXdT[velocityIndex[i - 1] + j] = f[j] / m;
        }
    }
}

void HydroCable::EndForces(double T, const double* X) {
    const double* current = Current->GetValues(T, X);
    for (int j = 0; j < 3; ++j)
        forceA[j] = forceB[j] = 0.0;
    AddSegment(0, 1, T, X, current, false, forceA);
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
    if (!std::isnan(X0[positionIndex[0]]))
        return;
    const Catenary curve =
        CatenaryStart(PositionA->GetValues(T, X0), PositionB->GetValues(T, X0), L, name, creator);
    for (int p = 1; p <= N; ++p) {
        curve.PointAt(p * l0, values + positionIndex[p - 1]);
        for (int j = 0; j < 3; ++j)
            values[velocityIndex[p - 1] + j] = 0.0;
    }
}

void HydroCable::RenderInit(Ogre::Root* root, ISimObjectCreator*) {
    Ogre::SceneManager* scene = root->getSceneManager("main");
    line = scene->createManualObject();
    line->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_DEFAULT);
    for (int v = 0; v < 2 * (N + 1); ++v) {
        line->position(0.0f, 0.0f, 0.0f);
        line->colour(Ogre::ColourValue::White);
    }
    line->end();
    scene->getRootSceneNode()->attachObject(line);
}

void HydroCable::RenderUpdate(double T, const double* X) {
    line->beginUpdate(0);
    auto vertex = [&](const double* p) {
        line->position(static_cast<float>(p[0]), static_cast<float>(p[1]),
                       static_cast<float>(p[2]));
        line->colour(Ogre::ColourValue::White);
    };
    for (int s = 0; s <= N; ++s) {
        vertex(PointPosition(s, T, X));
        vertex(PointPosition(s + 1, T, X));
    }
    line->end();
}
