#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"

#include <vector>

class CKvCamera;
class ISignalPort;

// Flies the engine camera along waypoints: at time "Times"[i] it looks at the point of
// input "Pos<i+1>" from "Distance"[i] at bearing "Azimuth"[i] and "Elevation"[i] (degrees;
// z down, so a positive elevation looks up). Distance and angles change linearly over a
// segment; the look-at point glides to the segment's end point over its first
// "PositionFilterTime" seconds. Moves the camera per rendered frame only, so it does
// nothing without the 3-D view.
class CCameraController : public SimObject {
public:
    CCameraController(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;

private:
    // The list parameter for n waypoints; a shorter list repeats its last value.
    void ReadWaypointList(ISimObjectCreator* creator, const char* parameter,
                          std::vector<double>& values);
    void ReadPoint(int waypoint, double T, const double* X, double out[3]);

    int n = 0;                        // waypoints
    int segment = 0;                  // the path runs from waypoint segment to segment + 1
    std::vector<double> times;        // [s], increasing
    std::vector<double> distances;    // [m]
    std::vector<double> azimuths;     // [rad], unwrapped: neighbours less than pi apart
    std::vector<double> elevations;   // [rad]
    std::vector<ISignalPort*> points; // "Pos1"..."Pos<n>", 3 each
    double lookAt[3] = {0.0, 0.0, 0.0};
    double positionFilterTime = 1.0; // [s]
    CKvCamera* camera = nullptr;     // borrowed from the shared resource "CKvCamera"
    FiniteDrawGuard drawGuard;       // skips the frames that Ogre could not take
};
