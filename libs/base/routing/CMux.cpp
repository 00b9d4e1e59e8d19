/*
 * Concatenates the input vectors in one buffer. The constructor adds up the widths while
 * registering the inputs, then sizes the buffer and the output by the total; Out refills the
 * buffer at each call, so a returned array holds its values until the next one.
 */
#include "CMux.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

CMux::CMux(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->GetInt("NumInput", &NumInput);
    baselib::RequireCount(creator, "NumInput", NumInput, kMaxPortCount);
    // The engine keeps the slot addresses, so the slot array must not move once the first
    // input is registered.
    inputs.assign(static_cast<size_t>(NumInput), nullptr);
    widths.assign(static_cast<size_t>(NumInput), 0);
    for (int i = 1; i <= NumInput; ++i) {
        const std::string parameter = "InPortWidth" + IntToString(i);
        int width = 0;
        creator->GetInt(parameter, &width);
        baselib::RequireNonNegative(creator, parameter, width);
        baselib::AddPortWidth(creator, parameter, width, totalWidth);
        widths[i - 1] = width;
        creator->RegisterInputPort("In" + IntToString(i), width, &inputs[i - 1]);
    }
    out.assign(static_cast<size_t>(totalWidth), 0.0);
    creator->RegisterOutputPort("Out", totalWidth, AsOutputFn(&CMux::Out));
}

const double* CMux::Out(double T, const double* X) {
    // Runs on across the inputs without being reset: widths 2 and 3 put the second input at
    // elements 2 to 4.
    double* next = out.data();
    for (int k = 0; k < NumInput; ++k) {
        const double* x = inputs[k]->GetValues(T, X);
        for (int i = 0; i < widths[k]; ++i)
            *next++ = x[i];
    }
    return out.data();
}
