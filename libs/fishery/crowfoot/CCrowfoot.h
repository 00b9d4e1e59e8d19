#pragma once

#include "FiniteDrawGuard.h"
#include "SimObject.h"
#include "crowfoot/CCrowfootMath.h"
#include "filters/Filters.h"

#include <memory>
#include <vector>

class ICommonComputation;
class ISignalPort;
namespace Ogre {
class SceneManager;
}

// A massless knot joining one to three lines ("NumLines") of lengths "LineLength" + i to
// their attachment points "LinePos" + i (world frame) under the pull "ExternalForce". It
// has no states: each evaluation places the knot "ExternalPos" for its own time and states
// and splits the pull, smoothed over the last three step starts, into the line forces
// "LineForce" + i (from the attachment point towards the knot) and tensions
// "LineTension" + i.
class CCrowfoot : public SimObject {
public:
    CCrowfoot(std::string name_, ISimObjectCreator* creator);
    ~CCrowfoot() override;

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    // The pull's sample of the step, at its start.
    void StateUpdate(double T, const double* X, IStateUpdater* updater) override;
    void InitialConditionSetup(double T, const double* X0, double* values,
                               ISimObjectCreator* creator) override;
    void RenderInit(Ogre::Root* root, ISimObjectCreator* creator) override;
    void RenderUpdate(double T, const double* X) override;
    virtual const double* GetExternalPos(double T, const double* X);
    virtual const double* GetExternalVel(double T, const double* X);
    virtual const double* GetLineForce(double T, const double* X, int index);
    virtual const double* GetLineTension(double T, const double* X, int index);

    // The knot solves for up to three lines and says so for more; a count beyond this is
    // no bridle at all, only memory.
    static constexpr int kMaxLines = 1000;

private:
    void ReadLines(double T, const double* X);
    // The lines and the knot for (T, X), once per evaluation.
    void PlaceKnot(double T, const double* X);

    ICommonComputation* knotComputation = nullptr; // PlaceKnot
    int NumLines;
    ISignalPort* externalForce = nullptr;
    std::vector<ISignalPort*> linePos;
    std::vector<ISignalPort*> lineLength;
    std::vector<double> lineForces;   // 3 per line, as last queried [N]
    std::vector<double> lineTensions; // as last queried [N]
    std::vector<double> points;       // attachment points for the drawing [m]
    double knot[3] = {0.0, 0.0, 0.0}; // [m]
    double velocity[3] = {0.0, 0.0, 0.0};
    nrv::filters::FIR pullFilter;
    std::unique_ptr<CCrowfootMath> math;
    FiniteDrawGuard drawGuard; // skips the frames that Ogre could not take
};
