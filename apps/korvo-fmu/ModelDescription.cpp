/*
 * Turns a variable mapping into the scalar variables of an FMU and these into the XML text that
 * describes it. ScalarVariables expands each mapping entry into its elements and rejects clashes;
 * ModelDescriptionXml trusts that list and only formats it. The position of a variable in the list
 * carries meaning, because the model structure at the end refers to outputs by it.
 */
#include "ModelDescription.h"

#include "cppfmu/LogCategories.h"

#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <tinyxml.h>

namespace {

const char* TypeElement(ValueType type) {
    switch (type) {
    case ValueType::Real:
        return "Real";
    case ValueType::Integer:
        return "Integer";
    case ValueType::Boolean:
        return "Boolean";
    case ValueType::String:
        return "String";
    }
    // Reached only by a value outside the enumeration.
    return "Real";
}

// The index must be valid for the array of the given type; it is not checked here.
std::string StartText(const ValueArrays& arrays, ValueType type, uint32_t index) {
    char text[64];
    switch (type) {
    case ValueType::Real:
        // to_chars writes the shortest text that reads back as the same number and ignores the
        // locale, so the decimal sign stays a point. It adds no terminating zero, hence the string
        // is built from the end pointer.
        return std::string(text, std::to_chars(text, text + sizeof text, arrays.reals[index]).ptr);
    case ValueType::Integer:
        return std::to_string(arrays.integers[index]);
    case ValueType::Boolean:
        return arrays.booleans[index] != 0 ? "true" : "false";
    case ValueType::String:
        return arrays.strings[index];
    }
    return std::string();
}

} // namespace

std::vector<ScalarVariable> ScalarVariables(const IoMapping& mapping) {
    // Raises the error for a missing setting before any variable is built.
    RequireSettings(mapping.booleans, mapping.strings, mapping.reals, mapping.file);
    const ValueArrays arrays = mapping.MakeArrays();
    std::vector<ScalarVariable> variables;
    std::set<std::string> names;
    // Keyed by type and reference together, since each type numbers its values separately: the
    // boolean, string and real settings all sit at reference 0 without a clash.
    std::map<std::pair<ValueType, fmi2ValueReference>, std::string> references;
    for (const MappingEntry& entry : mapping.entries) {
        // An entry with base 10 and size 3 becomes three variables with the references 10, 11 and
        // 12.
        for (uint32_t k = 0; k < entry.size; ++k) {
            ScalarVariable v;
            v.name = entry.ElementName(k);
            v.valueReference = entry.base + k;
            v.causality = entry.causality;
            v.type = entry.type;
            if (entry.causality != "output")
                v.start = StartText(arrays, entry.type, entry.indices[k]);
            if (!names.insert(v.name).second)
                throw std::runtime_error("The variable name \"" + v.name + "\" is used twice in " +
                                         mapping.file);
            // emplace leaves an existing element alone, so on a clash it still holds the name of
            // the earlier variable for the message.
            const auto [at, fresh] =
                references.emplace(std::make_pair(v.type, v.valueReference), v.name);
            if (!fresh)
                throw std::runtime_error("The variables \"" + at->second + "\" and \"" + v.name +
                                         "\" share the " + TypeElement(v.type) +
                                         " value reference " + std::to_string(v.valueReference) +
                                         " in " + mapping.file);
            variables.push_back(std::move(v));
        }
    }
    return variables;
}

std::string ModelDescriptionXml(const std::string& modelName, const std::string& guid,
                                const std::vector<ScalarVariable>& variables, bool visual) {
    // Linked nodes belong to their parent, so the document frees the whole tree and the plain new
    // calls need no delete.
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("fmiModelDescription");
    document.LinkEndChild(root);
    root->SetAttribute("fmiVersion", "2.0");
    root->SetAttribute("modelName", modelName);
    // The braces are added here, so the guid is passed in without them.
    root->SetAttribute("guid", "{" + guid + "}");
    root->SetAttribute("generationTool", "korvo-fmu");
    root->SetAttribute("numberOfEventIndicators", "0");

    auto* cosimulation = new TiXmlElement("CoSimulation");
    // FMI masters look for a library of this name under binaries/linux64/, so it has to match the
    // kvFMUDll.so that is packed there.
    cosimulation->SetAttribute("modelIdentifier", "kvFMUDll");
    cosimulation->SetAttribute("canHandleVariableCommunicationStepSize", "true");
    // Instances of the headless engine share nothing but the interrupt handler, which
    // counts them; the 3-D view belongs to the process.
    cosimulation->SetAttribute("canBeInstantiatedOnlyOncePerProcess", visual ? "true" : "false");
    root->LinkEndChild(cosimulation);

    auto* categories = new TiXmlElement("LogCategories");
    for (const cppfmu::LogCategory& category : cppfmu::kLogCategories) {
        auto* element = new TiXmlElement("Category");
        element->SetAttribute("name", category.name);
        element->SetAttribute("description", category.description);
        categories->LinkEndChild(element);
    }
    root->LinkEndChild(categories);

    auto* modelVariables = new TiXmlElement("ModelVariables");
    root->LinkEndChild(modelVariables);
    std::vector<size_t> outputs;
    for (size_t i = 0; i < variables.size(); ++i) {
        const ScalarVariable& v = variables[i];
        auto* element = new TiXmlElement("ScalarVariable");
        element->SetAttribute("name", v.name);
        element->SetAttribute("valueReference", std::to_string(v.valueReference));
        element->SetAttribute("causality", v.causality);
        // FMI ties these attributes to the start value: "exact" requires one, "calculated" forbids
        // one, and an input has a start but may not state "initial".
        if (v.causality == "parameter") {
            // Parameters go into the model file when the engine starts.
            element->SetAttribute("variability", "fixed");
            element->SetAttribute("initial", "exact");
        } else if (v.causality == "input") {
            element->SetAttribute("variability", "continuous");
        } else {
            element->SetAttribute("variability", "continuous");
            element->SetAttribute("initial", "calculated");
            // FMI counts variables from 1 and over the whole list: an output that is third after
            // two inputs has i = 2 and index 3.
            outputs.push_back(i + 1);
        }
        auto* type = new TiXmlElement(TypeElement(v.type));
        if (v.causality != "output")
            type->SetAttribute("start", v.start);
        element->LinkEndChild(type);
        modelVariables->LinkEndChild(element);
    }

    auto* structure = new TiXmlElement("ModelStructure");
    root->LinkEndChild(structure);
    // The schema wants at least one Unknown in each list, so without outputs both lists are left
    // out, while ModelStructure itself stays because it is mandatory.
    if (!outputs.empty()) {
        // Both lists name the same variables, since each output is declared "calculated" above and
        // is thereby an initial unknown too.
        for (const char* list : {"Outputs", "InitialUnknowns"}) {
            auto* element = new TiXmlElement(list);
            for (const size_t index : outputs) {
                auto* unknown = new TiXmlElement("Unknown");
                // With no dependencies given, a master has to assume that the output depends on
                // all known variables.
                unknown->SetAttribute("index", std::to_string(index));
                element->LinkEndChild(unknown);
            }
            structure->LinkEndChild(element);
        }
    }
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    // The text belongs to the printer; the returned string copies it before the printer is
    // destroyed.
    return printer.CStr();
}
