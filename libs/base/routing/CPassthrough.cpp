/*
 * Forwards the pointer to the input's values without copying, so it needs no buffer and gives both
 * ports the same width.
 */
#include "CPassthrough.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

CPassthrough::CPassthrough(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CPassthrough::Out));
}

const double* CPassthrough::Out(double T, const double* X) {
    return in->GetValues(T, X);
}
