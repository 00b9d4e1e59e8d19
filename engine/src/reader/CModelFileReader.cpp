/*
 * Reads a model's XML into records during construction: the document is parsed from text or file,
 * then variables, integrator settings, objects, connections and initial conditions are read in
 * that order. Variables come first because the later steps substitute them into attribute values.
 * Attributes are taken from the table filled while parsing, not from the TinyXML elements. Object,
 * connection and inline initial condition values pass through Resolved, which substitutes and then
 * evaluates arithmetic, before they are split into records. Errors are raised with the element,
 * attribute or source they concern, so construction either completes or throws.
 */
#include "CModelFileReader.h"

#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"
#include "TinyXmlParse.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <tinyxml.h>

namespace {

// The characters are listed out instead of asked of isspace, so the answer does not depend on the
// locale.
bool HasWhitespace(const std::string& text) {
    return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// A name as messages show it: control characters (a line break) written as escapes.
std::string ShownName(const std::string& name) {
    // Escapes are written before MessageExcerpt is applied, so the excerpt is taken from the text
    // as it will be shown.
    std::string shown;
    for (char c : name) {
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            shown += c;
        }
    }
    return "\"" + MessageExcerpt(shown) + "\"";
}

// "nan" or "inf" (any sign and letter case): a constant no results row could use, which as a
// connection source would otherwise be taken for an object name.
bool IsNonFiniteWord(const std::string& text) {
    // One sign at most is removed: "-INF" is recognised, "+-inf" is not.
    std::string word = TrimBoth(text);
    if (!word.empty() && (word[0] == '+' || word[0] == '-'))
        word.erase(0, 1);
    return StringEquals(word, "nan", true) || StringEquals(word, "inf", true) ||
           StringEquals(word, "infinity", true);
}

// Regular files only: a folder or a pipe would open and then fail or block while read.
bool IsRegularFile(const std::string& path, long long* size = nullptr) {
    // stat follows symbolic links, so a link to a regular file passes. size is written only on
    // success; on false the caller's value is unchanged.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (size != nullptr)
        *size = static_cast<long long>(info.st_size);
    return true;
}

// The method index is kept in 16 bits; an index that no integer fits becomes -1, which
// the method table refuses.
int16_t MethodIndex(double value) {
    // The fraction is cut towards zero, 3.9 giving 3. NaN and infinity stay what they are and are
    // caught by the next test.
    const double whole = std::trunc(value);
    // 9.0e18 lies below the largest long long, about 9.22e18, so the cast further down is defined
    // for every value that gets past this line.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.0e18)
        return -1;
    // Only the low 16 bits are kept, read as signed: 65537 becomes 1 and 40000 becomes -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<long long>(whole) & 0xffff));
}

// Ties a setting's name to the option field it fills through a pointer to member, so one lookup
// and one assignment serve a whole table. The two structs below do the same for flags and texts.
struct NumberSetting {
    const char* name;
    double CIntegratorOptionsBase::*field;
};

struct FlagSetting {
    const char* name;
    bool CIntegratorOptionsBase::*field;
};

struct TextSetting {
    const char* name;
    std::string CIntegratorOptionsBase::*field;
};

// Names in the engine tables must be upper case: ReadEngineOptions folds the written name with
// ToUpper before it looks here.
const NumberSetting kEngineNumbers[] = {
    {"STEPSIZE", &CIntegratorOptionsBase::stepSize}, {"HMAX", &CIntegratorOptionsBase::maxStep},
    {"HMIN", &CIntegratorOptionsBase::minStep},      {"ABSTOL", &CIntegratorOptionsBase::absTol},
    {"RELTOL", &CIntegratorOptionsBase::relTol},
};

// A flag is written as a number and is set when that number is above 0.5.
const FlagSetting kEngineFlags[] = {
    {"LOGSTATES", &CIntegratorOptionsBase::logStates},
    {"USERSSNORMINSTEADOFINFNORM", &CIntegratorOptionsBase::useRssNorm},
};

// Taken as text whether or not the value reads as numbers.
const TextSetting kEngineTexts[] = {
    {"TOUTPUT", &CIntegratorOptionsBase::outputTimes},
    {"NUMCORES", &CIntegratorOptionsBase::cores},
    {"INITIALSTATESFILE", &CIntegratorOptionsBase::initialStatesFile},
    {"FINALSTATESFILE", &CIntegratorOptionsBase::finalStatesFile},
};

// Names here must be lower case, as ReadSundialsOptions folds with ToLower. Several names share
// one field, so if a model gives two of them the later attribute overwrites the earlier.
const NumberSetting kSundialsNumbers[] = {
    {"reltol", &CIntegratorOptionsBase::relTol},
    {"abstol", &CIntegratorOptionsBase::absTol},
    {"arkstepsetfixedstep", &CIntegratorOptionsBase::stepSize},
    {"erkstepsetfixedstep", &CIntegratorOptionsBase::stepSize},
    {"arkstepsetmaxstep", &CIntegratorOptionsBase::maxStep},
    {"erkstepsetmaxstep", &CIntegratorOptionsBase::maxStep},
    {"arkstepsetminstep", &CIntegratorOptionsBase::minStep},
    {"erkstepsetminstep", &CIntegratorOptionsBase::minStep},
};

// Consulted only for values that do not read as a list of numbers.
const TextSetting kSundialsTexts[] = {
    {"sundials_method", &CIntegratorOptionsBase::sundialsFamily},
    {"cvode_method", &CIntegratorOptionsBase::methodName},
    {"arkode_method", &CIntegratorOptionsBase::methodName},
    {"jtype", &CIntegratorOptionsBase::jacobianType},
    {"lin_type", &CIntegratorOptionsBase::linearSolver},
    {"nonlin_type", &CIntegratorOptionsBase::nonlinearSolver},
    {"file_output", &CIntegratorOptionsBase::outputSelection},
    {"initial_states_file", &CIntegratorOptionsBase::initialStatesFile},
    {"final_states_file", &CIntegratorOptionsBase::finalStatesFile},
};

// Linear search with an exact comparison, so the caller folds the case first. Taking the array by
// reference lets the compiler deduce N, and a table can grow without a separate count. Returns
// null for an unknown name.
template <class Setting, size_t N>
const Setting* Find(const Setting (&table)[N], const std::string& name) {
    for (const auto& setting : table)
        if (name == setting.name)
            return &setting;
    return nullptr;
}

} // namespace

