#pragma once

#include "SimObject.h"

#include <ctime>

// Simulation time and the local wall-clock time of day. "SimTime" is T and
// "ElapsedSimTime" T minus the time of the final set-up; "WallTime" is (hour, minute,
// second) now, and "ElapsedWallTime" the differences to the time of day at the final
// set-up, component by component and not carried (10:59:50 to 11:00:10 gives 1, -59, -40).
// Until the final set-up the start is the moment of construction and time 0.
class CClock : public SimObject {
public:
    CClock(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* SimTime(double T, const double* X);
    const double* ElapsedSimTime(double T, const double* X);
    const double* WallTime(double T, const double* X);
    const double* ElapsedWallTime(double T, const double* X);

    double simTime = 0.0;        // [s]
    double elapsedSimTime = 0.0; // [s]
    double wallTime[3] = {0.0, 0.0, 0.0};
    double elapsedWallTime[3] = {0.0, 0.0, 0.0};
    double startSimTime = 0.0; // [s]
    std::tm startWallTime{};
};
