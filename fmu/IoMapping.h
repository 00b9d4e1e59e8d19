#pragma once

// The variable mapping file "resources/iomapping.xml" of an FMU: which FMI variables exist,
// their value references, and which ports of the model's external links they feed or read.
// Inputs, outputs and real parameters share one real array and one real map, in file
// order; each other parameter type has its own.

#include "Fmi2Types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class ValueType { Real = 0, Integer = 1, String = 2, Boolean = 3 };

// An input or output: its elements occupy the real slots firstIndex .. firstIndex+width-1.
struct SignalMapping {
    std::string objectName; // the external link of the model
    std::string portName;
    uint32_t firstIndex = 0;
    uint32_t width = 0;
};

// A parameter or an input: where its initial values go. Inputs have no name.
struct VariableRecord {
    std::string name; // the model-file variable ("Var") that the parameter sets
    ValueType type = ValueType::Real;
    std::vector<uint32_t> indices; // one array index per element
    std::string initialValue;      // "," separated; may be empty
};

// One "variable" element as written, for tools that describe the FMU.
struct MappingEntry {
    std::string causality; // "input", "output" or "parameter"
    fmi2ValueReference base = 0;
    uint32_t size = 0;
    std::string object, port; // inputs and outputs
    std::string name;         // parameters
    ValueType type = ValueType::Real;
    std::vector<uint32_t> indices; // array index of each element
    int line = 0;                  // in the mapping file

    // The FMI name of element k: "object.port" or the parameter's name, with "[k+1]" for
    // each element of a wider group.
    std::string ElementName(uint32_t k) const;
    // One of the unit's settings at value reference 0 (visual flag, initial-states file,
    // step size) rather than a variable of the model file.
    bool IsSetting() const;
};

// Value reference -> array index, one map per type.
using ValueRefMap = std::map<fmi2ValueReference, uint32_t>;
// Value reference -> the entry (index in IoMapping::entries) whose element it reaches.
using OwnerMap = std::map<fmi2ValueReference, uint32_t>;

// The value arrays the getters and setters work on.
struct ValueArrays {
    std::vector<double> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2Boolean> booleans;
    std::vector<std::string> strings;
};

struct IoMapping {
    std::string file;
    std::vector<SignalMapping> inputs, outputs;
    std::vector<VariableRecord> variables; // parameters and inputs, in file order
    std::vector<MappingEntry> entries;     // every variable that takes slots, in file order
    ValueRefMap reals, integers, booleans, strings;
    OwnerMap realOwners, integerOwners, booleanOwners, stringOwners;
    uint32_t realCount = 0, integerCount = 0, booleanCount = 0, stringCount = 0;
    std::vector<std::string> warnings; // what Read passed over: parameters of unknown types

    // Reads the file; an error names the file and the line (and the variable of an initial
    // value that is no number). The first mapping of a value reference wins: a later
    // variable keeps its own slots, which that value reference then does not reach. A
    // parameter of an unknown type takes no slots and leaves a line in warnings, or with
    // refuseUnknownTypes raises an error naming its line.
    static IoMapping Read(const std::string& file, bool refuseUnknownTypes = false);

    // Arrays of the mapped sizes, all zero, with the initial values filled in.
    ValueArrays MakeArrays() const;
};

// The values of a parameter as the model file's variable takes them, "," separated: reals
// as ModelFileEditor::Number writes them, integers in decimal, booleans as 0 or 1, texts as
// they are.
std::string ParameterText(const VariableRecord& record, const ValueArrays& arrays);

// Raises an error naming the file for a missing setting at value reference 0: the boolean
// visual flag, the string initial-states file or the real step size.
void RequireSettings(const ValueRefMap& booleans, const ValueRefMap& strings,
                     const ValueRefMap& reals, const std::string& file);

// The FMU's folders worked out from the resource location the master passes.
struct FmuFolders {
    std::string root;     // holds resources/ (and the files the unit writes)
    std::string binaries; // holds the unit and the engine libraries

    // Accepts file:///path, file:/path and file://localhost/path with a percent-encoded
    // absolute path (no "%00"). When its last element is "resources" the root is the folder
    // above it; otherwise the root is the path itself. Both folders are normalised (no "."
    // or ".." elements, no doubled or trailing "/").
    static FmuFolders FromLocation(const char* resourceLocation);
    std::string MappingFile() const { return root + "/resources/iomapping.xml"; }
};
