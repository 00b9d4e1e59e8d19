/*
 * Loads a model's XML file into a document held in memory, changes its integration settings and
 * variables there, and writes the result to a path the caller gives. The constructor finds the
 * elements the other methods work on and keeps pointers into the document, so they are good only
 * as long as that document. SetTimes, SetInitialStatesFile, SetVariable and SetParameters edit in
 * any order, and nothing reaches the disk before Save. Time settings go to the Engine element when
 * there is one and otherwise to Sundials, each with its own attribute names. Failures are raised
 * as exceptions that name the file or the parameter.
 */
#include "ModelFileEditor.h"

#include "StringUtils.h"
#include "TinyXmlParse.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <strings.h>
#include <vector>

namespace {

// The engine's output times when the model gives none.
const char* const kDefaultOutputTimes = "0,0:1:10,10";

// The engine reads integration settings in any letter case, and of two that differ only in
// case the later one decides.
std::string ReadSetting(const TiXmlElement& element, const char* name, const char* fallback) {
    std::string value = fallback;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next())
        if (strcasecmp(a->Name(), name) == 0)
            value = a->Value();
    return value;
}

// An existing setting is replaced whatever its case, and a second is never added.
void SetSetting(TiXmlElement& element, const char* name, const std::string& value) {
    bool done = false;
    // Names are copied and removed after the loop, because removing an attribute frees it and
    // would break the walk through the list.
    std::vector<std::string> duplicates;
    for (TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        if (strcasecmp(a->Name(), name) != 0)
            continue;
        if (done) {
            duplicates.push_back(a->Name());
        } else {
            a->SetValue(value);
            done = true;
        }
    }
    // RemoveAttribute matches the exact letter case, so the attribute that has just received the
    // value stays.
    for (const std::string& duplicate : duplicates)
        element.RemoveAttribute(duplicate);
    if (!done)
        element.SetAttribute(name, value);
}

bool IsVariable(const TiXmlElement& element) {
    const std::string tag = element.Value();
    return tag == "Var" || tag == "var";
}

bool IsNameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The names a text refers to with "$name".
void References(const std::string& text, std::vector<std::string>& names) {
    // "$dir/lib_$ver.so" gives "dir" and "ver". A dollar sign with no name character after it
    // gives an empty name.
    for (size_t dollar = text.find('$'); dollar != std::string::npos;
         dollar = text.find('$', dollar + 1)) {
        size_t end = dollar + 1;
        while (end < text.size() && IsNameChar(text[end]))
            ++end;
        names.push_back(text.substr(dollar + 1, end - dollar - 1));
    }
}

// Looks at the descendants at every depth, but not at the LibName of the element passed in.
void CollectLibNames(const TiXmlElement& element, std::vector<std::string>& references) {
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (const char* lib = child->Attribute("LibName"))
            References(lib, references);
        CollectLibNames(*child, references);
    }
}

} // namespace

