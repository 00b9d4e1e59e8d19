/*
 * Serves both ports of a source from two buffers that the derived class fills in ComputeSignal.
 * Each read of either port recomputes both buffers for its own time, so the returned pointers show
 * the values of the latest read only. The width is settled in this constructor, before a derived
 * constructor reads its per-signal parameters.
 */
#include "CSrcBase.h"

#include "ParameterChecks.h"
#include "StringUtils.h"

CSrcBase::CSrcBase(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetIntDefault("PortWidth", &PortWidth, 1);
    if (PortWidth < 1)
        creator->RaiseError("The port size needs to be at least 1.");
    RequireCountAtMost(*creator, "PortWidth", PortWidth, kMaxPortWidth);
    signal.assign(static_cast<size_t>(PortWidth), 0.0);
    derivative.assign(static_cast<size_t>(PortWidth), 0.0);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSrcBase::GetOut));
    creator->RegisterOutputPort("OutDot", PortWidth, AsOutputFn(&CSrcBase::GetOutDot));
}

const double* CSrcBase::GetOut(double T, const double*) {
    ComputeSignal(T);
    return signal.data();
}

const double* CSrcBase::GetOutDot(double T, const double*) {
    ComputeSignal(T);
    return derivative.data();
}

// The target always ends up with PortWidth elements unless an error is raised, which lets
// ComputeSignal index it without checks. For a width of 3, the single value 2 becomes 2, 2, 2,
// three values are taken in order, and two values are an error.
void CSrcBase::ReadSignalParameter(const std::string& parameter, std::vector<double>& target,
                                   double defaultValue, ISimObjectCreator* creator) {
    const int n = creator->GetParameterSize(parameter);
    std::vector<double> values(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0)
        creator->GetDoubleArray(parameter, values.data(), n, nullptr);
    target.assign(static_cast<size_t>(PortWidth), defaultValue);
    if (n == 0) {
        creator->ParameterInfo(parameter, "Not found. Default value " +
                                              DoubleToString(defaultValue, 4) + " will be used.");
    } else if (n == 1) {
        if (PortWidth > 1)
            creator->ParameterInfo(parameter,
                                   "Only one value found. This will be used for all signals.");
        target.assign(static_cast<size_t>(PortWidth), values[0]);
    } else if (n == PortWidth) {
        target = values;
    } else {
        creator->RaiseParameterError(parameter,
                                     "The port size and the number of start values differs.");
    }
}

// A parameter of size 0 counts as not given. The caller needs the result to know the unit of what
// it received, since both parameters land in the same target.
bool CSrcBase::ReadAlternativeParameter(const std::string& first, double firstDefault,
                                        const std::string& second, double secondDefault,
                                        std::vector<double>& target, ISimObjectCreator* creator) {
    const bool hasFirst = creator->GetParameterSize(first) > 0;
    const bool hasSecond = creator->GetParameterSize(second) > 0;
    if (hasFirst && hasSecond)
        creator->RaiseError("Both " + first + " and " + second + " are specified,");
    if (!hasFirst && !hasSecond)
        creator->RaiseError("Neither " + first + " or " + second + " are specified.");
    if (hasFirst)
        ReadSignalParameter(first, target, firstDefault, creator);
    else
        ReadSignalParameter(second, target, secondDefault, creator);
    return hasFirst;
}
