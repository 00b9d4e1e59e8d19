/*
 * Clamps a signal between limits that are read once at construction and expanded to one value per
 * element, so Out can index them directly.
 */
#include "CSaturation.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

#include <cmath>

CSaturation::CSaturation(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    std::string maxText;
    creator->GetString("Max", &maxText);
    std::string minText;
    creator->GetString("Min", &minText);
    upper = baselib::ValueList(creator, "Max", maxText, PortWidth).Expanded(PortWidth);
    lower = baselib::ValueList(creator, "Min", minText, PortWidth).Expanded(PortWidth);
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSaturation::Out));
}

const double* CSaturation::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i) {
        const double v = x[i];
        // Comparisons with NaN are false, so without this test a NaN would come out as the upper
        // limit.
        if (std::isnan(v)) {
            out[i] = v;
            continue;
        }
        // With limits -1 and 2, an input of 3 becomes 2 and skips the lower test; -4 passes this
        // line and becomes -1.
        double y = v < upper[i] ? v : upper[i];
        if (y != upper[i])
            y = v > lower[i] ? v : lower[i];
        out[i] = y;
    }
    return out.data();
}
