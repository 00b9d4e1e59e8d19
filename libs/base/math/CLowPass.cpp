/*
 * Smooths a signal with one solver state per element. The initial pass copies the input into the
 * states so that the filter starts without a transient, OdeFcn then pulls each state towards the
 * input, and Out exposes the states directly.
 */
#include "CLowPass.h"

#include "BlockParameters.h"
#include "ISignalPort.h"

#include <cmath>

CLowPass::CLowPass(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    const int n = creator->GetParameterSize("ConvergenceRatio");
    if (n > 0 && n != 1 && n != PortWidth)
        creator->RaiseParameterError("ConvergenceRatio",
                                     "Number of values must be 1 or match <PortWidth>");
    ratio.resize(static_cast<size_t>(n > 0 ? n : 1));
    creator->GetDoubleArray("ConvergenceRatio", ratio.data(), n, nullptr);
    // Lets Ratio return the one value for every element instead of indexing past it.
    singleRatio = n == 1;
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CLowPass::Out));
    firstState = creator->RegisterState("FilteredValue", PortWidth, nullptr);
}

void CLowPass::OdeFcn(double T, const double* X, double* dXdT, bool) {
    const double* u = in->GetValues(T, X);
    const double* y = X + firstState;
    // With a ratio of 2, an input of 5 and a state of 3 the derivative is (5 - 3) * 2 = 4.
    for (int i = 0; i < PortWidth; ++i)
        dXdT[firstState + i] = (u[i] - y[i]) * Ratio(i);
}

void CLowPass::InitialConditionSetup(double T, const double* X0, double* values,
                                     ISimObjectCreator* creator) {
    const double* u = in->GetValues(T, X0);
    // Must come before the test of u[0], which does not exist at width 0.
    if (PortWidth == 0)
        return;
    // The source cannot give its value yet: ask to be called again in a later pass.
    if (std::isnan(u[0])) {
        creator->ReportUnfinishedOutputPort("Out");
        // The states' entries in values are left untouched in this pass.
        return;
    }
    for (int i = 0; i < PortWidth; ++i)
        values[firstState + i] = u[i];
}

const double* CLowPass::Out(double, const double* X) {
    return X + firstState;
}
