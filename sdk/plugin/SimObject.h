#pragma once

#include "ISimObjectCreator.h"
#include "KorvoExport.h"

#include <string>

namespace Ogre {
class Root;
}
class IStateUpdater;

// Base class of every model object. The engine creates objects through a library's
// getSimObject, calls these operations at fixed points of a run and deletes them through
// the virtual destructor. T is time [s]; X and dXdT span the whole state vector, and an
// object touches only its own elements (from the first indices RegisterState gave it).
class KORVO_API SimObject {
public:
    explicit SimObject(std::string name_) : name(std::move(name_)) {}
    virtual ~SimObject() = default;
    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;

    // flag is true for the one evaluation per step at an accepted state and false for
    // solver stages and trial evaluations.
    virtual void OdeFcn(double T, const double* X, double* dXdT, bool flag) = 0;
    // Called only while some own state is still NaN; writes own initial values into
    // values. Objects that cannot derive their initial states keep this default.
    virtual void InitialConditionSetup(double /*T*/, const double* /*X0*/, double* /*values*/,
                                       ISimObjectCreator* creator) {
        creator->RaiseError("input file has insufficient information to generate all initial "
                            "conditions");
    }
    virtual void FinalSetup(double /*T*/, const double* /*X0*/, ISimObjectCreator* /*creator*/) {}
    // Does nothing to the states. It notes that it ran, so that the engine, after one round,
    // leaves out the objects that keep it; an override therefore never calls it.
    virtual void StateUpdate(double /*T*/, const double* /*X*/, IStateUpdater* /*updater*/) {
        keepsEmptyStateUpdate = true;
    }
    virtual void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) = 0;
    virtual void RenderUpdate(double T, const double* X) = 0;

    const std::string& GetName() const { return name; }
    // True once the default StateUpdate has run for this object.
    bool KeepsEmptyStateUpdate() const { return keepsEmptyStateUpdate; }
    // True once an OdeFcn that does nothing has run for this object (NoteEmptyOdeFcn).
    bool KeepsEmptyOdeFcn() const { return keepsEmptyOdeFcn; }

protected:
    // For an OdeFcn that does nothing at all, whatever its arguments: called from it, it lets
    // the engine leave the object out of the evaluations after the first. An OdeFcn that
    // does anything, such as one that calls a base class's empty OdeFcn, never calls it.
    void NoteEmptyOdeFcn() { keepsEmptyOdeFcn = true; }

    std::string name;

private:
    bool keepsEmptyStateUpdate = false;
    bool keepsEmptyOdeFcn = false;
};

// The signature of the one function every model library exports.
typedef SimObject* (*GetSimObjectFn)(std::string classKey, std::string objectName,
                                     ISimObjectCreator* creator);
