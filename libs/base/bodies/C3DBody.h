#pragma once

#include "CMass.h"

// A point mass under gravity besides its force: 9.81 m/s^2 along +z (down).
class C3DBody : public CMass {
public:
    C3DBody(std::string name_, ISimObjectCreator* creator);
    ~C3DBody() override;

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;

protected:
    double gravity; // [m/s^2]
};
