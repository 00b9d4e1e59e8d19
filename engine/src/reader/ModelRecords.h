#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// What the model-file reader hands to the engine: one record per model object,
// connection and initial condition, and the integration settings.

struct ObjectRecord {
    std::string tag; // element name; "Lib" for objects a model library creates
    std::string name;
    std::string libName;   // empty when absent
    std::string className; // the class key; empty when absent
    std::map<std::string, std::string> parameters;
};

struct ConnectionRecord {
    std::string inputObject;
    std::string inputPort;
    // For a constant input outputObject holds the whole number list and outputPort is empty.
    std::string outputObject;
    std::string outputPort;
};

struct InitialConditionRecord {
    std::string objectName;
    std::string stateName;
    std::vector<double> values;
};

struct IntegrationRecord {
    std::string type; // "Engine" or "Sundials"
    // Name and value (after variable substitution) in document order.
    std::vector<std::pair<std::string, std::string>> settings;
};
