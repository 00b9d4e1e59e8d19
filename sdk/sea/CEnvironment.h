#pragma once

#include "SimObject.h"
#include "VectorHelpers.h"

#include <string>
#include <type_traits>
#include <vector>

// Everything an object in the water usually needs at one point, in one call. The layout
// is fixed (15 doubles in this order) because consumers in other libraries read it as a
// plain array.
struct FluidState {
    double elevation;       // z of the free surface above the point [m]; negative under a crest
    Vec3 surfaceNormal;     // unit normal out of the water; (0, 0, -1) for a calm sea
    Vec3 fluidVelocity;     // waves, current and every added current field [m/s]
    Vec3 fluidAcceleration; // [m/s^2]
    Vec3 currentVelocity;   // [m/s]
    double pressure;        // total pressure [Pa]
    double density;         // [kg/m^3]
};
static_assert(sizeof(FluidState) == 15 * sizeof(double) &&
                  std::is_standard_layout<FluidState>::value,
              "FluidState is read as 15 consecutive doubles");

// An extra current that an object hands to the sea environment; the environment adds it to
// every fluid velocity it reports. X is the engine's whole state vector, passed on unchanged
// so that a field may read states of its own.
class ICurrentField {
public:
    virtual ~ICurrentField() = default;
    // Must write all three components of out [m/s].
    virtual void GetCurrent(double T, const double* X, const Vec3& pos, Vec3& out) = 0;
};

// The sea every model object queries, published as the shared resource "CSeaEnvironment".
// z points down: still water is z = 0, water lies at z > 0 and the sea bed at z equal to
// the sea depth. The slot order of these operations is shared by every library.
class CEnvironment : public SimObject {
public:
    // Registers the object as "CSeaEnvironment"; it becomes visible from FinalSetup on.
    CEnvironment(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {}

    virtual double GetWaveElevation(double T, const double* X, const Vec3& pos) = 0;
    virtual void GetSurfaceNormal(double T, const double* X, const Vec3& pos, Vec3& out) = 0;
    virtual void GetFluidVelocity(double T, const double* X, const Vec3& pos, Vec3& out) = 0;
    virtual void GetCurrentVelocity(double T, const double* X, const Vec3& pos, Vec3& out) = 0;
    virtual void GetFluidAcceleration(double T, const double* X, const Vec3& pos, Vec3& out) = 0;
    // [Pa]
    virtual double GetDynamicPressure(double T, const double* X, const Vec3& pos) = 0;
    virtual double GetTotalPressure(double T, const double* X, const Vec3& pos) = 0;
    // [kg/m^3]
    virtual double GetWaterDensity(double T, const double* X, const Vec3& pos) = 0;
    // z of the sea bed below (pos.x, pos.y); pos.z is not read.
    virtual double GetSeaDepth(const Vec3& pos) = 0;
    // Resistance of the bed at a point that has sunk into it [Pa]; 0 above the bed. The
    // second argument is carried for callers' convenience and read by no environment.
    virtual double GetSoilBearingPressure(const Vec3& pos, double unused) = 0;
    virtual double GetSoilFrictionStress(const Vec3& pos) = 0;
    virtual double GetSoilDensity(const Vec3& pos) = 0;
    // Borrowed: the environment never deletes a field. Only from FinalSetup, never while
    // derivatives are evaluated.
    virtual void AddCurrentField(ICurrentField* field) = 0;
    // Wave components: angular frequency [rad/s], amplitude [m], phase [rad], direction of
    // propagation [rad, from x towards y] and wave number [rad/m], in one order. Without
    // components each list is the single value 0.
    virtual void GetWaveFrequencies(std::vector<double>& list) { NoWaveComponents(list); }
    virtual void GetWaveAmplitudes(std::vector<double>& list) { NoWaveComponents(list); }
    virtual void GetWavePhases(std::vector<double>& list) { NoWaveComponents(list); }
    virtual void GetWaveDirections(std::vector<double>& list) { NoWaveComponents(list); }
    virtual void GetWaveNumbers(std::vector<double>& list) { NoWaveComponents(list); }
    virtual FluidState GetFluidState(double T, const double* X, const Vec3& pos) = 0;
    virtual void FillFluidState(double T, const double* X, const Vec3& pos, FluidState& state) = 0;
    // True while the wave elevation, the sea depth, the fluid velocity and the water density
    // are the same at every point (the soil need not be): a caller with many points may then
    // ask for them at one point per evaluation. False unless the environment knows better.
    virtual bool UniformWater() const { return false; }

protected:
    // A consumer always receives at least one entry.
    static void NoWaveComponents(std::vector<double>& list);
};
