#pragma once

#include "ISignalPort.h"

#include <cstdint>
#include <string>
#include <vector>

class CPrintDuringExec;

// An input connected to a list of numbers in the model file instead of an output port. The
// text must hold exactly width numbers; they are read once and served whatever T and X.
class ConstantPort : public ISignalPort {
public:
    ConstantPort(int width, std::string valueText, std::string objectName, std::string portName,
                 CPrintDuringExec* logger);

    const double* GetValues(double /*T*/, const double* /*X*/) override { return values.data(); }

    int32_t GetWidth() const { return width; }

private:
    std::vector<double> values;
    int32_t width;
};
