/*
 * Divides one signal by another of the same width into the block's own buffer.
 */
#include "CDivide.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

CDivide::CDivide(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In1", PortWidth, &in1);
    creator->RegisterInputPort("In2", PortWidth, &in2);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CDivide::Out));
}

const double* CDivide::Out(double T, const double* X) {
    // This pointer is used after "In2" is evaluated, so the values behind it must stay intact
    // during that call.
    const double* a = in1->GetValues(T, X);
    const double* b = in2->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = a[i] / b[i];
    return out.data();
}
