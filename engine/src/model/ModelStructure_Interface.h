#pragma once

#include "IModelPortResetter.h"

#include <string>
#include <vector>

namespace Ogre {
class Root;
}
class ExternalLink;
class IStateUpdater;
class SimObject;

// The engine's view of a built model, as the integrators, the output timers, the Kalman
// assembly, the C interface and the 3-D view use it.
class ModelStructure_Interface {
public:
    virtual ~ModelStructure_Interface() = default;
    virtual int GetNumStates() = 0;
    // Copies the initial state vector into out and releases it; false once handed out.
    virtual bool GetInitialStates(double* out) = 0;
    virtual std::vector<std::string> GetStateTags() = 0;
    virtual std::vector<std::string> GetStateObjects() = 0;
    virtual std::vector<ExternalLink*> GetExternalLinks() = 0;
    virtual bool HasKalmanObjects() = 0;
    virtual std::vector<SimObject*> GetSimObjects() = 0;
    // One evaluation of every derivative; flag as for SimObject::OdeFcn.
    virtual bool OdeFcn(double T, const double* X, double* dXdT, bool flag) = 0;
    // One results row at (T, X).
    virtual void WriteOutput(double T, const double* X) = 0;
    virtual void StateUpdate(double T, const double* X, IStateUpdater* updater) = 0;
    virtual void RenderInit(Ogre::Root* root) = 0;
    virtual void RenderUpdate(double T, const double* X) = 0;
};
