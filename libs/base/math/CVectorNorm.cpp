/*
 * Registers one vector input and a single-value output; each evaluation keeps the input's norm in
 * a member so that the returned pointer stays valid.
 */
#include "CVectorNorm.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "VectorHelpers.h"

CVectorNorm::CVectorNorm(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&CVectorNorm::Out));
}

const double* CVectorNorm::Out(double T, const double* X) {
    out = Norm(in->GetValues(T, X), PortWidth);
    return &out;
}
