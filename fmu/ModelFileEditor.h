#pragma once

// The FMU's engine model file "resources/model.xml", edited for one engine start: the
// experiment's times and step size, the initial-states file and the parameters' values,
// saved under a new name. The file itself is never written.

#include "IoMapping.h"

#include <string>
#include <tinyxml.h>
#include <vector>

class ModelFileEditor {
public:
    // Loads the file; one without "Contents", "INTEGRATION", or both "Engine" and
    // "Sundials" raises an error naming the file and the element.
    explicit ModelFileEditor(const std::string& file);

    bool HasEngine() const { return engine_ != nullptr; }

    // "Engine": "TOutput" (OutputTimes of the model's own) and, for a step size of 0 or
    // more, "StepSize". "Sundials": "t_start", "t_end" and "dt". An undefined stop time is
    // infinity.
    void SetTimes(double startTime, bool stopTimeDefined, double stopTime, double stepSize);
    // The output times of a run from startTime to end for a model whose own are model:
    // start time, the model's output part, end + 1. The output part keeps the model's
    // choice of rows over the run's span: an output step runs from the start time to end
    // ("0:0.1:10" with start -3 and end 5: "-3:0.1:5"), a row after every step likewise
    // ("-3:5"), a list of output times stays; a model without one writes no rows.
    static std::string OutputTimes(const std::string& model, double startTime, double end);
    // "InitialStatesFile" on "Engine", else "initial_states_file" on "Sundials".
    void SetInitialStatesFile(const std::string& path);
    // "Value" of every variable ("Var") named so; false when none is.
    bool SetVariable(const std::string& name, const std::string& value);
    bool HasVariable(const std::string& name) const;
    // True when a library name ("LibName") of an object depends on the variable, directly
    // or through other variables.
    bool LibraryDependsOn(const std::string& name) const;

    // The parameters' values (ParameterText) into the variables of their names, in list
    // order; records without a name (inputs) set nothing. A string parameter that a library
    // name depends on is refused: text parameters cannot choose which library the engine
    // loads and runs. An error names the parameter.
    void SetParameters(const std::vector<VariableRecord>& records, const ValueArrays& arrays);

    // Raises an error with the system's reason when the file cannot be written.
    void Save(const std::string& file);

    // A number as the model file takes it: "%f" when that reads back to the same value
    // (0.010000), else the shortest text that does (1e-07).
    static std::string Number(double value);
    // The shortest text that reads back to the value; infinity is "inf".
    static std::string ShortestNumber(double value);

private:
    // Calls visit with every "Var" element of that name.
    template <class Visit>
    void ForEachVariable(const std::string& name, Visit&& visit) const;

    std::string file_;
    TiXmlDocument document_;
    TiXmlElement* engine_ = nullptr;
    TiXmlElement* sundials_ = nullptr;
    TiXmlElement* variables_ = nullptr;
    TiXmlElement* objects_ = nullptr;
};
