#pragma once

// The FMU's modelDescription.xml, written from its variable mapping file: one scalar
// variable per mapped element, in the FMI 2.0 schema's element order.

#include "IoMapping.h"

#include <string>
#include <vector>

struct ScalarVariable {
    std::string name;
    fmi2ValueReference valueReference = 0;
    std::string causality; // "input", "output" or "parameter"
    ValueType type = ValueType::Real;
    std::string start; // empty for outputs, which the engine calculates
};

// The variables of a mapping: inputs and outputs as "object.port" and parameters under
// their model-file variable's name, with "[k]" (from 1) for each element of a wider one.
// Raises an error naming the variable for a missing value-reference-0 setting, a name used
// twice and a value reference that two elements of one type share.
std::vector<ScalarVariable> ScalarVariables(const IoMapping& mapping);

// The whole text of modelDescription.xml, with the unit's log categories. An FMU with the
// 3-D view (visual) can be instantiated only once per process: the view belongs to it.
std::string ModelDescriptionXml(const std::string& modelName, const std::string& guid,
                                const std::vector<ScalarVariable>& variables, bool visual);
