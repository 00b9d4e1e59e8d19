/*
 * Ends the run by an exception as soon as an input element is at least 1 in a flagged evaluation.
 * OdeFcn scans the ports and Trigger builds the message and throws, through the shared logger if
 * there is one.
 */
#include "CExit.h"

#include "BlockParameters.h"
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

CExit::CExit(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    creator->GetInt("NumInput", &NumInput);
    baselib::RequireCount(creator, "NumInput", NumInput, kMaxPortCount);
    inputs.assign(static_cast<size_t>(NumInput), nullptr);
    widths.assign(static_cast<size_t>(NumInput), 0);
    for (int i = 0; i < NumInput; ++i) {
        const std::string parameter = "InPortWidth" + IntToString(i);
        creator->GetInt(parameter, &widths[i]);
        baselib::RequireCount(creator, parameter, widths[i], kMaxPortWidth);
        creator->RegisterInputPort("In" + IntToString(i), widths[i], &inputs[i]);
    }
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec");
}

void CExit::OdeFcn(double T, const double* X, double*, bool flag) {
    // Values that reach 1 only in an unflagged evaluation do not end the run.
    if (!flag)
        return;
    for (int k = 0; k < NumInput; ++k) {
        // The first hit in port and element order is the one reported. NaN fails the comparison
        // and does not trigger.
        const double* x = inputs[k]->GetValues(T, X);
        for (int i = 0; i < widths[k]; ++i)
            if (x[i] >= 1.0)
                Trigger(T, k, i);
    }
}

void CExit::Trigger(double T, int port, int element) {
    // The port is counted from 1 here but the element from 0, so element 2 of "In0" appears as
    // 1:2.
    const std::string message = "Exit triggered by: <" + name +
                                "> input port: " + IntToString(port + 1) + ":" +
                                IntToString(element) + " At time: " + FormatDouble("%f", T);
    if (logger != nullptr)
        logger->LogInfoAndThrow(message.c_str());
    throw CExceptions(message);
}
