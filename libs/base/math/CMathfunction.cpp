/*
 * Applies one mathematical function to a signal, chosen by text at construction. The choice also
 * fixes the ports: the two-argument kinds register "In1" and "In2", the others a single "In" that
 * shares the member in1. Out relies on that pairing when it picks the operands.
 */
#include "CMathfunction.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "StringUtils.h"

#include <cmath>

CMathfunction::CMathfunction(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth)) {
    std::string text;
    creator->GetString("MathType", &text);
    // The names match in any mix of cases, "Sqrt" as well as "sqrt".
    text = ToLower(text);
    if (text == "exp")
        kind = Exp;
    else if (text == "log")
        kind = Log;
    else if (text == "log10")
        kind = Log10;
    else if (text == "pow")
        kind = Pow;
    else if (text == "sqrt")
        kind = Sqrt;
    else if (text == "root")
        kind = Root;
    else
        creator->RaiseError("The input for the kind of math function must be: Exp, Pow, Log, "
                            "Root, Sqrt, Log10 ");
    if (kind == Pow || kind == Root) {
        creator->RegisterInputPort("In1", PortWidth, &in1);
        creator->RegisterInputPort("In2", PortWidth, &in2);
    } else {
        creator->RegisterInputPort("In", PortWidth, &in1);
    }
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CMathfunction::Out));
}

const double* CMathfunction::Out(double T, const double* X) {
    const double* a = in1->GetValues(T, X);
    // in2 stays null for the one-argument kinds, whose cases never touch b.
    const double* b = in2 != nullptr ? in2->GetValues(T, X) : nullptr;
    for (int i = 0; i < PortWidth; ++i) {
        switch (kind) {
        case Exp:
            out[i] = std::exp(a[i]);
            break;
        case Log:
            out[i] = std::log(a[i]);
            break;
        case Log10:
            out[i] = std::log10(a[i]);
            break;
        case Pow:
            out[i] = std::pow(a[i], b[i]);
            break;
        case Sqrt:
            out[i] = std::sqrt(a[i]);
            break;
        case Root:
            // Inputs 8 and 3 give 8 to the power 1/3, about 2. The exponent is not a whole number
            // then, so -8 and 3 give NaN rather than -2. A zero in "In2" makes the exponent
            // infinite.
            out[i] = std::pow(a[i], 1.0 / b[i]);
            break;
        }
    }
    return out.data();
}
