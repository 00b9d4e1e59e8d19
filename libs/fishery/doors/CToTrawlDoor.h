#pragma once

#include "doors/CTrawlDoor_base.h"

class IBottomDepth;
namespace Ogre {
class ParticleEmitter;
class ParticleSystem;
} // namespace Ogre

// The trawl door with sea-bed contact at its four plate corners. A corner below the bed
// carries a penetration share p = h c / 4 (h below the bed, at most the plate diagonal);
// their sum S gives a bed reaction of 5e4 S [N] straight up at the penetration-weighted
// corner point and a drag-like resistance on the body velocity. The bed comes from
// "IBottomDepth" or, in a sea environment, from its sea depth. A cloud of particles
// rises where a corner nears the bed. Outputs "Roll" and "Pitch" [rad] (the z components
// of the turned body y and x axes, mirrored for a port door) and "AngleOfAttack" [rad], each
// for the time and states of the read.
class CToTrawlDoor : public CTrawlDoor_base {
public:
    CToTrawlDoor(std::string name_, ISimObjectCreator* creator);
    ~CToTrawlDoor() override;

    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    void AddBottomContact(double T, const double* X) override;

    const double* GetRoll(double T, const double* X);
    const double* GetPitch(double T, const double* X);
    const double* GetAngleOfAttack(double T, const double* X);

    double MeanPenetration() const { return meanPenetration; }

protected:
    // World corners and their heights below the bed for the states X, with the rotation
    // rotation (body to world).
    void UpdateCorners(const double* X, const double* rotation);
    // asin of the z component of the body axis turned into the world frame by the
    // normalised attitude, mirrored for a port door.
    double AxisTilt(const double* X, const double* axis) const;
    // z of the bed under (x, y), or NaN without a bed.
    double BedDepthAt(double x, double y) const;

    IBottomDepth** bottomDepth = nullptr; // borrowed, the basic environment's slot
    double cornerWorld[12];               // [m]
    double cornerBelowBed[4];             // [m], positive inside the bed
    double meanPenetration = 0.0;         // [m]
    double roll = 0.0;
    double pitch = 0.0;
    double angleOfAttack = 0.0;               // of the latest read [rad]
    Ogre::ParticleSystem* cloud = nullptr;    // owned by the scene manager
    Ogre::ParticleEmitter* emitter = nullptr; // owned by the cloud
    Ogre::SceneNode* cloudNode = nullptr;     // owned by the scene manager
};
