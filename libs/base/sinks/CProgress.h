#pragma once

#include "SimObject.h"

#include <string>

// Keeps a small file that another program can poll with the percentage of the end time
// reached, rewritten at every integrator step ("45.67", "100"; "0.00" with an open end;
// "100" when the end time is 0 or less). The file holds no line end.
class CProgress : public SimObject {
public:
    CProgress(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // The file's text at time T [s] for the end time [s].
    static std::string ProgressText(double T, double endTime);

private:
    std::string fileName;
    double endTime; // [s]; +infinity for an open end
};
