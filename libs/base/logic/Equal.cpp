/*
 * Compares two scalar signals each time its output function is called.
 */
#include "Equal.h"

#include "ISignalPort.h"
#include "Truth.h"

Equal::Equal(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->RegisterInputPort("In1", 1, &in1);
    creator->RegisterInputPort("In2", 1, &in2);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&Equal::Out));
}

const double* Equal::Out(double T, const double* X) {
    // The value is copied before "In2" is read, so nothing that second call does to a shared
    // buffer can change it.
    const double a = in1->GetValues(T, X)[0];
    const double b = in2->GetValues(T, X)[0];
    out = baselib::TruthValue(a == b);
    return &out;
}
