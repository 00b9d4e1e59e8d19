#pragma once

#include "CIntegratorOptions.h"
#include "CParse.h"
#include "ModelRecords.h"
#include "XmlAttributeTable.h"

#include <memory>
#include <string>
#include <vector>

class CPrintDuringExec;
class TiXmlDocument;
class TiXmlElement;

// Reads a model file (or the same XML as a text) in one go: VARIABLES, INTEGRATION,
// OBJECTS, INTERCONNECTIONS, INITIALIZATION. Variables are substituted in the values of
// the last four sections and arithmetic is evaluated in the last three. Every error is
// logged as an error and raised as CExceptions; a reader that was constructed holds
// complete records.
class CModelFileReader {
public:
    // text is the XML itself when isText is set, else the path of the model file. The
    // logger is borrowed and must outlive the reader.
    CModelFileReader(const std::string& text, CPrintDuringExec& logger, bool isText);
    ~CModelFileReader();
    CModelFileReader(const CModelFileReader&) = delete;
    CModelFileReader& operator=(const CModelFileReader&) = delete;

    // Copies of the records, in the order they were read.
    std::vector<ObjectRecord> GetObjects() const { return objects; }
    std::vector<ConnectionRecord> GetConnections() const { return connections; }
    std::vector<InitialConditionRecord> GetInitialConditions() const { return initialConditions; }
    IntegrationRecord GetIntegration() const { return integration; }

    // The options record built from INTEGRATION (a CIntegratorOptions for "Engine", a
    // CIntegratorOptionsSundials for "Sundials"); the caller owns it from then on and
    // later calls return null.
    std::unique_ptr<CIntegratorOptionsBase> TakeOptions() { return std::move(options); }

    // Blocks of a FromFile State element that carry no values (Dimension below 1) cost
    // memory without reading the file, so their number is bounded.
    static constexpr long long kMaxEmptyBlocks = 1000000;

private:
    void LoadFromText(const std::string& text);
    void LoadFromFile(const std::string& path);
    void ReadVariables();
    void ReadIntegration();
    void ReadEngineOptions(CIntegratorOptionsBase& record);
    void ReadSundialsOptions(CIntegratorOptionsBase& record);
    // The numbers of a setting's value; a value that does not convert is an error naming
    // the setting.
    std::vector<double> SettingNumbers(const std::string& name, const std::string& value) const;
    // value with its variables substituted and its arithmetic evaluated; a failure is
    // raised after the context the caller builds.
    template <class SubstituteContext, class EvaluateContext>
    std::string Resolved(std::string value, SubstituteContext substituteContext,
                         EvaluateContext evaluateContext);
    void ReadObjects();
    void ReadConnections();
    void ReadInitialConditions();
    void ReadFromFile(const TiXmlElement& fromFile);
    void SubstituteVariables(std::string& value) const;

    const TiXmlElement* Section(const char* name) const;
    // "element <tag> at line n of model file 'path'" (or "of the model text").
    std::string Where(const TiXmlElement& element) const;
    std::string RequiredAttribute(const TiXmlElement& element, const char* name) const;

    CPrintDuringExec& logger;
    std::string sourceName; // "model file 'path'" or "the model text"
    std::unique_ptr<TiXmlDocument> document;
    XmlAttributeTable attributes; // of every element, also those TinyXML does not hold
    std::vector<ObjectRecord> objects;
    std::vector<ConnectionRecord> connections;
    std::vector<InitialConditionRecord> initialConditions;
    IntegrationRecord integration;
    std::unique_ptr<CIntegratorOptionsBase> options;
    CParse::VariableTable variables;
};
