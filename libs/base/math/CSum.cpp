/*
 * Adds a configurable number of equally wide signals. Both counts are checked before they size the
 * vectors.
 */
#include "CSum.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

CSum::CSum(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->GetInt("NumInput", &NumInput);
    baselib::RequireCount(creator, "NumInput", NumInput, kMaxPortCount);
    creator->GetInt("PortWidth", &PortWidth);
    baselib::RequireCount(creator, "PortWidth", PortWidth, kMaxPortWidth);
    // The elements' addresses are registered below, so this vector must not be resized afterwards.
    inputs.assign(static_cast<size_t>(NumInput), nullptr);
    out.assign(static_cast<size_t>(PortWidth), 0.0);
    for (int k = 0; k < NumInput; ++k)
        creator->RegisterInputPort("In" + IntToString(k + 1), PortWidth, &inputs[k]);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSum::Out));
}

const double* CSum::ComputeOutput(double T, const double* X) {
    // The buffer still holds the previous call's sum, which would otherwise be added in again.
    for (int i = 0; i < PortWidth; ++i)
        out[i] = 0.0;
    for (ISignalPort* port : inputs) {
        const double* x = port->GetValues(T, X);
        for (int i = 0; i < PortWidth; ++i)
            out[i] += x[i];
    }
    return out.data();
}

// This non-virtual function is the one registered; the virtual call inside it reaches a derived
// class's override.
const double* CSum::Out(double T, const double* X) {
    return ComputeOutput(T, X);
}
