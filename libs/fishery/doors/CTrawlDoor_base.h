#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <string>

class CEnvironment;
class ICommonComputation;
class ICurrentVel;
class ISignalPort;
namespace Ogre {
class Entity;
class SceneNode;
} // namespace Ogre

// A rigid trawl door with six degrees of freedom. World frame z down, surface at z = 0;
// body frame x along the chord, y normal to the plate (the side the lift acts on), z along
// the span (down for an upright door). States "Pos" (world), "Quater" (w, x, y, z, body to
// world), "LocalVel" and "Omega" (body frame). The inputs "Force1", "Force2" and "Force3"
// are world-frame forces on the door at the warp, upper-bridle and lower-bridle points.
//
// The hydrodynamic load comes from coefficients fitted to tank measurements as functions
// of the angle of attack and a second flow angle, valid near the design point (20 degrees,
// 0.15 rad); away from it they fade into a cross-flow drag model. The generalised mass is
// a fixed diagonal 5000 kg (kg m^2): "Mass" enters only weight and buoyancy, buoyancy uses
// sea water of 1025 kg/m^3, and the damping acts on absolute, not relative, velocities. A
// port door mirrors the load of a starboard door in the body y direction.
//
// The steps of the load build-up are virtual so that door variants replace single ones.
class CTrawlDoor_base : public SimObject {
public:
    CTrawlDoor_base(std::string name_, ISimObjectCreator* creator);
    ~CTrawlDoor_base() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    // Body-frame load (force, moment) of the relative 6-velocity u (velocity through the
    // water, then Omega); also gives the flow angles and the flow speed.
    virtual void HydrodynamicLoad(const double* u, double* alphaOut, double* betaOut,
                                  double* speedOut, double* load);
    virtual void LoadFromCoefficients(double area, double rho, const double* u, double alpha,
                                      double beta, double speed, const double* C, double* load);
    virtual void ForceCoefficients(double alpha, double beta, double* C);
    // Angle of attack alpha = -atan2(v_y, v_x) in [-pi, pi), second angle
    // beta = atan2(v_z, v_x) in (-pi, pi], and |v|.
    virtual void FlowAngles(const double* v, double* alphaOut, double* betaOut, double* speedOut);
    virtual void AddInputForces(double T, const double* X);
    virtual void AddWeightAndBuoyancy(double T, const double* X);
    virtual void AddHydrodynamicLoad(double T, const double* X);
    virtual void AddDamping(double T, const double* X);
    virtual void AddBottomContact(double T, const double* X);
    virtual void WriteDerivatives(double T, const double* X, double* dXdT);
    virtual void UpdateKinematics(double T, const double* X);
    // The velocity through the water and Omega in the body frame for (T, X), and the body to
    // world rotation; touches no member, so any output may ask for it.
    void RelativeVelocity(double T, const double* X, double* rotation, double* worldCurrent,
                          double* relative) const;
    // Adds a world-frame force acting at a body-frame point to the total load.
    virtual void AddForceAtPoint(const double* point, const double* worldForce);
    // The common computation: world positions and velocities of the attachment points.
    virtual void UpdateAttachmentPoints(double T, const double* X);

    const double* GetPointPos(double T, const double* X, int index);
    const double* GetPointVel(double T, const double* X, int index);

    // The last evaluation's values, for derived doors and tests.
    const double* TotalLoad() const { return totalLoad; }
    const double* HydroLoad() const { return hydroLoad; }
    double Chord() const { return chord; }
    double Span() const { return span; }

protected:
    // Attachment points in port order: 1 warp, 2 upper bridle, 3 lower bridle.
    enum Point { kWarp = 0, kUpperBridle = 1, kLowerBridle = 2 };

    double Mass;      // [kg], weight and buoyancy only
    double Density;   // of the door material [kg/m^3]
    double Area;      // plate area [m^2]
    double Curvature; // camber depth [m], drawing only
    bool IsPort;
    double Rho; // water density of the hydrodynamic load [kg/m^3]
    double AR;  // aspect ratio span/chord
    double MaxLiftCoeff;
    double DragCoeffAtMaxLift;
    double VisualizationScale;
    double LengthScale;
    double BreadthScale;
    double CurvatureScale;
    std::string Mesh;
    double WarpPos[3]; // body frame [m]
    double LBPos[3];   // body frame [m]
    double UBPos[3];   // body frame [m]
    double COG[3];     // body frame [m]

    double chord;        // c [m]
    double span;         // s [m]
    double loadScale[6]; // (kD, kL, 1, kL, kD, kL)
    double inverseMass[36];
    double corners[12]; // plate corners, body frame [m]

    double R[9];            // body to world, from the quaternion as stored
    double worldVel[3];     // [m/s]
    double current[3];      // world frame [m/s]
    double bodyCurrent[3];  // body frame [m/s]
    double relativeVel[6];  // body frame: velocity through the water, then Omega
    double totalLoad[6];    // body frame [N, N m]
    double hydroLoad[6];    // body frame [N, N m]
    double alpha = 0.0;     // angle of attack [rad]
    double beta = 0.0;      // second flow angle [rad]
    double flowSpeed = 0.0; // [m/s]
    double pointPos[9];     // world, per attachment point [m]
    double pointVel[9];     // world, per attachment point [m/s]
    const double* bodyPoints[3];

    int posIndex;
    int quaterIndex;
    int localVelIndex;
    int omegaIndex;
    ISignalPort* force1 = nullptr; // at the warp point
    ISignalPort* force2 = nullptr; // at the upper bridle
    ISignalPort* force3 = nullptr; // at the lower bridle
    ICommonComputation* attachmentPoints = nullptr;
    CEnvironment* environment = nullptr;  // borrowed
    ICurrentVel** basicCurrent = nullptr; // borrowed, the basic environment's slot
    Ogre::SceneNode* node = nullptr;      // owned by the scene manager
    Ogre::Entity* entity = nullptr;       // owned by the scene manager
    FiniteDrawGuard drawGuard;            // skips the frames that Ogre could not take
};
