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

// A rigid body with six degrees of freedom under a force and a moment given in the global
// frame (z down) and gravity. States: "Pos" (global, m), "Quater" (attitude, unit
// quaternion w, x, y, z, body to global), "LocalVel" (body frame, m/s) and "AngVel"
// (body frame, rad/s). The rotational inertia per body axis is the mass times the
// "InertiaRadi" value, not its square, and the equations carry no w x v or w x Iw terms.
class C6DBody : public SimObject {
public:
    C6DBody(std::string name_, ISimObjectCreator* creator);
    ~C6DBody() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // Rates of the body's states from the global force F and moment M plus extra force and
    // moment in the body frame; every argument is a 3-vector but the quaternions.
    virtual void Dynamics(const double* extraForce, const double* extraMoment, const double* F,
                          const double* M, const double* localVel, const double* angVel,
                          const double* quater, double* dLocalVel, double* dAngVel, double* dQuater,
                          double* dPos);
    virtual const double* GetPos(double T, const double* X);
    // Velocity in the global frame, R(q) LocalVel.
    virtual const double* GetVel(double T, const double* X);
    virtual const double* GetQuater(double T, const double* X);
    virtual const double* GetLocalVel(double T, const double* X);
    virtual const double* GetAngVel(double T, const double* X);

protected:
    ISignalPort* Moment = nullptr;
    ISignalPort* Force = nullptr;
    double Mass;               // [kg]
    double gravity;            // [m/s^2], along +z
    double globalVel[3];       // GetVel's result [m/s]
    double translationMass[3]; // per body axis [kg]
    double rotationInertia[3]; // per body axis [kg m^2]
    int32_t posIndex;
    int32_t quaterIndex;
    int32_t localVelIndex;
    int32_t angVelIndex;
    double Size[3];
    std::string Material; // read for compatibility; the mesh keeps its own material
    std::string Mesh;
    double MeshScale[3];
    double MeshOrigin[3];                   // added to the drawn position in the global frame [m]
    Ogre::Entity* entity = nullptr;         // owned by the scene manager
    Ogre::SceneNode* node = nullptr;        // owned by the scene manager
    Ogre::SceneManager* sceneMgr = nullptr; // the view's "main"
    FiniteDrawGuard drawGuard;              // skips the frames that Ogre could not take
};
