/*
 * Adds a constant to a signal; the constant is read once at construction, where PortWidth is
 * declared first because the initializers of bias and out use it.
 */
#include "CBias.h"

#include "ISignalPort.h"

namespace {

// The text of "Quan" is the default for "Bias": "Quan" 2 alone yields 2, "Quan" 2 with "Bias" 3
// yields 3.
std::string ReadBiasText(ISimObjectCreator* creator) {
    std::string quan;
    creator->GetStringDefault("Quan", &quan, "");
    std::string bias;
    creator->GetStringDefault("Bias", &bias, quan);
    return bias;
}

} // namespace

CBias::CBias(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      bias(creator, "Bias", ReadBiasText(creator), PortWidth), out(static_cast<size_t>(PortWidth)) {
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CBias::Out));
}

const double* CBias::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        out[i] = bias[i] + x[i];
    return out.data();
}