// isText says whether text is the model itself or the path of its file.
CModelFileReader::CModelFileReader(const std::string& text, CPrintDuringExec& logger_, bool isText)
    : logger(logger_) {
    if (isText)
        LoadFromText(text);
    else
        LoadFromFile(text);
    // Must run before the other readers: SubstituteVariables looks only at what this call has
    // collected.
    ReadVariables();
    ReadIntegration();
    // ReadIntegration has accepted only "Engine" or "Sundials", so the else branch means Sundials.
    // The record is created first and then filled, so options the model does not mention keep the
    // values they were constructed with.
    if (integration.type == "Engine") {
        options = std::make_unique<CIntegratorOptions>();
        ReadEngineOptions(*options);
    } else {
        options = std::make_unique<CIntegratorOptionsSundials>();
        ReadSundialsOptions(*options);
    }
    ReadObjects();
    ReadConnections();
    ReadInitialConditions();
}

// Destroying a std::unique_ptr needs the complete type of what it owns, and TiXmlDocument is
// complete here.
CModelFileReader::~CModelFileReader() = default;

namespace {

// TinyXML's own account of a parse error, for the end of a message. TinyXML gives no place
// for an error it meets at the end of the text (an element left open, a text without
// elements): the place is then the end of the text, as TinyXML counts lines (a CR LF or a
// lone CR ends one too) up to its first zero byte.
std::string ParseErrorDetail(const TiXmlDocument& document, const std::string& text) {
    // A row of 0 or less means that TinyXML gave no place; the loop below then finds the end of
    // the text itself.
    int row = document.ErrorRow();
    int column = document.ErrorCol();
    std::string where;
    if (row <= 0) {
        row = 1;
        column = 1;
        for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
            if (text[i] == '\n' || text[i] == '\r') {
                // The LF of a CR LF pair is stepped over, or the pair would count as two lines.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                ++row;
                column = 1;
            } else {
                ++column;
            }
        }
        where = " (the end of the text)";
    }
    return std::string(" ") + document.ErrorDesc() + " at line " + std::to_string(row) +
           ", column " + std::to_string(column) + where + ".";
}

