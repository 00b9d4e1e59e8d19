/*
 * Lets CMass assign the rates first, then adds gravity, an acceleration independent of mass, to
 * the vertical one.
 */
#include "C3DBody.h"

#include "PhysicalConstants.h"

C3DBody::C3DBody(std::string name_, ISimObjectCreator* creator)
    : CMass(std::move(name_), creator), gravity(kGravity) {}

C3DBody::~C3DBody() = default;

void C3DBody::OdeFcn(double T, const double* X, double* dXdT, bool flag) {
    CMass::OdeFcn(T, X, dXdT, flag);
    dXdT[velIndex + 2] += gravity;
}