ModelFileEditor::ModelFileEditor(const std::string& file) : file_(file), document_(file) {
    if (!LoadXmlFile(document_))
        throw std::runtime_error("Could not load the model file " + file + ": " +
                                 document_.ErrorDesc());
    TiXmlElement* contents = document_.FirstChildElement("Contents");
    if (contents == nullptr)
        throw std::runtime_error("The model file " + file + " has no \"Contents\" element");
    TiXmlElement* integration = contents->FirstChildElement("INTEGRATION");
    if (integration == nullptr)
        throw std::runtime_error("The model file " + file +
                                 " has no \"INTEGRATION\" element in \"Contents\"");
    // Either element is enough. When both exist, the setters change Engine alone.
    engine_ = integration->FirstChildElement("Engine");
    sundials_ = integration->FirstChildElement("Sundials");
    if (engine_ == nullptr && sundials_ == nullptr)
        throw std::runtime_error("The model file " + file +
                                 " has neither an \"Engine\" nor a \"Sundials\" element in "
                                 "\"INTEGRATION\"");
    // Both may be missing: without VARIABLES no variable is ever found, and without OBJECTS no
    // library depends on one.
    variables_ = contents->FirstChildElement("VARIABLES");
    objects_ = contents->FirstChildElement("OBJECTS");
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, and "inf" for infinity. It adds no terminating zero, so the end comes from
// result.ptr.
std::string ModelFileEditor::ShortestNumber(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Six decimals are used only when they lose nothing: 0.5 becomes "0.500000", while 1e-7 would
// become "0.000000", reads back as a different value and is written as "1e-07" instead.
std::string ModelFileEditor::Number(double value) {
    const std::string fixed = FormatDouble("%f", value);
    return StringToDouble(fixed) == value ? fixed : ShortestNumber(value);
}

// A negative step size leaves the model's own setting as it is. Without a stop time the end is
// infinite.
void ModelFileEditor::SetTimes(double startTime, bool stopTimeDefined, double stopTime,
                               double stepSize) {
    const double end = stopTimeDefined ? stopTime : std::numeric_limits<double>::infinity();
    if (engine_ != nullptr) {
        SetSetting(
            *engine_, "TOutput",
            OutputTimes(ReadSetting(*engine_, "TOutput", kDefaultOutputTimes), startTime, end));
        if (stepSize >= 0.0)
            SetSetting(*engine_, "StepSize", Number(stepSize));
        return;
    }
    SetSetting(*sundials_, "t_start", Number(startTime));
    SetSetting(*sundials_, "t_end", stopTimeDefined ? Number(stopTime) : "inf");
    if (stepSize >= 0.0)
        SetSetting(*sundials_, "dt", Number(stepSize));
}

// Puts the experiment's start and end into the model's output times and keeps its output pattern.
// With start 0 and end 5, "0,0:1:10,10" becomes "0,0:1:5,6". An infinite end stays "inf" after the
// addition.
std::string ModelFileEditor::OutputTimes(const std::string& model, double startTime, double end) {
    // The run ends past the experiment's end: the engine's end time never cuts the last
    // communication step short.
    const std::string tail = "," + ShortestNumber(end + 1.0);
    const std::string start = ShortestNumber(startTime);
    const std::vector<std::string> pieces = SplitString(model, ",", true);
    if (pieces.size() < 3)
        return start + tail; // the model writes no rows
    std::string middle;
    // Only the first and last entries are replaced: with start 0 and end 5, "0,1,2,3,10" becomes
    // "0,1,2,3,6". Here middle already begins with a comma, unlike in the cases below.
    if (pieces.size() > 3) {
        // A list of output times: the model's own.
        for (size_t i = 1; i + 1 < pieces.size(); ++i)
            middle += "," + pieces[i];
        return start + middle + tail;
    }
    const std::vector<std::string> parts = SplitString(RemoveWhitespace(pieces[1]), ":", true);
    if (parts.size() == 2)
        middle = start + ":" + ShortestNumber(end); // a row after every step
    else if (parts.size() == 3)
        middle = start + ":" + parts[1] + ":" + ShortestNumber(end); // the model's interval
    else
        middle = pieces[1]; // one output time, or a text the engine will refuse
    return start + "," + middle + tail;
}

void ModelFileEditor::SetInitialStatesFile(const std::string& path) {
    if (engine_ != nullptr)
        SetSetting(*engine_, "InitialStatesFile", path);
    else
        SetSetting(*sundials_, "initial_states_file", path);
}

// Compares names with their case and goes on after a match, so variables that share a name are all
// visited. Being const protects only the pointer: the visitor may change the elements.
template <class Visit>
void ModelFileEditor::ForEachVariable(const std::string& name, Visit&& visit) const {
    if (variables_ == nullptr)
        return;
    for (TiXmlElement* var = variables_->FirstChildElement(); var != nullptr;
         var = var->NextSiblingElement()) {
        const char* varName = var->Attribute("Name");
        if (IsVariable(*var) && varName != nullptr && name == varName)
            visit(*var);
    }
}

// Returns false, and adds nothing, when the model has no variable of that name.
bool ModelFileEditor::SetVariable(const std::string& name, const std::string& value) {
    bool found = false;
    ForEachVariable(name, [&](TiXmlElement& var) {
        var.SetAttribute("Value", value);
        found = true;
    });
    return found;
}

bool ModelFileEditor::HasVariable(const std::string& name) const {
    bool found = false;
    ForEachVariable(name, [&](TiXmlElement&) { found = true; });
    return found;
}

// Follows references from the LibName texts through the variables' values. If a LibName is
// "$dir/m.so" and dir is "$root/lib", the answer is true for both dir and root. Values are read
// from the document at each call, so earlier edits count.
bool ModelFileEditor::LibraryDependsOn(const std::string& name) const {
    if (objects_ == nullptr)
        return false;
    std::map<std::string, std::string> values;
    if (variables_ != nullptr)
        for (const TiXmlElement* var = variables_->FirstChildElement(); var != nullptr;
             var = var->NextSiblingElement()) {
            const char* varName = var->Attribute("Name");
            const char* varValue = var->Attribute("Value");
            if (IsVariable(*var) && varName != nullptr)
                values.emplace(varName, varValue != nullptr ? varValue : "");
        }
    std::vector<std::string> pending;
    CollectLibNames(*objects_, pending);
    std::map<std::string, bool> seen;
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        if (next == name)
            return true;
        // Variables that refer to each other in a circle would otherwise keep the loop running
        // forever.
        if (seen[next])
            continue;
        seen[next] = true;
        if (const auto found = values.find(next); found != values.end())
            References(found->second, pending);
    }
    return false;
}

// Records are written in order, so when one raises, those before it are already changed in the
// document.
void ModelFileEditor::SetParameters(const std::vector<VariableRecord>& records,
                                    const ValueArrays& arrays) {
    for (const VariableRecord& record : records) {
        if (record.name.empty())
            continue;
        if (record.type == ValueType::String && LibraryDependsOn(record.name))
            throw std::runtime_error("The string parameter " + record.name +
                                     " sets a variable that an object's LibName uses");
        // Errors from converting the value get the parameter's name and the file added; the
        // refusal above already names its parameter.
        try {
            SetVariable(record.name, ParameterText(record, arrays));
        } catch (const std::exception& e) {
            throw std::runtime_error("The parameter " + record.name +
                                     " could not be written into the model file " + file_ + ": " +
                                     e.what());
        }
    }
}

void ModelFileEditor::Save(const std::string& file) {
    // Cleared first so that an error left by an earlier call is not reported as the reason for
    // this one.
    errno = 0;
    if (!document_.SaveFile(file)) {
        // Copied at once, since building the message may itself change errno.
        const int reason = errno;
        throw std::runtime_error("Could not write the model file " + file + ": " +
                                 (reason != 0 ? std::strerror(reason) : "unknown reason"));
    }
}
