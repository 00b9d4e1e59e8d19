/*
 * Scales a signal by a constant read at construction. The constructor also chooses which of two
 * output functions serves "Out", so the width is not tested again in an evaluation.
 */
#include "CGain.h"

#include "ISignalPort.h"

namespace {

std::string ReadGainText(ISimObjectCreator* creator) {
    std::string text;
    creator->GetString("Gain", &text);
    return text;
}

} // namespace

CGain::CGain(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      gain(creator, "Gain", ReadGainText(creator), PortWidth) {
    creator->RegisterInputPort("In", PortWidth, &in);
    // A single signal, the commonest use, goes without the loop and the per-element lookup.
    if (PortWidth == 1) {
        scalarGain = gain[0];
        creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CGain::OutScalar));
    } else {
        // Any width but 1 comes here. For width 1 the vector stays empty, so Out must not be
        // registered for that case.
        out.resize(static_cast<size_t>(PortWidth));
        creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CGain::Out));
    }
}

const double* CGain::OutScalar(double T, const double* X) {
    scalarOut = *in->GetValues(T, X) * scalarGain;
    return &scalarOut;
}

// ValueList's index operator serves a shared gain and a per-element gain alike, so the loop needs
// no case for either.
const double* CGain::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = x[i] * gain[i];
    return out.data();
}
