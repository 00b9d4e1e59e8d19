/*
 * Splits one vector input into stretches. The constructor reads the widths in port order, so an
 * offset is the sum of the widths before it; Out reads the input at each call but copies just the
 * requested stretch, leaving the rest of the buffer as it was.
 */
#include "CDemux.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

CDemux::CDemux(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->GetInt("NumOutput", &NumOutput);
    baselib::RequireCount(creator, "NumOutput", NumOutput, kMaxPortCount);
    widths.reserve(static_cast<size_t>(NumOutput));
    offsets.reserve(static_cast<size_t>(NumOutput));
    for (int i = 1; i <= NumOutput; ++i) {
        const std::string parameter = "OutPortWidth" + IntToString(i);
        int width = 0;
        creator->GetInt(parameter, &width);
        baselib::RequireNonNegative(creator, parameter, width);
        // Taken before this width is added: widths 2 and 3 give offsets 0 and 2.
        offsets.push_back(totalWidth);
        baselib::AddPortWidth(creator, parameter, width, totalWidth);
        widths.push_back(width);
        // Port names count from 1, the index handed to Out from 0.
        creator->RegisterIndexedOutputPort("Out" + IntToString(i), width,
                                           AsIndexedOutputFn(&CDemux::Out), i - 1);
    }
    out.assign(static_cast<size_t>(totalWidth), 0.0);
    creator->RegisterInputPort("In", totalWidth, &in);
}

const double* CDemux::Out(double T, const double* X, int index) {
    const double* x = in->GetValues(T, X);
    const int first = offsets[index];
    const int last = first + widths[index];
    for (int i = first; i < last; ++i)
        out[i] = x[i];
    return out.data() + first;
}
