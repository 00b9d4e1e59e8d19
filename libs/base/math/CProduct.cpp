/*
 * Multiplies two signals in one of four ways chosen at construction. The kind decides the port
 * widths as well as the arithmetic, so the registrations and the cases in Out must change
 * together.
 */
#include "CProduct.h"

#include "BlockParameters.h"
#include "ISignalPort.h"
#include "VectorHelpers.h"

// The buffer has at least one element, because Dot writes out[0] even at width 0.
CProduct::CProduct(std::string name_, ISimObjectCreator* creator)
    : CBlock(std::move(name_)), PortWidth(baselib::ReadPortWidth(creator)),
      out(static_cast<size_t>(PortWidth > 0 ? PortWidth : 1), 0.0) {
    std::string text;
    creator->GetString("ProdType", &text);
    // The text is compared as written: "dot" is not accepted for "Dot".
    if (text == "Elementwise") {
        kind = Elementwise;
    } else if (text == "Cross") {
        kind = Cross;
        // CrossProduct is given no width, so the three elements have to be ensured here.
        if (PortWidth != 3)
            creator->RaiseError("The input for cross product must be have <PortWidth> of size 3.");
    } else if (text == "Scalar") {
        kind = Scalar;
    } else if (text == "Dot") {
        kind = Dot;
    } else {
        creator->RaiseParameterError(
            "ProdType",
            "The input for the kind of product must be: Elementwise, Cross, Scalar or Dot.");
    }
    creator->RegisterInputPort("In1", kind == Scalar ? 1 : PortWidth, &in1);
    creator->RegisterInputPort("In2", PortWidth, &in2);
    creator->RegisterOutputPort("Out", kind == Dot ? 1 : PortWidth, AsOutputFn(&CProduct::Out));
}

const double* CProduct::Out(double T, const double* X) {
    const double* a = in1->GetValues(T, X);
    const double* b = in2->GetValues(T, X);
    switch (kind) {
    case Elementwise:
        for (int i = 0; i < PortWidth; ++i)
            out[i] = b[i] * a[i];
        break;
    case Scalar:
        for (int i = 0; i < PortWidth; ++i)
            out[i] = b[i] * a[0];
        break;
    case Cross:
        CrossProduct(a, b, out.data());
        break;
    // Only out[0] is written, matching the port's width of 1: (1, 2, 3) and (4, 5, 6) give 4 + 10
    // + 18 = 32.
    case Dot: {
        double sum = 0.0;
        for (int i = 0; i < PortWidth; ++i)
            sum += b[i] * a[i];
        out[0] = sum;
        break;
    }
    }
    return out.data();
}