// TinyXML stops without an error at text outside the elements. Markup behind that point
// (the rest of a model after the "]>" of a DOCTYPE's internal subset) would be dropped
// without a word: the reason, or "" when nothing is lost.
std::string UnreadMarkup(const XmlParseNotes& notes) {
    // An empty result tells both loaders that the parse reached everything, so they go on.
    if (!notes.markupUnread)
        return "";
    return " The XML reader stops at line " + std::to_string(notes.stopLine) + ", column " +
           std::to_string(notes.stopColumn) + ", at the text '" + notes.stopText +
           "' outside the elements, and reads nothing after it (a DOCTYPE with an internal "
           "subset \"[...]\" ends at its first \">\" there).";
}

} // namespace

// Parses the model held in memory. sourceName is set before anything else because Where ends its
// messages with it.
void CModelFileReader::LoadFromText(const std::string& text) {
    sourceName = "the model text";
    const char* const refused = "Could not interpret input XML string defining the model!";
    document = std::make_unique<TiXmlDocument>();
    XmlParseNotes notes;
    // A refusal recorded in the notes is the reason shown; without one the reason is TinyXML's own
    // error. The attribute table is filled by the same call.
    if (!ParseXmlText(*document, text, TIXML_ENCODING_UNKNOWN, &notes, &attributes))
        logger.LogAndThrow(
            refused + (notes.refusal.empty() ? ParseErrorDetail(*document, text) : notes.refusal));
    // A parse that succeeded is still turned down if markup was left unread, since the model would
    // otherwise be used without part of its content.
    if (const std::string unread = UnreadMarkup(notes); !unread.empty())
        logger.LogAndThrow(refused + unread);
}

// The file counterpart of LoadFromText: the path is checked step by step so that the message can
// tell an absent file, one that is not regular and one that cannot be read apart.
void CModelFileReader::LoadFromFile(const std::string& path) {
    sourceName = "model file '" + path + "'";
    // Every call of fail raises, so the checks below need no return after it.
    const auto fail = [&](const std::string& detail) {
        logger.LogAndThrow("Could not open input file " + ShownPath(path) + "." +
                           " Check the path and the XML conformance!" + detail);
    };
    // stat is called here directly and not through IsRegularFile, whose single false would not
    // tell which of the two reasons applies.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        fail(" The file does not exist.");
    if (!S_ISREG(info.st_mode))
        fail(" It is not a regular file.");
    // Opened in binary so that line ends stay as they are in the file. This copy of the text
    // serves ParseErrorDetail; the document is loaded separately through LoadXmlFile below.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad())
        fail(" It could not be read.");
    document = std::make_unique<TiXmlDocument>(path);
    XmlParseNotes notes;
    if (!LoadXmlFile(*document, TIXML_ENCODING_UNKNOWN, &notes, &attributes))
        fail(notes.refusal.empty() ? ParseErrorDetail(*document, text) : notes.refusal);
    if (const std::string unread = UnreadMarkup(notes); !unread.empty())
        fail(unread);
}

// Looks at the first Contents element and in it at the first child of that name; a repeated
// section is not read. Null means that either is absent, and the caller decides: VARIABLES may be
// missing, the other sections may not. The element belongs to document.
const TiXmlElement* CModelFileReader::Section(const char* name) const {
    const TiXmlElement* contents = document->FirstChildElement("Contents");
    return contents != nullptr ? contents->FirstChildElement(name) : nullptr;
}

std::string CModelFileReader::Where(const TiXmlElement& element) const {
    return "element <" + std::string(element.Value()) + "> at line " +
           std::to_string(element.Row()) + " of " + sourceName;
}

// Only a null result from the table counts as missing; an empty value is handed on to the caller.
// The value is returned as written, without substitution.
std::string CModelFileReader::RequiredAttribute(const TiXmlElement& element,
                                                const char* name) const {
    const std::string* value = attributes.Find(element, name);
    if (value == nullptr)
        logger.LogAndThrow("Missing attribute '" + std::string(name) + "' in " + Where(element) +
                           ".");
    return *value;
}

// Changes value in place, using the variables read so far.
void CModelFileReader::SubstituteVariables(std::string& value) const {
    CParse::SubstituteVariables(variables, value, logger);
}

