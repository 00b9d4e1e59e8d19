#pragma once

#include "CEnvironment.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace Ogre {
class SceneNode;
}

// Still water of one density over a flat sea bed, with a constant current and the fields
// other objects add, and a simple soil model. Drawn as two line grids: the bed and the
// still-water surface.
class CDefaultEnvironment : public CEnvironment {
public:
    CDefaultEnvironment(std::string name_, ISimObjectCreator* creator);

    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double /*T*/, const double* /*X*/) override {}

    double GetWaveElevation(double T, const double* X, const Vec3& pos) override;
    void GetSurfaceNormal(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetFluidVelocity(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetCurrentVelocity(double T, const double* X, const Vec3& pos, Vec3& out) override;
    void GetFluidAcceleration(double T, const double* X, const Vec3& pos, Vec3& out) override;
    double GetDynamicPressure(double T, const double* X, const Vec3& pos) override;
    double GetTotalPressure(double T, const double* X, const Vec3& pos) override;
    double GetWaterDensity(double T, const double* X, const Vec3& pos) override;
    double GetSeaDepth(const Vec3& pos) override;
    double GetSoilBearingPressure(const Vec3& pos, double unused) override;
    double GetSoilFrictionStress(const Vec3& pos) override;
    double GetSoilDensity(const Vec3& pos) override;
    void AddCurrentField(ICurrentField* field) override;
    FluidState GetFluidState(double T, const double* X, const Vec3& pos) override;
    void FillFluidState(double T, const double* X, const Vec3& pos, FluidState& state) override;
    // Until a current field is added. A derived sea may answer any of the four otherwise, so
    // only this class itself says so; a derived one that knows better overrides it.
    bool UniformWater() const override {
        return typeid(*this) == typeid(CDefaultEnvironment) && currentFields.empty();
    }

private:
    // Undrained soil strength at the point [Pa]; 0 above the bed.
    double SoilStrength(const Vec3& pos) const;

    double density;                            // [kg/m^3]
    double seaDepth;                           // z of the flat sea bed [m]
    Vec3 currentVelocity;                      // [m/s], the same everywhere
    std::vector<ICurrentField*> currentFields; // borrowed, in order of addition
    Ogre::SceneNode* seabedNode = nullptr;     // owned by the scene
};
