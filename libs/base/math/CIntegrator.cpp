/*
 * Integrates a signal by handing it to the solver as the derivative of the block's states. The
 * constructor reserves PortWidth consecutive states and keeps the index of the first; the other
 * methods find their elements from that offset in the engine's arrays.
 */
#include "CIntegrator.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "InitialConditionPort.h"

#include <vector>

CIntegrator::CIntegrator(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    creator->GetBoolDefault("ICFromPort", &hasIcPort, false);
    creator->RegisterInputPort("In", PortWidth, &in);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CIntegrator::Out));
    if (hasIcPort) {
        // No start values are given here, since InitialConditionSetup fetches them from "IC".
        firstState = creator->RegisterState("State", PortWidth, nullptr);
        creator->RegisterInputPort("IC", PortWidth, &ic);
    } else {
        const std::vector<double> zeros(static_cast<size_t>(PortWidth), 0.0);
        firstState = creator->RegisterState("State", PortWidth, zeros.data());
    }
}

void CIntegrator::OdeFcn(double T, const double* X, double* dXdT, bool) {
    if (PortWidth != 1)
        return WideOdeFcn(T, X, dXdT);
    // The derivative's place found before the read: only it is kept across the call.
    double* derivative = dXdT + firstState;
    *derivative = *in->GetValues(T, X);
}

void CIntegrator::WideOdeFcn(double T, const double* X, double* dXdT) {
    const double* u = in->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i)
        dXdT[firstState + i] = u[i];
}

void CIntegrator::InitialConditionSetup(double T, const double* X0, double* values,
                                        ISimObjectCreator*) {
    // A null port tells the helper that there is no "IC" to copy from.
    CopyInitialConditionPort(hasIcPort ? ic : nullptr, firstState, PortWidth, T, X0, values);
}

// Returns a place inside X without a copy, so the pointer is good only as long as the caller's X.
// "In" is not read, so a feedback loop closed through this block does not recurse here.
const double* CIntegrator::Out(double, const double* X) {
    return X + firstState;
}