// A model without this section is valid and simply has no variables.
void CModelFileReader::ReadVariables() {
    const TiXmlElement* section = Section("VARIABLES");
    if (section == nullptr) {
        logger.Print("No variable section in input file", LogLevel::kDebug);
        return;
    }
    for (const TiXmlElement* var = section->FirstChildElement(); var != nullptr;
         var = var->NextSiblingElement()) {
        // Elements with other tags are passed over silently, whereas a var without Name or Value
        // is an error.
        const std::string tag = var->Value();
        if (tag != "var" && tag != "Var")
            continue;
        const std::string name = RequiredAttribute(*var, "Name");
        const std::string value = RequiredAttribute(*var, "Value");
        logger.Print("Found variable: " + name + " = " + value, LogLevel::kDebug);
        variables.emplace(name, value); // the first definition of a name wins
    }
}

// Finds the one integrator element and stores its type and settings; turning them into option
// fields is left to ReadEngineOptions and ReadSundialsOptions.
void CModelFileReader::ReadIntegration() {
    const TiXmlElement* section = Section("INTEGRATION");
    if (section == nullptr)
        logger.LogAndThrow("Could not find Contents::INTEGRATION in input file!");
    const TiXmlElement* integrator = section->FirstChildElement("Engine");
    if (integrator == nullptr)
        integrator = section->FirstChildElement("Sundials");
    if (integrator == nullptr)
        logger.LogAndThrow(
            "Contents::INTEGRATION can only contain Engine or Sundials childelements");
    // A second integrator element would be ignored without a word, its settings with it.
    std::string found;
    int count = 0;
    // Goes over all children again to count both kinds together. With one Engine and one Sundials
    // element, found becomes "Engine, Sundials" in document order and the count of 2 is refused.
    for (const TiXmlElement* e = section->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const std::string type = e->Value();
        if (type != "Engine" && type != "Sundials")
            continue;
        found += (count++ == 0 ? "" : ", ") + type;
    }
    if (count > 1)
        logger.LogAndThrow("Contents::INTEGRATION holds " + std::to_string(count) +
                           " integrator elements (" + found +
                           "); it must hold exactly one, Engine or Sundials.");
    integration.type = integrator->Value();
    integration.settings.clear();
    // Settings are kept in a list with their names as written; the option readers fold the case
    // later. Variables are substituted here, but arithmetic is not evaluated as it is in Resolved.
    for (const auto& [name, written] : attributes.Attributes(*integrator)) {
        std::string value = written;
        try {
            // Works on a copy, so the message below can still quote the attribute as it was
            // written.
            SubstituteVariables(value);
        } catch (const CExceptions& e) {
            logger.LogAndThrow("Contents::INTEGRATION:" + integration.type + ":" + name +
                               "' Unable to substitute variable in attribute '" +
                               MessageExcerpt(written) + "'. message: " + e.what());
        }
        logger.Print("Found Integrator attribute: " + name + " = " + value, LogLevel::kDebug);
        integration.settings.emplace_back(name, value);
    }
}

// Fills the record from the settings list, ignoring the case of names. An unknown name is an error
// here, unlike in ReadSundialsOptions. The type test throws directly, without going through the
// logger.
void CModelFileReader::ReadEngineOptions(CIntegratorOptionsBase& record) {
    if (integration.type != "Engine")
        throw std::runtime_error("Can only get classic korvo integrator options from "
                                 "INTEGRATION:Engine elements, this is " +
                                 integration.type + " element type");
    for (const auto& [written, value] : integration.settings) {
        const std::string name = ToUpper(written);
        // An empty value counts as text, so it is accepted for a text option or FILEOUTPUT and
        // refused for a numeric one.
        const bool isNumber = !value.empty() && IsNumberList(value);
        std::vector<double> numbers;
        if (isNumber) {
            numbers = SettingNumbers(name, value);
            logger.PrintVector("VdValue = ", numbers, LogLevel::kDebug);
        }
        const std::string invalid = "The tag <" + name + "> is not a valid integrator option.";
        // The order of this chain matters. Text options come first, so NUMCORES="4" is stored as
        // the text "4". FILEOUTPUT takes either form. After that everything that is no number is
        // refused, which is what makes numbers[0] valid in the branches below, as numbers is empty
        // otherwise.
        if (const auto* text = Find(kEngineTexts, name)) {
            record.*(text->field) = value;
        } else if (name == "FILEOUTPUT") {
            // A number only switches the output on or off: code 1 or code 0.
            record.outputSelection =
                isNumber ? std::string(1, numbers[0] > 0.5 ? '\x01' : '\0') : value;
        } else if (!isNumber) {
            logger.LogAndThrow(invalid);
        } else if (const auto* number = Find(kEngineNumbers, name)) {
            // Only the first number of a list is used: "0.1,0.2" sets 0.1.
            record.*(number->field) = numbers[0];
        } else if (const auto* flag = Find(kEngineFlags, name)) {
            record.*(flag->field) = numbers[0] > 0.5;
        } else if (name == "INTEGRATORMETHOD") {
            // The double is narrowed to 16 bits by MethodIndex and not by a plain cast, which
            // would be undefined for a value out of range.
            record.methodIndex = MethodIndex(numbers[0]);
        } else {
            logger.LogAndThrow(invalid);
        }
    }
}

