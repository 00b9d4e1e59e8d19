#pragma once

#include "CBasicBottom.h"
#include "CBasicCurrentVel.h"
#include "CBottomDepth.h"
#include "RingOutline.h"
#include "SimObject.h"

#include <memory>
#include <string>

class ISignalPort;
namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

// Scenery and sea bed for gear models that need a bed or a uniform current without a full
// sea environment: a sky box, an ocean disc with its underside and side walls, and an
// undulating bed. It publishes "IBottomDepth", "IBasicBottom" and "ICurrentVel", each the
// address of an interface pointer held here. The bed and current objects exist from
// construction on, so runs without a 3-D view have the same bottom contact; only their
// drawing waits for RenderInit.
class CBasicEnvironment : public SimObject {
public:
    // The points of the disc grids grow with the square of "NumTerrainRings" (default
    // 100): more rings than this are refused.
    static constexpr int kMaxTerrainRings = 1000;

    CBasicEnvironment(std::string name_, ISimObjectCreator* creator);
    ~CBasicEnvironment() override = default;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    // Copies the "CurrentVel" input into the current at the start of the run and of every
    // accepted step. The current's readers cannot pass their time, so the current is held
    // through a step: every evaluation of the step, whichever object makes it first, sees
    // the same current.
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    ISignalPort* currentVelPort = nullptr;
    std::unique_ptr<CBasicCurrentVel> currentVel;
    std::unique_ptr<CBottomDepth> bottomDepth;
    std::unique_ptr<CBasicBottom> bottomContact;
    // What the shared resources point at: interface pointers to the objects above.
    ICurrentVel* publishedCurrentVel = nullptr;
    IBottomDepth* publishedBottomDepth = nullptr;
    IBasicBottom* publishedBottomContact = nullptr;
    double meanDepth;      // [m]
    double roughness;      // [m]
    double structureScale; // [m]
    double dampingHor, dampingVert, hardness, density, cableDampingTangential, cableDampingNormal;
    baselib::RingOutline oceanOutline;
    Ogre::SceneManager* scene = nullptr;     // borrowed
    Ogre::SceneNode* worldNode = nullptr;    // owned by the scene
    Ogre::Entity* oceanSurface = nullptr;    // owned by the scene
    Ogre::Entity* subOceanSurface = nullptr; // owned by the scene
    double surfaceTextureScale;              // [m]
    double bottomTextureScale;               // [m]
    double terrainRadius;                    // [m]
    int terrainRings;
    std::string surfaceMaterial, subSurfaceMaterial, seabedMaterial;
};
