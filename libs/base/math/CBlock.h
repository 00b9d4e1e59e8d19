#pragma once

#include "SimObject.h"

#include <string>

// Common base of the signal blocks: they draw nothing, and only the blocks with states
// have anything to integrate; the others compute only in their output functions, and the
// engine stops calling their empty OdeFcn after the first evaluation.
class CBlock : public SimObject {
public:
    explicit CBlock(std::string name_) : SimObject(std::move(name_)) {}

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
};
