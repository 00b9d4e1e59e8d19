/*
 * Combines two scalar signals on demand: the engine calls the registered output function, which
 * pulls the inputs and keeps the result in a member, so the returned pointer outlives the call.
 */
#include "And.h"

#include "ISignalPort.h"
#include "Truth.h"

And::And(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->RegisterInputPort("In1", 1, &in1);
    creator->RegisterInputPort("In2", 1, &in2);
    creator->RegisterOutputPort("Out", 1, AsOutputFn(&And::Out));
}

const double* And::Out(double T, const double* X) {
    out = baselib::TruthValue(baselib::IsTrue(in1->GetValues(T, X)[0]) &&
                              baselib::IsTrue(in2->GetValues(T, X)[0]));
    return &out;
}
