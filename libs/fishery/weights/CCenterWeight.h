#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>

class IBasicBottom;
class ISignalPort;
namespace Ogre {
class Entity;
class SceneNode;
} // namespace Ogre

// A spherical clump weight: a point mass with states "Pos" and "Vel" (world frame, z
// down), pulled by the world forces "Force1" to "Force3", its net weight in sea water of
// 1025 kg/m^3, quadratic drag (Cd 1.2 on the sphere's cross-section diameter) and the
// basic environment's sphere contact with the sea bed. Added mass is not modelled.
class CCenterWeight : public SimObject {
public:
    CCenterWeight(std::string name_, ISimObjectCreator* creator);
    ~CCenterWeight() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    virtual const double* GetPos(double T, const double* X);
    virtual const double* GetVel(double T, const double* X);

private:
    double Mass; // [kg]
    std::string Material;
    std::string Mesh;
    double Scale;
    double Density;   // of the weight [kg/m^3]
    double radius;    // [m]
    double netWeight; // in water, along +z [N]
    int posIndex;
    int velIndex;
    ISignalPort* force1 = nullptr;
    ISignalPort* force2 = nullptr;
    ISignalPort* force3 = nullptr;
    IBasicBottom** bottom = nullptr; // borrowed, the basic environment's slot
    Ogre::SceneNode* node = nullptr; // owned by the scene manager
    Ogre::Entity* entity = nullptr;  // owned by the scene manager
    FiniteDrawGuard drawGuard;       // skips the frames that Ogre could not take
};
