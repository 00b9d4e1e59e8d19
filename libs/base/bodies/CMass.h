#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <cstdint>
#include <string>

class ISignalPort;
namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

// A point mass driven by a force in the global frame (z down). States "Pos" [m] and
// "Vel" [m/s]; drawn as a mesh under the node "<name>FollowNode", which the camera can
// follow.
class CMass : public SimObject {
public:
    CMass(std::string name_, ISimObjectCreator* creator);
    ~CMass() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // Pointers to the states inside X.
    virtual const double* GetPos(double T, const double* X);
    virtual const double* GetVel(double T, const double* X);

protected:
    double Mass; // [kg]
    ISignalPort* Force = nullptr;
    int32_t posIndex;
    int32_t velIndex;
    std::string Material;
    std::string Mesh;
    double Scale;
    Ogre::Entity* entity = nullptr;         // owned by the scene manager
    Ogre::SceneNode* node = nullptr;        // owned by the scene manager
    Ogre::SceneManager* sceneMgr = nullptr; // the view's "main"
    FiniteDrawGuard drawGuard;              // skips the frames that Ogre could not take
};
