/*
 * Writes the magnitudes of a signal into a buffer sized once at construction, so an evaluation
 * allocates nothing; the pointer it returns refers to values that the next call overwrites.
 */
#include "CAbsolute.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

#include <cmath>

CAbsolute::CAbsolute(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CAbsolute::Out));
}

const double* CAbsolute::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = std::fabs(x[i]);
    return out.data();
}
