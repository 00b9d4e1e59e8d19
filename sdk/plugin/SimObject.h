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
    virtual void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) = 0;
    virtual void RenderUpdate(double T, const double* X) = 0;

    // What the engine calls before each step: the object's StateUpdate (below).
    void RunStateUpdate(double T, const double* X, IStateUpdater* updater) {
        StateUpdate(T, X, updater);
    }
    const std::string& GetName() const { return name; }
    // True once RunStateUpdate has found that the object has no StateUpdate of its own: the
    // engine then leaves it out of the later rounds.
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
    // The object's own state update, which an object that has one overrides: it changes the
    // object's states through updater before a step. The default does nothing and notes that
    // the object has none. It is private, so that an override cannot call it and be taken for
    // an object without an update.
    virtual void StateUpdate(double /*T*/, const double* /*X*/, IStateUpdater* /*updater*/) {
        keepsEmptyStateUpdate = true;
    }

    bool keepsEmptyStateUpdate = false;
    bool keepsEmptyOdeFcn = false;
};

// The signature of the one function every model library exports.
typedef SimObject* (*GetSimObjectFn)(std::string classKey, std::string objectName,
                                     ISimObjectCreator* creator);
