#pragma once

#include "SimObject.h"

#include <vector>

class ISignalPort;

// Softens small values: each input v with |v| below its tolerance tol (when tol > 1e-6)
// becomes (|v|/tol)^p · v, keeping its sign; other values pass unchanged. Each read of an
// output softens its input as it reads at that time.
class PreprocessData : public SimObject {
public:
    PreprocessData(std::string name_, ISimObjectCreator* creator);
    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    const double* Out(double T, const double* X, int index);

private:
    int n = 1;
    std::vector<ISignalPort*> inputs;
    std::vector<double> outputs;
    std::vector<double> tolerances;
    std::vector<double> exponents;
};
