#pragma once

#include "SimObject.h"

#include <string>
#include <vector>

// Base of the timed signal sources: "PortWidth" signals, no states and no inputs; the
// port "Out" gives the signals and "OutDot" their time derivatives at the time asked for.
// Every read computes the values of its own time: the integrators evaluate stages out of
// time order and step back after a rejected step.
class CSrcBase : public SimObject {
public:
    CSrcBase(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void FinalSetup(double, const double*, ISimObjectCreator*) override {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    // Fills the signal and derivative vectors for time T [s].
    virtual void ComputeSignal(double T) = 0;
    virtual const double* GetOut(double T, const double* X);
    virtual const double* GetOutDot(double T, const double* X);

protected:
    // One value per signal: a single value serves every signal; an absent parameter gives
    // every signal the default.
    void ReadSignalParameter(const std::string& parameter, std::vector<double>& target,
                             double defaultValue, ISimObjectCreator* creator);
    // Exactly one of two parameters must be given; true when it is the first.
    bool ReadAlternativeParameter(const std::string& first, double firstDefault,
                                  const std::string& second, double secondDefault,
                                  std::vector<double>& target, ISimObjectCreator* creator);

    std::vector<double> signal;
    std::vector<double> derivative;
    int PortWidth = 1;
};
