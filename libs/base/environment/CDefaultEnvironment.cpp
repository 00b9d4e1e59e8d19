/*
 * Answers every water query from constants, apart from the fluid velocity, which adds the
 * contributions of registered current fields, and the pressure, which grows with depth. z is 0 at
 * the still surface and grows downward to the bed at seaDepth, so a surface normal of -1 points up
 * into the air. The soil queries share SoilStrength and give zero above the bed. FillFluidState
 * gathers the water values for one point into a single record.
 */
#include "CDefaultEnvironment.h"

#include "PhysicalConstants.h"

#include <OgreManualObject.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

constexpr double kSoilDensity = 2000.0;    // [kg/m^3]
constexpr double kSurfaceStrength = 5000;  // soil strength at the bed surface [Pa]
constexpr double kStrengthGradient = 2000; // [Pa/m] below the bed surface

// Lines every 200 m over +-8 km at depth z, in the section's colour.
void AddGrid(Ogre::ManualObject& grid, float z, const Ogre::ColourValue& colour) {
    grid.begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_LINE_LIST);
    auto vertex = [&](float x, float y) {
        grid.position(x, y, z);
        grid.colour(colour);
    };
    // 81 values of b, each giving one line along y and one along x, so 162 lines. Multiples of 200
    // are exact in float, so the loop does reach the closing line at 8000.
    for (float b = -8000.0f; b <= 8000.0f; b += 200.0f) {
        vertex(b, -8000.0f);
        vertex(b, 8000.0f);
        vertex(-8000.0f, b);
        vertex(8000.0f, b);
    }
    grid.end();
}

} // namespace

CDefaultEnvironment::CDefaultEnvironment(std::string name_, ISimObjectCreator* creator)
    : CEnvironment(std::move(name_), creator) {
    creator->GetDouble("Seadepth", &seaDepth);
    creator->GetDoubleDefault("Density", &density, kSeaWaterDensity);
    const double noCurrent[3] = {0.0, 0.0, 0.0};
    double current[3];
    // The default is a zero vector, so an input without a current gives water at rest unless
    // fields are added.
    creator->GetDoubleArray("CurrentVelocity", current, 3, noCurrent);
    currentVelocity = {current[0], current[1], current[2]};
}

double CDefaultEnvironment::GetWaveElevation(double, const double*, const Vec3&) {
    return 0.0;
}

void CDefaultEnvironment::GetSurfaceNormal(double, const double*, const Vec3&, Vec3& out) {
    out = {0.0, 0.0, -1.0};
}

void CDefaultEnvironment::GetFluidVelocity(double T, const double* X, const Vec3& pos, Vec3& out) {
    out = currentVelocity;
    // The fields are summed on top of the constant current, at the caller's time and state. Each
    // must fill all of add, since its three components are used unconditionally. The pointers are
    // not checked for null and must outlive their use here.
    for (ICurrentField* field : currentFields) {
        Vec3 add;
        field->GetCurrent(T, X, pos, add);
        out.x += add.x;
        out.y += add.y;
        out.z += add.z;
    }
}

void CDefaultEnvironment::GetCurrentVelocity(double T, const double* X, const Vec3& pos,
                                             Vec3& out) {
    // The call is virtual, so a derived class that overrides the fluid velocity changes this
    // answer as well.
    GetFluidVelocity(T, X, pos, out);
}

void CDefaultEnvironment::GetFluidAcceleration(double, const double*, const Vec3&, Vec3& out) {
    out = {0.0, 0.0, 0.0};
}

// Still water carries no wave-induced pressure.
double CDefaultEnvironment::GetDynamicPressure(double, const double*, const Vec3&) {
    return 0.0;
}

// Hydrostatic, gauge: rho g times the depth below the still-water surface, none in the air.
double CDefaultEnvironment::GetTotalPressure(double, const double*, const Vec3& pos) {
    return pos.z > 0.0 ? density * kGravity * pos.z : 0.0;
}

double CDefaultEnvironment::GetWaterDensity(double, const double*, const Vec3&) {
    return density;
}

double CDefaultEnvironment::GetSeaDepth(const Vec3&) {
    return seaDepth;
}

double CDefaultEnvironment::SoilStrength(const Vec3& pos) const {
    // A point exactly on the bed counts as soil. The strength there is 5000 Pa and 1 m deeper 7000
    // Pa; above the bed the factor 0 cancels the linear term, which would otherwise still be
    // positive just over the bed.
    const double inBed = pos.z >= seaDepth ? 1.0 : 0.0;
    return inBed * (kStrengthGradient * (pos.z - seaDepth) + kSurfaceStrength);
}

// Bearing capacity of a strip footing, 9 times the strength on each side.
double CDefaultEnvironment::GetSoilBearingPressure(const Vec3& pos, double) {
    const double s = SoilStrength(pos);
    // 90000 Pa at the bed surface and 126000 Pa 1 m below it.
    return (s + s) * 9.0;
}

double CDefaultEnvironment::GetSoilFrictionStress(const Vec3& pos) {
    // The factors multiply to 0.35, so the friction stress is 1750 Pa at the bed surface.
    return SoilStrength(pos) * 0.7 * 0.25 * 2.0;
}

double CDefaultEnvironment::GetSoilDensity(const Vec3& pos) {
    return pos.z >= seaDepth ? kSoilDensity : 0.0;
}

void CDefaultEnvironment::AddCurrentField(ICurrentField* field) {
    // No test for duplicates: a field added twice counts twice. The first addition also ends
    // UniformWater.
    currentFields.push_back(field);
}

FluidState CDefaultEnvironment::GetFluidState(double T, const double* X, const Vec3& pos) {
    FluidState state;
    FillFluidState(T, X, pos, state);
    return state;
}

// The current entry is the constant current alone; the added fields reach only the fluid
// velocity. Through the virtual operations, so that a derived sea changes the record too.
void CDefaultEnvironment::FillFluidState(double T, const double* X, const Vec3& pos,
                                         FluidState& state) {
    state.elevation = 0.0;
    state.surfaceNormal = {0.0, 0.0, -1.0};
    state.fluidAcceleration = {0.0, 0.0, 0.0};
    state.currentVelocity = currentVelocity;
    // This and the pressure are asked through virtual calls, so overrides of those two reach the
    // record.
    GetFluidVelocity(T, X, pos, state.fluidVelocity);
    state.pressure = GetTotalPressure(T, X, pos);
    state.density = density;
}

void CDefaultEnvironment::RenderInit(Ogre::Root* root, ISimObjectCreator*) {
    Ogre::SceneManager* scene = root->getSceneManager("main");
    seabedNode = scene->getRootSceneNode()->createChildSceneNode("seabedNode", Ogre::Vector3::ZERO,
                                                                 Ogre::Quaternion::IDENTITY);
    Ogre::ManualObject* grids = scene->createManualObject("seabed");
    // The depth goes into the vertices themselves, so the node stays at the origin; moving it to
    // seaDepth would shift the bed twice and take the surface grid along.
    AddGrid(*grids, static_cast<float>(seaDepth), Ogre::ColourValue(0.4f, 0.3f, 0.1f, 1.0f));
    AddGrid(*grids, 0.0f, Ogre::ColourValue(0.1f, 0.5f, 0.9f, 1.0f));
    seabedNode->attachObject(grids);
    seabedNode->setPosition(0.0f, 0.0f, 0.0f);
}
