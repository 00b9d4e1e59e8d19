#pragma once

#include "SimObject.h"

#include <vector>

// The fixed vector "Value" as the port "Out", as wide as the list.
class CConstant : public SimObject {
public:
    CConstant(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

private:
    const double* Out(double T, const double* X);

    std::vector<double> values;
};
