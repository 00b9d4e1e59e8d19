#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <vector>

class CKvCamera;
class ISignalPort;

// Places the engine camera at input "Position<i>" turned to "Yaw<i>" (bearing) and
// "Pitch<i>" (elevation) once waypoint time "Time"[i-1] has passed; with "Interpolate" it
// moves linearly towards the next waypoint meanwhile. Angles in radians, or degrees with
// "UseDegrees". Moves the camera per rendered frame only.
class CCameraController2 : public SimObject {
public:
    CCameraController2(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    double ReadAngle(ISignalPort* port, double T, const double* X) const;
    void Place(double T, const double position[3], double yaw, double pitch);

    CKvCamera* camera = nullptr; // borrowed from the shared resource "CKvCamera"
    int n = 0;                   // waypoints
    bool interpolate = false;
    bool useDegrees = false;
    std::vector<ISignalPort*> positions; // 3 each
    std::vector<ISignalPort*> yaws;      // 1 each
    std::vector<ISignalPort*> pitches;   // 1 each
    int current = -1;                    // -1 until the first waypoint time has passed
    std::vector<double> times;           // [s], increasing
    FiniteDrawGuard drawGuard;           // skips the frames that Ogre could not take
};
