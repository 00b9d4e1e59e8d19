/*
 * Chooses per element between two inputs by comparing a third with 0. The constructor turns the
 * type text into a kind once, so that Out has no text to compare; Out reads the three inputs and
 * fills a buffer of its own, which the next call overwrites.
 */
#include "CSwitch.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "StringUtils.h"

CSwitch::CSwitch(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    std::string type;
    creator->GetStringDefault("SwitchType", &type, "gt");
    // Lower case first, so that GT is accepted as well.
    type = ToLower(type);
    if (type == "gt" || type == ">")
        kind = kGt;
    else if (type == "lt" || type == "<")
        kind = kLt;
    else if (type == "eq" || type == "==")
        kind = kEq;
    else if (type == "ne" || type == "!=")
        kind = kNe;
    else
        creator->RaiseParameterError(
            "SwitchType", "Must have values > (pass In1 when In2 > 0) , < (pass In3 when In2>0) , "
                          "== (pass In1 when In2==0) or != (pass In3 when In2==0)");
    creator->RegisterInputPort("In1", PortWidth, &in1);
    creator->RegisterInputPort("In2", PortWidth, &in2);
    creator->RegisterInputPort("In3", PortWidth, &in3);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CSwitch::Out));
}

const double* CSwitch::Out(double T, const double* X) {
    const double* a = in1->GetValues(T, X);
    const double* c = in2->GetValues(T, X);
    const double* b = in3->GetValues(T, X);
    for (int i = 0; i < PortWidth; ++i) {
        bool first = false;
        switch (kind) {
        case kGt:
            first = c[i] > 0.0;
            break;
        case kLt:
            // For numbers the complement of gt: c = 2 takes In3, c = 0 or -1 takes In1.
            first = c[i] <= 0.0;
            break;
        case kEq:
            // An exact comparison: 1e-12 does not count as 0.
            first = c[i] == 0.0;
            break;
        case kNe:
            first = c[i] != 0.0;
            break;
        }
        out[i] = first ? a[i] : b[i];
    }
    return out.data();
}
