#pragma once

#include "SimObject.h"

#include <string>

// Common base of the signal blocks: they draw nothing, and only the blocks with states
// have anything to integrate.
class CBlock : public SimObject {
public:
    explicit CBlock(std::string name_) : SimObject(std::move(name_)) {}

    void OdeFcn(double, const double*, double*, bool) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
};