// Copies the settings that have a field of their own into the record. Names that match nothing
// raise no error, because integration.settings still holds them.
void CModelFileReader::ReadSundialsOptions(CIntegratorOptionsBase& record) {
    if (integration.type != "Sundials")
        logger.LogAndThrow("Can only get sundials integrator options from "
                           "INTEGRATION:Sundials elements, this is " +
                           integration.type + " element type");
    // Settings this table does not take stay in the settings list for the SUNDIALS
    // integrator, which reads them by name.
    for (const auto& [written, value] : integration.settings) {
        const std::string name = ToLower(written);
        const bool isNumber = !value.empty() && IsNumberList(value);
        // A value that is no list of numbers can only fill a text option, so the numeric names
        // below are never reached with it.
        if (!isNumber) {
            if (const auto* text = Find(kSundialsTexts, name))
                record.*(text->field) = value;
            continue;
        }
        const std::vector<double> numbers = SettingNumbers(name, value);
        // As with the engine options, the first number of a list is the one used. Step and time
        // limits go through the record's setters instead of a table row.
        if (const auto* number = Find(kSundialsNumbers, name))
            record.*(number->field) = numbers[0];
        else if (name == "dt")
            record.SetOutputStep(numbers[0]);
        else if (name == "t_start")
            record.SetStartTime(numbers[0]);
        else if (name == "t_end")
            record.SetEndTime(numbers[0]);
    }
}

// Returns at least one number or raises, so callers may read element 0 without a test. name is
// used only for the messages.
std::vector<double> CModelFileReader::SettingNumbers(const std::string& name,
                                                     const std::string& value) const {
    const std::string unread = "The setting for tag <" + name + "> could not be read.";
    std::vector<double> numbers;
    // The value has passed IsNumberList, but the conversion itself may still raise; the message
    // then names the tag and the offending text.
    try {
        numbers = SplitToDoubles(value, ",");
    } catch (const std::exception& e) {
        logger.LogAndThrow(unread + " The offending string is: '" + MessageExcerpt(value) +
                           "'. message: " + e.what());
    }
    if (numbers.empty())
        logger.LogAndThrow(unread);
    return numbers;
}

// The contexts are callables, not strings, so their message text is put together only when
// something fails and not for each attribute read. value is a copy of the attribute, which both
// steps change in place.
template <class SubstituteContext, class EvaluateContext>
std::string CModelFileReader::Resolved(std::string value, SubstituteContext substituteContext,
                                       EvaluateContext evaluateContext) {
    try {
        // Substitution has to come first: the arithmetic can only be evaluated once variable names
        // have been replaced by their values.
        SubstituteVariables(value);
    } catch (const CExceptions& e) {
        logger.LogAndThrow(substituteContext() + ". message: " + e.what());
    }
    // Number conversion raises the standard errors, whose bare texts name nothing.
    try {
        // If this fails, the offending string in the message is the one after substitution, which
        // may differ from what the model file shows.
        CParse::EvaluateArithmetic(value);
    } catch (const std::exception& e) {
        logger.LogAndThrow(evaluateContext() + ". The offending string is: '" +
                           MessageExcerpt(value) + "'. message: " + e.what());
    }
    return value;
}

