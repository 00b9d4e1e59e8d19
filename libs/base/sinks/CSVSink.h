#pragma once

#include "SimObject.h"

#include <fstream>
#include <memory>
#include <string>

class ISignalPort;

// Writes "In" to a comma-separated file, one row "T,v0,...,v<n-1>" per integrator step
// (the step-flagged evaluation only), after the header "T,<file>_0,...,<file>_<n-1>".
class CSVSink : public SimObject {
public:
    CSVSink(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;
    void FinalSetup(double T, const double* X0, ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    ISignalPort* in = nullptr;
    std::string fileName;
    std::unique_ptr<std::ofstream> file;
    int PortWidth = 0;
    std::string line; // reused for every row, so rows stop allocating once it has grown
};
