#include "CDerivative.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

#include <limits>

CDerivative::CDerivative(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      previous(static_cast<size_t>(PortWidth), 0.0),
      previousTime(-std::numeric_limits<double>::infinity()), out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CDerivative::Out));
}

const double* CDerivative::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    const double d = T - previousTime;
    for (int i = 0; i < PortWidth; ++i) {
        out[i] = d != 0.0 ? (x[i] - previous[i]) / d : 0.0;
        previous[i] = x[i];
    }
    previousTime = T;
    return out.data();
}
