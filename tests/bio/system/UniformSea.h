/*
 * Serves as a sea that is the same at every point and time: the queries ignore time, state and
 * position and answer from constants or from public fields. A test writes those fields directly,
 * and the next query sees the new values, since nothing is cached. Separate getters and the
 * bundled fluid state read the same fields, so a block gets one consistent sea whichever way it
 * asks.
 */
#pragma once

#include "CEnvironment.h"

namespace structuretest {

// A sea the test sets: one surface elevation, fluid velocity and acceleration everywhere.
class UniformSea : public CEnvironment {
public:
    explicit UniformSea(ISimObjectCreator* creator) : CEnvironment("Sea", creator) {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    double GetWaveElevation(double, const double*, const Vec3&) override { return elevation; }
    void GetSurfaceNormal(double, const double*, const Vec3&, Vec3& out) override {
        // Points up: z grows downwards here, as the default bed at z = 100 below a surface at z =
        // 0 shows.
        out = {0, 0, -1};
    }
    void GetFluidVelocity(double, const double*, const Vec3&, Vec3& out) override { out = fluid; }
    void GetCurrentVelocity(double, const double*, const Vec3&, Vec3& out) override { out = fluid; }
    void GetFluidAcceleration(double, const double*, const Vec3&, Vec3& out) override {
        out = acceleration;
    }
    double GetDynamicPressure(double, const double*, const Vec3&) override { return 0.0; }
    double GetTotalPressure(double, const double*, const Vec3&) override { return 0.0; }
    double GetWaterDensity(double, const double*, const Vec3&) override { return 1025.0; }
    double GetSeaDepth(const Vec3&) override { return depth; }
    double GetSoilBearingPressure(const Vec3&, double) override { return 0.0; }
    double GetSoilFrictionStress(const Vec3&) override { return 0.0; }
    double GetSoilDensity(const Vec3&) override { return soil; }
    void AddCurrentField(ICurrentField*) override {}
    FluidState GetFluidState(double T, const double* X, const Vec3& pos) override {
        FluidState s;
        FillFluidState(T, X, pos, s);
        return s;
    }
    void FillFluidState(double, const double*, const Vec3&, FluidState& s) override {
        // Filled by position, so the values must follow the order in which FluidState declares its
        // members. The fluid velocity appears twice because it also serves as the current, as in
        // GetCurrentVelocity.
        s = {elevation, {0, 0, -1}, fluid, acceleration, fluid, 0.0, 1025.0};
    }

    double elevation = 0.0; // z of the surface [m]
    double depth = 100.0;   // z of the sea bed [m]
    double soil = 0.0;      // [kg/m^3]
    Vec3 fluid{0, 0, 0}, acceleration{0, 0, 0};
};

} // namespace structuretest
