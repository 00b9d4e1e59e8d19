/*
 * Inverts one scalar signal, pulling the input on each call and returning a pointer to its own
 * member.
 */
#include "Not.h"

#include "ISignalPort.h"
#include "Truth.h"

Not::Not(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->RegisterInputPort("In", 1, &in);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&Not::Out));
}

const double* Not::Out(double T, const double* X) {
    out = baselib::TruthValue(!baselib::IsTrue(in->GetValues(T, X)[0]));
    return &out;
}
