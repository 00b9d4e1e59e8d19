#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <Eigen/Core>
#include <string>
#include <vector>

class ICommonComputation;
class ISignalPort;
namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

// The spheres of one box of the ball-box example, falling under "Gravity" (+z, down) and
// bouncing off the walls of the box at "BoxPos", turned by "BoxRot", and off each other.
// Contacts are penalty springs without damping or friction; two spheres press with the
// series stiffness of theirs. States "Pos" and "Vel", sphere by sphere [m, m/s]. "ForceOut" is
// the net force of the spheres on the box less their weights [N]: zero for spheres at rest on
// its floor. Forces are computed once per evaluation, for that evaluation's time and states.
class CBall : public SimObject {
public:
    CBall(std::string name_, ISimObjectCreator* creator);
    ~CBall() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

    virtual const double* PositionOutput(double T, const double* X);
    virtual const double* VelocityOutput(double T, const double* X);
    const double* GetForceOut(double T, const double* X);

private:
    void ComputeForces(double T, const double* X);

    int Count;
    double Gravity;                                 // [m/s^2]
    std::vector<double> masses, radii, stiffnesses; // [kg], [m], [N/m]
    double dimensions[3];                           // box edges [m]
    Eigen::Vector3d normals[6];                     // of the faces, box frame
    int sides[6] = {0, 0, 0, 0, 0, 0};              // fixed by the first sphere
    Eigen::VectorXd wallTerms;                      // per sphere: walls' sum less weight [N]
    Eigen::VectorXd contacts;                       // sphere-sphere forces [N]
    ISignalPort* BoxPos = nullptr;
    ISignalPort* BoxRot = nullptr;
    int positionIndex, velocityIndex;
    double forceOut[3] = {0.0, 0.0, 0.0};
    ICommonComputation* forces = nullptr; // ComputeForces, once per evaluation
    std::string material, mesh;
    double scale;
    Ogre::SceneManager* sceneMgr = nullptr; // borrowed
    std::vector<Ogre::SceneNode*> nodes;    // owned by the scene
    std::vector<Ogre::Entity*> entities;    // owned by the scene
    FiniteDrawGuard drawGuard;              // skips the frames that Ogre could not take
};
