#include "CConstant.h"

CConstant::CConstant(std::string name_, ISimObjectCreator* creator) : SimObject(std::move(name_)) {
    const int n = creator->GetParameterSize("Value");
    values.assign(static_cast<size_t>(n), 0.0);
    // Asking for 0 elements is the getter's error, so an absent "Value" is refused there.
    creator->GetDoubleArray("Value", values.data(), n, nullptr);
    creator->RegisterOutputPort("Out", n, AsOutputFn(&CConstant::Out));
}

const double* CConstant::Out(double, const double*) {
    return values.data();
}
