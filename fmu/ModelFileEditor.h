#pragma once

// The FMU's engine model file "resources/model.xml", edited for one engine start: the
// experiment's times and step size, the initial-states file and the parameters' values,
// saved under a new name. The file itself is never written.

#include <string>
#include <tinyxml.h>

class ModelFileEditor {
public:
    // Loads the file; one without "Contents", "INTEGRATION", or both "Engine" and
    // "Sundials" raises an error naming the file and the element.
    explicit ModelFileEditor(const std::string& file);

    bool HasEngine() const { return engine_ != nullptr; }

    // "Engine": "TOutput" and, for a step size of 0 or more, "StepSize". "Sundials":
    // "t_start", "t_end" and "dt". An undefined stop time is infinity.
    void SetTimes(double startTime, bool stopTimeDefined, double stopTime, double stepSize);
    // "InitialStatesFile" on "Engine", else "initial_states_file" on "Sundials".
    void SetInitialStatesFile(const std::string& path);
    // "Value" of every variable ("Var") named so; false when none is.
    bool SetVariable(const std::string& name, const std::string& value);
    bool HasVariable(const std::string& name) const;
    // True when a library name ("LibName") of an object depends on the variable, directly
    // or through other variables.
    bool LibraryDependsOn(const std::string& name) const;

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
