/*
 * Reduces each element of a signal to its sign by two strict comparisons; an element that fails
 * both falls through to 0, so no separate test for zero or NaN is needed.
 */
#include "CSign.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

CSign::CSign(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSign::Out));
}

const double* CSign::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = x[i] > 0.0 ? 1.0 : (x[i] < 0.0 ? -1.0 : 0.0);
    return out.data();
}