// Turns each child element of OBJECTS into a record: every attribute is resolved into parameters,
// then the ones that identify the object are moved out into fields of their own.
void CModelFileReader::ReadObjects() {
    const TiXmlElement* section = Section("OBJECTS");
    if (section == nullptr)
        logger.LogAndThrow("Could not find objects in input file!");
    // Walks nodes and not elements, so that stray text between the objects is seen and refused
    // instead of skipped.
    for (const TiXmlNode* node = section->FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        if (node->Type() == TiXmlNode::TINYXML_COMMENT)
            continue;
        // Null for text and any other node that is no element; comments have already been passed
        // over.
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr)
            logger.LogAndThrow("Error in input file: Non element data in OBJECTS tag");
        ObjectRecord record;
        record.tag = element->Value();
        logger.Print("Found object of type \"" + record.tag + "\" in input file.",
                     LogLevel::kDebug);
        const std::vector<XmlAttributeTable::Attribute> written = attributes.Attributes(*element);
        std::string objectName;
        // The name is looked up ahead of the main loop because messages about any attribute, also
        // one written before Name, should say which object it belongs to. It is the unresolved
        // name, and stays empty if there is none; that error is raised further down.
        for (const auto& [name, value] : written)
            if (name == "Name") {
                objectName = value;
                break;
            }
        const std::string object = "SimObject: '" + objectName + "'";
        // Name, SimObject and LibName are resolved like the rest, so variables can be used in them
        // as well.
        for (const auto& attribute : written) {
            const std::string& name = attribute.first;
            const std::string value = Resolved(
                attribute.second,
                [&] {
                    return object + " Unable to substitute variable in parameter '" + name + "'";
                },
                [&] { return object + " Unable to evaluate parameter '" + name + "'"; });
            logger.Print("Found attribute: " + name + " = " + value, LogLevel::kDebug);
            record.parameters[name] = value;
        }
        auto& parameters = record.parameters;
        // Taken out of parameters once stored, as are Name and LibName below, so that what remains
        // are the object's other attributes. Only a Lib element must have a class; for other tags
        // className stays empty.
        if (auto it = parameters.find("SimObject"); it != parameters.end()) {
            record.className = it->second;
            parameters.erase(it);
        } else if (record.tag == "Lib") {
            logger.LogAndThrow("Input specified a simobject without a class. The <SimObject> "
                               "parameter must be defined.\n");
        }
        // Needed for every tag. The checks look at the resolved name, so a forbidden character
        // that came in through a variable is caught too.
        if (auto it = parameters.find("Name"); it != parameters.end()) {
            record.name = it->second;
            if (HasWhitespace(record.name))
                logger.LogAndThrow("Input specified a simobject with whitespace in name. The "
                                   "<Name> parameter cannot contain any whitespace.\nThe name "
                                   "is " +
                                   ShownName(record.name) + ".");
            // The results file separates its fields with ";".
            if (record.name.find(';') != std::string::npos)
                logger.LogAndThrow("Input specified a simobject with a \";\" in its name " +
                                   ShownName(record.name) +
                                   ". The <Name> parameter cannot contain \";\", which "
                                   "separates the columns of the results file.");
            // Connections split "object.port" at the first ".".
            if (record.name.find('.') != std::string::npos)
                logger.LogAndThrow("Input specified a simobject with a \".\" in its name " +
                                   ShownName(record.name) +
                                   ". The <Name> parameter cannot contain \".\", which "
                                   "separates an object's name from its port in connections.");
            parameters.erase(it);
        } else {
            logger.LogAndThrow("Input specified a simobject without a name. The <Name> "
                               "parameter must be defined.\n");
        }
        // Like the class, the library is required for a Lib element only.
        if (auto it = parameters.find("LibName"); it != parameters.end()) {
            record.libName = it->second;
            parameters.erase(it);
        } else if (record.tag == "Lib") {
            logger.LogAndThrow("Input specified a simobject without a library reference. The "
                               "<LibName> parameter must be defined.\n");
        }
        // record is moved from here, and the parameters reference with it, so neither may be used
        // after this line.
        objects.push_back(std::move(record));
    }
}

