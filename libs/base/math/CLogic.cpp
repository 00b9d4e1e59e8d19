/*
 * Combines several signals element by element into 1 or 0. The constructor turns the type text
 * into a Kind and registers the numbered inputs; Out then seeds its buffer from the first input,
 * folds in the others if they can matter, and for xor turns a count into the result at the end.
 */
#include "CLogic.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "logic/Truth.h"

using baselib::IsTrue;
using baselib::TruthValue;

CLogic::CLogic(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)) {
    creator->GetIntDefault("NumInput", &NumInput, 2);
    // The output starts from "In1", so a block needs at least that input.
    if (NumInput < 1)
        creator->RaiseParameterError("NumInput", "Must be 1 or more, got " + IntToString(NumInput));
    RequireCountAtMost(*creator, "NumInput", NumInput, kMaxPortCount);
    std::string type;
    creator->GetString("Type", &type);
    // Lower case makes the comparison accept "OR", "Or" and "or" alike.
    type = ToLower(type);
    if (type == "or")
        kind = kOr;
    else if (type == "and")
        kind = kAnd;
    else if (type == "xor")
        kind = kXor;
    else
        creator->RaiseParameterError("Type", "Logic type must be OR, AND or XOR is:" + type);
    // Sized before the loop hands out the addresses of its elements; a later resize could leave
    // the registered addresses dangling.
    inputs.assign(static_cast<size_t>(NumInput), nullptr);
    out.assign(static_cast<size_t>(PortWidth), 0.0);
    for (int k = 0; k < NumInput; ++k)
        creator->RegisterInputPort("In" + IntToString(k + 1), PortWidth, &inputs[k]);
    creator->RegisterOutputPort("Out", PortWidth, AsOutputFn(&CLogic::Out));
}

const double* CLogic::Out(double T, const double* X) {
    const double* first = inputs[0]->GetValues(T, X);
    bool undecided = false;
    for (int i = 0; i < PortWidth; ++i) {
        // For or an element is open while it is 0, for and while it is 1.
        out[i] = TruthValue(IsTrue(first[i]));
        // or is decided by a true element, and by a false one; xor needs every input.
        undecided = undecided || kind == kXor || (out[i] == 1.0) == (kind == kAnd);
    }
    // One open element is enough to go on: or with a first input of {1, 0} reads all later inputs
    // for both elements.
    if (!undecided)
        return out.data();
    for (int k = 1; k < NumInput; ++k) {
        const double* x = inputs[k]->GetValues(T, X);
        for (int i = 0; i < PortWidth; ++i) {
            if (kind == kOr)
                out[i] = TruthValue(out[i] == 1.0 || IsTrue(x[i]));
            else if (kind == kAnd)
                out[i] = TruthValue(out[i] == 1.0 && IsTrue(x[i]));
            else
                out[i] += TruthValue(IsTrue(x[i]));
        }
    }
    // Until here out holds the number of true inputs: 1, 1, 0 counts 2 and gives 0, while 0, 0, 0
    // counts 0 and gives 1.
    if (kind == kXor)
        for (int i = 0; i < PortWidth; ++i)
            out[i] = TruthValue(out[i] <= 1.0);
    return out.data();
}
