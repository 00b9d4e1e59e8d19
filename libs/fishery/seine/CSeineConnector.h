#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

class ISignalPort;
namespace Ogre {
class Entity;
class SceneNode;
} // namespace Ogre

// The buoy that holds a warp end while the seine is set: with "Connected" above 0.5 it
// passes on "Pos2" and "Vel2" (the vessel's warp point) and is hidden; otherwise it
// passes on "Pos1" and "Vel1" and shows as a buoy with a flag at the surface.
class CSeineConnector : public SimObject {
public:
    CSeineConnector(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double /*T*/, const double* /*X*/, double* /*dXdT*/, bool /*flag*/) override {
        NoteEmptyOdeFcn();
    }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    virtual const double* GetPos(double T, const double* X);
    virtual const double* GetVel(double T, const double* X);

private:
    bool Connected(double T, const double* X);

    ISignalPort* connected = nullptr;
    ISignalPort* pos1 = nullptr;
    ISignalPort* vel1 = nullptr;
    ISignalPort* pos2 = nullptr;
    ISignalPort* vel2 = nullptr;
    Ogre::SceneNode* node = nullptr; // owned by the scene manager
    Ogre::Entity* entity = nullptr;  // owned by the scene manager
    FiniteDrawGuard drawGuard;       // skips the frames that Ogre could not take
};