// Each attribute of a Connection element is one connection: its name is the input and its value
// the source. Gain.u="Body.y" gives inputObject "Gain", inputPort "u", outputObject "Body" and
// outputPort "y".
void CModelFileReader::ReadConnections() {
    const TiXmlElement* section = Section("INTERCONNECTIONS");
    if (section == nullptr)
        logger.LogAndThrow("Could not find interconnections in input file!");
    for (const TiXmlElement* element = section->FirstChildElement("Connection"); element != nullptr;
         element = element->NextSiblingElement("Connection")) {
        // One element may hold several connections. They are appended in the order in which the
        // attribute table returns them.
        for (const auto& attribute : attributes.Attributes(*element)) {
            const std::string& name = attribute.first;
            const std::string& text = attribute.second;
            const std::string value = Resolved(
                text,
                [&] {
                    return "Unable to substitute variable in connection '" + name +
                           "'. The offending string is: '" + MessageExcerpt(text) + "'";
                },
                [&] { return "Unable to evaluate connection '" + name + "'"; });
            logger.Print("Found attribute: " + name + " = " + value, LogLevel::kDebug);
            ConnectionRecord record;
            SplitPair(name, "", ".", "", record.inputObject, record.inputPort);
            // Tested before the value is classed as constant or port, and element by element, so
            // "1,nan" is refused as well as "nan".
            const auto elements = SplitString(value, ",", true);
            if (std::any_of(elements.begin(), elements.end(), IsNonFiniteWord))
                logger.LogAndThrow("The connection '" + name + "' has the source '" +
                                   MessageExcerpt(value) +
                                   "', which is no object port and not a list of finite "
                                   "numbers.");
            // For a constant the whole list goes into outputObject, "1,2" for instance, and
            // outputPort stays empty; that empty port is what sets it apart from a port source.
            if (IsNumberList(value))
                record.outputObject = value; // a constant input
            else
                SplitPair(value, "", ".", "", record.outputObject, record.outputPort);
            connections.push_back(std::move(record));
        }
    }
}

// Collects the values written in the model first and those from binary files after them, so the
// records of FromFile elements follow all InitialCondition ones wherever they stand in the
// section.
void CModelFileReader::ReadInitialConditions() {
    const TiXmlElement* section = Section("INITIALIZATION");
    if (section == nullptr)
        logger.LogAndThrow("Could not find 'INITIALIZATION' section in input file!");
    for (const TiXmlElement* element = section->FirstChildElement("InitialCondition");
         element != nullptr; element = element->NextSiblingElement("InitialCondition")) {
        // Each attribute is one state: Body.q="1,0,0" gives objectName "Body", stateName "q" and
        // three values.
        for (const auto& attribute : attributes.Attributes(*element)) {
            const std::string& name = attribute.first;
            const std::string& text = attribute.second;
            const std::string value = Resolved(
                text,
                [&] {
                    return "Unable to substitute variable in intital condition '" + name +
                           "'. The offending string is: '" + MessageExcerpt(text) + "'";
                },
                [&] { return "Unable to evaluate initial condition '" + name + "'"; });
            logger.Print("Found initial condition: " + name + " = " + value, LogLevel::kDebug);
            InitialConditionRecord record;
            SplitPair(name, "", ".", "", record.objectName, record.stateName);
            try {
                // A value that is still no list of numbers after Resolved fails here, and the
                // message names the state.
                record.values = SplitToDoubles(value, ",");
            } catch (const std::exception& e) {
                logger.LogAndThrow("Unable to read initial condition '" + name +
                                   "'. The offending string is: '" + MessageExcerpt(value) +
                                   "'. message: " + e.what());
            }
            initialConditions.push_back(std::move(record));
        }
    }
    for (const TiXmlElement* element = section->FirstChildElement("FromFile"); element != nullptr;
         element = element->NextSiblingElement("FromFile"))
        ReadFromFile(*element);
}

