/*
 * Picks elements of the input by an index list fixed at construction. Out copies them into its own
 * buffer at each call and indexes without a check, so the constructor has to test the list against
 * the input width.
 */
#include "CSelector.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

CSelector::CSelector(std::string name_, ISimObjectCreator* creator) : CBlock(std::move(name_)) {
    creator->GetInt("PortWidth", &PortWidth);
    baselib::RequireCount(creator, "PortWidth", PortWidth, kMaxPortWidth);
    M = creator->GetParameterSize("OutputIndex");
    // A size of 0 or below gives an empty list.
    indices.assign(static_cast<size_t>(M > 0 ? M : 0), 0);
    creator->GetIntArray("OutputIndex", indices.data(), M, nullptr);
    for (int index : indices)
        if (index < 0 || index >= PortWidth)
            creator->RaiseParameterError("OutputIndex", "Each index must be in [0, " +
                                                            IntToString(PortWidth) + "), got " +
                                                            IntToString(index));
    out.assign(indices.size(), 0.0);
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", M, AsOutputFn(&CSelector::Out));
}

const double* CSelector::Out(double T, const double* X) {
    const double* x = in->GetValues(T, X);
    // With indices 2, 0, 2 the input 5, 6, 7 gives 7, 5, 7.
    for (int k = 0; k < M; ++k)
        out[k] = x[indices[k]];
    return out.data();
}
