/*
 * Applies one trigonometric function, or the reciprocal, to a signal. The constructor maps a
 * parameter text to a Kind and registers two inputs for Arctan2 and one for the rest, and Out
 * switches on that Kind for each element. Angles are in radians, as in the standard math
 * functions.
 */
#include "CTrigonometric.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "StringUtils.h"

#include <cmath>

CTrigonometric::CTrigonometric(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    std::string text;
    creator->GetStringDefault("TrigoFunc", &text, "");
    // "TrigonometricFunction" is consulted only when "TrigoFunc" yields no text, so "TrigoFunc"
    // wins when both are given.
    if (text.empty())
        creator->GetString("TrigonometricFunction", &text);
    text = ToLower(text);
    if (text == "sin")
        kind = Sin;
    else if (text == "arcsin")
        kind = Arcsin;
    else if (text == "cos")
        kind = Cos;
    else if (text == "arccos")
        kind = Arccos;
    else if (text == "tan")
        kind = Tan;
    else if (text == "arctan")
        kind = Arctan;
    else if (text == "arctan2")
        kind = Arctan2;
    else if (text == "repro")
        kind = Repro;
    else
        creator->RaiseError("The input for the trigonometric function must be: Sin, Arcsin, Cos, "
                            "Arcos, Tan, Arctan, Arctan2, Repro");
    if (kind == Arctan2) {
        creator->RegisterInputPort("In1", PortWidth, &in1);
        creator->RegisterInputPort("In2", PortWidth, &in2);
    } else {
        // The single input shares in1 with Arctan2's first, so Out reads its first operand the
        // same way for every kind.
        creator->RegisterInputPort("In", PortWidth, &in1);
    }
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CTrigonometric::Out));
}

const double* CTrigonometric::Out(double T, const double* X) {
    const double* a = in1->GetValues(T, X);
    // Null for every kind but Arctan2, the only case that reads b.
    const double* b = in2 != nullptr ? in2->GetValues(T, X) : nullptr;
    for (int i = 0; i < PortWidth; ++i) {
        switch (kind) {
        case Sin:
            out[i] = std::sin(a[i]);
            break;
        case Arcsin:
            // An input outside -1 to 1 gives NaN, here and for Arccos.
            out[i] = std::asin(a[i]);
            break;
        case Cos:
            out[i] = std::cos(a[i]);
            break;
        case Arccos:
            out[i] = std::acos(a[i]);
            break;
        case Tan:
            out[i] = std::tan(a[i]);
            break;
        case Arctan:
            out[i] = std::atan(a[i]);
            break;
        case Arctan2:
            // "In1" is the ordinate and "In2" the abscissa, and their signs select the quadrant: 1
            // and -1 give 3/4 pi, where the arctangent of their quotient would give -1/4 pi.
            out[i] = std::atan2(a[i], b[i]);
            break;
        case Repro:
            // The plain reciprocal: 4 gives 0.25, and a zero gives an infinity of the same sign.
            out[i] = 1.0 / a[i];
            break;
        }
    }
    return out.data();
}