// Reads the blocks of one binary file in sequence. The file holds no names or offsets, so the
// order of the State elements must be the order in which the data was written. The attributes are
// used as written, without variables or arithmetic.
void CModelFileReader::ReadFromFile(const TiXmlElement& fromFile) {
    const std::string objectName = RequiredAttribute(fromFile, "SimObjectName");
    const std::string fileName = RequiredAttribute(fromFile, "FileName");
    // Relative to the process's current directory, not to the model file.
    long long fileSize = 0;
    std::ifstream in;
    // A path that is no regular file leaves the stream closed, so the single test below covers
    // that case and a failed open alike.
    if (IsRegularFile(fileName, &fileSize))
        in.open(fileName, std::ios::binary);
    if (!in.is_open())
        logger.LogAndThrow(CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotOpened) +
                           " Binary file '" + ShownPath(fileName) + "' of " + Where(fromFile) +
                           ".");
    logger.Print("Found binary initial conditions for <" + objectName +
                     "> in binary file: " + fileName,
                 LogLevel::kInfo);
    // Native-order IEEE doubles, no header; a trailing partial double is not read.
    long long doublesLeft = fileSize / static_cast<long long>(sizeof(double));
    // A State with Name="q", Dimension="4" and Range="0,2" takes 8 doubles, 64 bytes, and gives
    // the records q_0 and q_1 with four values each.
    for (const TiXmlElement* state = fromFile.FirstChildElement("State"); state != nullptr;
         state = state->NextSiblingElement("State")) {
        const std::string baseName = RequiredAttribute(*state, "Name");
        const std::string dimensionText = RequiredAttribute(*state, "Dimension");
        const std::string rangeText = RequiredAttribute(*state, "Range");

        // strtol skips blanks in front but stops at blanks behind, which would then look like
        // trailing text; trimming allows both.
        const std::string trimmed = TrimBoth(dimensionText);
        char* end = nullptr;
        // strtol reports overflow through errno and does not clear it on success, so an older
        // ERANGE would be taken for one of this call.
        errno = 0;
        const long dimensionValue = std::strtol(trimmed.c_str(), &end, 10);
        // The empty text needs its own test, since strtol leaves end at its terminating zero just
        // as after a good number. Something like "4x" stops at the x and is refused. The INT32
        // limits matter where long has 64 bits.
        if (trimmed.empty() || *end != '\0' || errno == ERANGE || dimensionValue > INT32_MAX ||
            dimensionValue < INT32_MIN)
            logger.LogAndThrow("The attribute Dimension=\"" + dimensionText + "\" of " +
                               Where(*state) + " is not an integer.");
        // A negative dimension counts as 0: the blocks then get records without values.
        const long long dimension = dimensionValue < 1 ? 0 : dimensionValue;

        std::vector<int32_t> range;
        try {
            range = SplitToInts(rangeText, ",");
        } catch (const std::exception& e) {
            logger.LogAndThrow("The attribute Range=\"" + MessageExcerpt(rangeText) + "\" of " +
                               Where(*state) + " does not read as integers: " + e.what());
        }
        // Numbers after the second are accepted and ignored.
        if (range.size() < 2)
            logger.LogAndThrow("The attribute Range=\"" + rangeText + "\" of " + Where(*state) +
                               " needs two integers, first and end.");
        const long long first = range[0];
        // The end is exclusive: "0,2" means blocks 0 and 1, and an end at or below the first gives
        // none. first is a long long, so the difference cannot overflow even for the full int32
        // range.
        const long long blocks = range[1] > range[0] ? range[1] - first : 0;
        // Blocks without values use up nothing of the file, so its size puts no limit on their
        // number; kMaxEmptyBlocks does instead.
        if (dimension == 0 && blocks > kMaxEmptyBlocks)
            logger.LogAndThrow("The attribute Range=\"" + rangeText + "\" of " + Where(*state) +
                               " asks for " + std::to_string(blocks) +
                               " blocks without values; at most " +
                               std::to_string(kMaxEmptyBlocks) + " are allowed.");
        // Checked before memory is reserved, so a huge range cannot ask for more than the file
        // holds. Dividing avoids the overflow of blocks times dimension: with 8 doubles left and
        // dimension 3, 8 / 3 is 2 and 3 blocks are refused. The first test keeps a dimension of 0
        // out of the division.
        if (dimension > 0 && blocks > doublesLeft / dimension)
            logger.LogAndThrow(CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed) +
                               " Binary file '" + fileName + "' of " + Where(fromFile) + " has " +
                               std::to_string(doublesLeft) + " doubles left where the " +
                               Where(*state) + " asks for " + std::to_string(blocks) + " x " +
                               std::to_string(dimension) + ".");
        // k is wider than the range's int32 values, so the loop bound cannot overflow; each k
        // stays below range[1] and fits the cast in the name.
        for (long long k = first; k < first + blocks; ++k) {
            InitialConditionRecord record;
            record.objectName = objectName;
            record.stateName = baseName + "_" + IntToString(static_cast<int32_t>(k));
            record.values.resize(static_cast<size_t>(dimension));
            // Reads the bytes straight into the vector, continuing where the last block ended. The
            // size was taken before the file was opened, so a read can still come up short and is
            // tested. Blocks of dimension 0 read nothing.
            if (dimension > 0 && !in.read(reinterpret_cast<char*>(record.values.data()),
                                          static_cast<std::streamsize>(dimension * sizeof(double))))
                logger.LogAndThrow(
                    CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed) +
                    " Binary file '" + fileName + "' of " + Where(fromFile) + " ended early.");
            // Keeps the count in step with the stream position, as the size check of the next
            // State relies on it.
            doublesLeft -= dimension;
            initialConditions.push_back(std::move(record));
        }
        logger.Print("Read initial condition <" + objectName + ">.<" + baseName + ">[" + rangeText +
                         "]",
                     LogLevel::kInfo);
    }
}
