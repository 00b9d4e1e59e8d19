#pragma once

#include "SimObject.h"

#include <vector>

// A piecewise-constant signal from the lists "Times" and "Values" (one value per time,
// times ascending), the same on every element of "Out". Each value holds from just after
// its time up to and including the next time; the first value also holds before the
// first time, the last one after the last time.
class CSignalList : public SimObject {
public:
    CSignalList(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double T, const double* X);

    int PortWidth;
    int n = 0;
    std::vector<double> rows;  // n rows of PortWidth values
    std::vector<double> times; // [s]
};
