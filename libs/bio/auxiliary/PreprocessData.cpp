/*
 * Registers numbered input and output ports with a tolerance and exponent for each, and computes
 * an output only when it is read. Out receives the zero-based index given at registration, so port
 * "In1" belongs to entry 0 of every array.
 */
#include "PreprocessData.h"

#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <cmath>

PreprocessData::PreprocessData(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    creator->GetIntDefault("InDataNum", &n, 1);
    if (n < 1)
        creator->RaiseParameterError("InDataNum", "must be 1 or more, got " + IntToString(n));
    // Signals of one object, far beyond any use; each is a port and two parameters.
    RequireCount(*creator, "InDataNum", n, 1, 100000);
    const size_t count = static_cast<size_t>(n);
    // Sized before the loop, since the ports keep addresses of these elements; resizing inputs
    // later would leave them dangling.
    inputs.assign(count, nullptr);
    outputs.assign(count, 0.0);
    for (int i = 0; i < n; ++i) {
        const std::string number = IntToString(i + 1);
        creator->RegisterInputPort("In" + number, 1, &inputs[i]);
        creator->RegisterIndexedOutputPort("Out" + number, 1,
                                           AsIndexedOutputFn(&PreprocessData::Out), i);
    }
    const std::vector<double> zeros(count, 0.0);
    tolerances.assign(count, 0.0);
    exponents.assign(count, 0.0);
    creator->GetDoubleArray("DataDecTol", tolerances.data(), n, zeros.data());
    creator->GetDoubleArray("DataDecPow", exponents.data(), n, zeros.data());
}

const double* PreprocessData::Out(double T, const double* X, int index) {
    const double v = inputs[index]->GetValues(T, X)[0];
    // With tol 0.5, exponent 2 and v = -0.1 the factor is 0.2² = 0.04, giving -0.004.
    const double tol = tolerances[index];
    outputs[index] =
        (tol > 1e-6 && std::fabs(v) < tol) ? std::pow(std::fabs(v) / tol, exponents[index]) * v : v;
    return &outputs[index];
}
