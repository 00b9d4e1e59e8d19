#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>
#include <vector>

class ICommonComputation;
namespace Ogre {
class Entity;
class SceneNode;
} // namespace Ogre

// A towing vessel on a kinematic track: it sails at speed V along its heading psi and
// turns towards a wanted heading at the rate ApSpeed * (wanted - psi), the difference
// taken the short way round. States "Pos" (x, y in the world frame, z down) and "Heading"
// (psi [rad] from world x towards y, never wrapped). The warp attachment points are held
// in the body frame (x forward, y to starboard, z down) and offered in the world frame at
// the vessel's depth "Draught". Derived vessels give speed and wanted heading for each
// evaluation's time and states and hook into OnKinematicsUpdated.
class CTrawlVessel : public SimObject {
public:
    CTrawlVessel(std::string name_, ISimObjectCreator* creator);
    ~CTrawlVessel() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    // Runs after the common computation has updated the world kinematics.
    virtual void OnKinematicsUpdated(double T, const double* X);

    const double* GetWarpPos(double T, const double* X, int index);
    const double* GetWarpVel(double T, const double* X, int index);
    const double* GetPos(double T, const double* X);
    const double* GetVel(double T, const double* X);
    const double* GetHeading(double T, const double* X);

protected:
    void UpdateKinematics(double T, const double* X);
    // V [m/s] and the wanted heading [rad] at (T, X): the parameters' values here.
    virtual double Speed(double T, const double* X);
    virtual double WantedHeading(double T, const double* X);

    double Length;        // hull length [m]
    double Breadth;       // [m]
    double Draught;       // [m]; the z of the vessel's position
    double ApSpeed;       // heading rate constant [1/s]
    int NumWarps;         // 1 to 4
    double speed;         // V [m/s], "InitialSpeed"
    double wantedHeading; // [rad], "InitialHeading"
    double LengthScale;   // drawing scales
    double BreadthScale;
    double DepthScale;
    std::string MeshName;             // without ".mesh"
    double Pitch;                     // drawing trim [rad]
    double DeltaRenderPos[3];         // drawing offset [m]
    double WarpPosPrt[3];             // body frame [m]
    double WarpPosStb[3];             // body frame [m]
    std::vector<double> warpPoints;   // body frame, 3 per warp [m]
    std::vector<double> warpWorldPos; // world frame, 3 per warp [m]
    double worldPos[3];               // [m]
    double worldVel[3];               // [m/s]
    int posIndex;
    int headingIndex;
    ICommonComputation* kinematics = nullptr;
    Ogre::SceneNode* node = nullptr;                     // owned by the scene manager
    Ogre::Entity* entity = nullptr;                      // owned by the scene manager
    double initialOrientation[4] = {1.0, 0.0, 0.0, 0.0}; // of the node after scaling (w, x, y, z)
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
