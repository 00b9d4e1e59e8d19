/*
 * Turns an FMU's XML mapping file into lookup tables and value arrays, and works out the FMU's
 * folders from the master's resource location. IoMapping::Read goes through the "variable"
 * elements once: each accepted one gets a run of consecutive slots in the array of its type,
 * MapElements ties value references to those slots, and the count of that type grows. MakeArrays
 * then sizes the arrays from these counts and fills in the initial texts, relying on checks Read
 * has made. VariableReader gives Read's errors their file, line and variable.
 * FmuFolders::FromLocation stands apart and works on text alone, without looking at the disk.
 */
#include "IoMapping.h"

#include "ModelFileEditor.h"
#include "StringUtils.h"
#include "TinyXmlParse.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <strings.h>
#include <tinyxml.h>

namespace {

// FMI 2.0 name of the platform folder for 64-bit Linux; FromLocation puts it below "binaries".
const char* const kBinariesFolder = "linux64";

// A "variable" element being read, for errors that name it and its file.
class VariableReader {
public:
    // Holds only references to the file name and the element, so a reader must not outlive the
    // string or the TiXmlDocument behind them. Read makes a new one in each turn of its loop.
    VariableReader(const std::string& file, const TiXmlElement& element, int position)
        : file_(file), element_(element), position_(position) {}

    // A missing attribute is an error, an attribute with empty text is not: what empty means is
    // left to the caller.
    std::string Required(const char* attribute) const {
        const char* value = element_.Attribute(attribute);
        if (value == nullptr)
            Fail(std::string("has no \"") + attribute + "\" attribute");
        return value;
    }

    // Called once "base_valueref" has been read. Errors raised before that give only the position
    // and line, since no base is known yet.
    void SetBase(fmi2ValueReference base) {
        base_ = base;
        hasBase_ = true;
    }

    int Line() const { return element_.Row(); }

    int32_t Integer(const char* attribute) const {
        const std::string text = Required(attribute);
        try {
            // Fail never returns, so the catch branch needs no return value.
            return StandardStringToInt(text);
        } catch (const std::exception& e) {
            Fail(std::string("has the \"") + attribute + "\" \"" + text +
                 "\", which is not a whole number (" + e.what() + ")");
        }
    }

    [[noreturn]] void Fail(const std::string& problem) const {
        std::string where = "Mapping file \"" + file_ + "\", line " + std::to_string(Line()) +
                            ": variable " + std::to_string(position_);
        if (hasBase_)
            where += " (base_valueref " + std::to_string(base_) + ")";
        throw std::runtime_error(where + " " + problem);
    }

private:
    const std::string& file_;
    const TiXmlElement& element_;
    int position_;
    fmi2ValueReference base_ = 0;
    bool hasBase_ = false;
};

// Maps base + k -> count + k unless the value reference is already mapped, and grows the
// count by size.
std::vector<uint32_t> MapElements(ValueRefMap& map, OwnerMap& owners, uint32_t& count,
                                  fmi2ValueReference base, uint32_t size, uint32_t entry) {
    // Every element gets a fresh slot, even when its value reference is taken. Example: base 0
    // with size 3 takes slots 0 to 2; a second variable with base 2 and size 2 takes slots 3 and
    // 4. Reference 2 still leads to slot 2, reference 3 leads to slot 4, and the count becomes 5.
    std::vector<uint32_t> indices(size);
    for (uint32_t k = 0; k < size; ++k) {
        indices[k] = count + k;
        // emplace leaves an existing key alone and reports false, so an owner is recorded only
        // together with its slot and both maps hold the same keys. KorvoCs looks up owners on that
        // basis.
        if (map.emplace(base + k, count + k).second)
            owners.emplace(base + k, entry);
    }
    count += size;
    return indices;
}

// The spelling must match exactly, in lower case. For an unknown text the type stays untouched,
// and Read decides between an error and a warning.
bool ParameterType(const std::string& text, ValueType& type) {
    if (text == "real")
        type = ValueType::Real;
    else if (text == "integer")
        type = ValueType::Integer;
    else if (text == "boolean")
        type = ValueType::Boolean;
    else if (text == "string")
        type = ValueType::String;
    else
        return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[noreturn]] void BadLocation(const std::string& location, const std::string& problem) {
    throw std::invalid_argument("The resource location \"" + location + "\" " + problem);
}

std::string PercentDecoded(const std::string& location, const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: for a final "%4", i + 2 equals the size, so the
        // escape counts as bad instead of being read past the end.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            BadLocation(location, "holds a '%' that does not begin a two-digit escape");
        // A NUL would end the path wherever the system reads it: another folder than the
        // one the text names.
        if (high == 0 && low == 0)
            BadLocation(location, "holds the escape \"" + text.substr(i, 3) +
                                      "\", a NUL character, which no path can hold");
        // Example: "%20" gives 2 * 16 + 0 = 32, a space.
        out += static_cast<char>(high * 16 + low);
        // Together with the loop's ++i this passes the whole escape, so a decoded '%' is not
        // decoded a second time.
        i += 2;
    }
    return out;
}

// An "initial_value" element that the arrays cannot take names the variable and its line.
void CheckInitialValue(const VariableReader& reader, const std::string& name, ValueType type,
                       const std::string& text) {
    // The converted numbers are thrown away: MakeArrays repeats the conversion later, but only
    // here is the element's line still at hand for the message.
    try {
        if (type == ValueType::Real)
            StandardStringToDouble(text);
        else if (type == ValueType::Integer)
            StandardStringToInt(text);
    } catch (const std::exception& e) {
        reader.Fail("\"" + name + "\" has the \"initial_value\" \"" + text + "\", which is not " +
                    (type == ValueType::Real ? "a real number" : "a whole number") + " (" +
                    e.what() + ")");
    }
}

// URI schemes and host names are case-insensitive.
bool StartsWith(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

std::string MappingEntry::ElementName(uint32_t k) const {
    // k counts from 0 and the name from 1: element 0 of a three-wide port "p" on object "a" is
    // "a.p[1]".
    const std::string group = causality == "parameter" ? name : object + "." + port;
    return size == 1 ? group : group + "[" + std::to_string(k + 1) + "]";
}

bool MappingEntry::IsSetting() const {
    // Each type numbers its value references separately, so reference 0 can hold one setting per
    // type. An integer parameter at 0 is an ordinary variable.
    return causality == "parameter" && base == 0 && type != ValueType::Integer;
}

FmuFolders FmuFolders::FromLocation(const char* resourceLocation) {
    if (resourceLocation == nullptr)
        throw std::invalid_argument("The resource location is null");
    const std::string location = resourceLocation;
    std::string encoded;
    if (StartsWith(location, "file:///"))
        encoded = location.substr(7);
    else if (StartsWith(location, "file://localhost/"))
        encoded = location.substr(16);
    else if (StartsWith(location, "file:/") && !StartsWith(location, "file://"))
        encoded = location.substr(5);
    else
        BadLocation(location, "is not a file URI of a local folder (file:///path, "
                              "file:/path or file://localhost/path)");
    std::string path = PercentDecoded(location, encoded);
    // std::filesystem gives an empty file name for a path that ends in a slash, which would hide a
    // last element "resources". A bare "/" becomes empty here and is put back below.
    while (!path.empty() && path.back() == '/')
        path.pop_back();

    // Folders without "." and ".." elements or doubled separators, as messages show them.
    const auto normal = [](const std::filesystem::path& folder) {
        // lexically_normal does not resolve links and the folder need not exist. Reducing a final
        // ".." leaves a slash at the end, which the loop removes; the size test keeps "/" itself.
        std::string text = folder.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    const std::filesystem::path given = normal(path.empty() ? "/" : path);
    // Example: "/opt/u/resources" becomes "/opt/u/resources/..", which normal reduces to "/opt/u";
    // the binaries are then in "/opt/u/binaries/linux64".
    const std::filesystem::path root = given.filename() == "resources" ? given / ".." : given;
    FmuFolders folders;
    folders.root = normal(root);
    folders.binaries = normal(root / "binaries" / kBinariesFolder);
    return folders;
}

std::string ParameterText(const VariableRecord& record, const ValueArrays& arrays) {
    std::string text;
    // The order is that of indices: integers 3 and 5 give "3,5". A record without elements gives
    // an empty text.
    for (size_t k = 0; k < record.indices.size(); ++k) {
        const uint32_t index = record.indices[k];
        if (k > 0)
            text += ',';
        switch (record.type) {
        case ValueType::Real:
            text += ModelFileEditor::Number(arrays.reals[index]);
            break;
        case ValueType::Integer:
            text += std::to_string(arrays.integers[index]);
            break;
        case ValueType::Boolean:
            text += std::to_string(arrays.booleans[index]);
            break;
        case ValueType::String:
            text += arrays.strings[index];
            break;
        }
    }
    return text;
}

void RequireSettings(const ValueRefMap& booleans, const ValueRefMap& strings,
                     const ValueRefMap& reals, const std::string& file) {
    // Tested in this order, and the first one missing raises the error. After a normal return
    // at(0) succeeds on all three maps, which KorvoCs::ReadSettings relies on.
    const struct {
        const ValueRefMap& map;
        const char* type;
        const char* use;
    } settings[] = {{booleans, "boolean", "the visual flag"},
                    {strings, "string", "the initial-states file"},
                    {reals, "real", "the step size"}};
    for (const auto& setting : settings)
        if (setting.map.count(0) == 0)
            throw std::runtime_error("The mapping file " + file + " has no " + setting.type +
                                     " parameter at value reference 0 (" + setting.use + ")");
}

IoMapping IoMapping::Read(const std::string& file, bool refuseUnknownTypes) {
    TiXmlDocument document(file);
    if (!LoadXmlFile(document))
        throw std::runtime_error("Could not load " + file);
    const TiXmlElement* root = document.FirstChildElement("iomapping");
    if (root == nullptr)
        throw std::runtime_error("Mapping file \"" + file + "\" has no \"iomapping\" root element");

    IoMapping mapping;
    mapping.file = file;
    int position = 0;
    for (const TiXmlElement* element = root->FirstChildElement("variable"); element != nullptr;
         element = element->NextSiblingElement("variable")) {
        // The position also counts elements of unknown type that are skipped below, so it matches
        // the file.
        VariableReader reader(file, *element, ++position);
        const std::string causality = reader.Required("causality");
        const auto base = static_cast<fmi2ValueReference>(reader.Integer("base_valueref"));
        reader.SetBase(base);
        const int32_t signalSize = reader.Integer("signal_size");
        if (signalSize < 0)
            reader.Fail("has the \"signal_size\" " + std::to_string(signalSize) +
                        "; it must be 0 or more");
        const auto size = static_cast<uint32_t>(signalSize);

        MappingEntry entry;
        entry.causality = causality;
        entry.base = base;
        entry.size = size;
        entry.line = reader.Line();
        // The index this entry will have once it is pushed at the end of the turn. Nothing else
        // may be added to entries before that, or the owner maps would point at the wrong entry.
        const auto owner = static_cast<uint32_t>(mapping.entries.size());
        if (causality == "input" || causality == "output") {
            entry.object = reader.Required("korvo_obj");
            entry.port = reader.Required("korvo_port");
            // An input must have the attribute, though its text may be empty. An output needs
            // none, since the engine supplies its values.
            const std::string initial =
                causality == "input" ? reader.Required("initial_value") : std::string();
            // Built before MapElements moves realCount on: the count at this point is the first
            // slot the signal will get.
            SignalMapping signal{entry.object, entry.port, mapping.realCount, size};
            entry.indices = MapElements(mapping.reals, mapping.realOwners, mapping.realCount, base,
                                        size, owner);
            if (causality == "input") {
                mapping.inputs.push_back(signal);
                mapping.variables.push_back({"", ValueType::Real, entry.indices, initial});
            } else {
                mapping.outputs.push_back(signal);
            }
        } else if (causality == "parameter") {
            const std::string typeText = reader.Required("type");
            if (!ParameterType(typeText, entry.type)) {
                if (refuseUnknownTypes)
                    reader.Fail("has the unknown \"type\" \"" + typeText +
                                "\"; the types are real, integer, boolean and string");
                mapping.warnings.push_back("unknown type: " + typeText);
                // Left before MapElements runs and before the entry is stored, so no slot, owner
                // or entry index is used up.
                continue;
            }
            entry.name = reader.Required("name");
            const std::string initial = reader.Required("initial_value");
            switch (entry.type) {
            case ValueType::Real:
                entry.indices = MapElements(mapping.reals, mapping.realOwners, mapping.realCount,
                                            base, size, owner);
                break;
            case ValueType::Integer:
                entry.indices = MapElements(mapping.integers, mapping.integerOwners,
                                            mapping.integerCount, base, size, owner);
                break;
            case ValueType::Boolean:
                entry.indices = MapElements(mapping.booleans, mapping.booleanOwners,
                                            mapping.booleanCount, base, size, owner);
                break;
            case ValueType::String:
                entry.indices = MapElements(mapping.strings, mapping.stringOwners,
                                            mapping.stringCount, base, size, owner);
                break;
            }
            mapping.variables.push_back({entry.name, entry.type, entry.indices, initial});
        } else {
            throw std::runtime_error("unknown causality: \"" + causality +
                                     "\" only input/output/parameter allowed");
        }
        // Inputs and parameters pushed their record in this turn, so back() is theirs. For an
        // output it would be an earlier variable's record, or none at all.
        const VariableRecord* record = causality == "output" ? nullptr : &mapping.variables.back();
        if (record != nullptr && !record->initialValue.empty()) {
            const std::vector<std::string> pieces = SplitString(record->initialValue, ",", true);
            // MakeArrays uses a piece's position as an index into indices without a test of its
            // own, so surplus pieces must be refused here. Fewer pieces than elements are allowed.
            if (pieces.size() > size)
                reader.Fail("has " + std::to_string(pieces.size()) +
                            " elements in \"initial_value\", more than its \"signal_size\" " +
                            std::to_string(size));
            for (size_t k = 0; k < pieces.size(); ++k)
                CheckInitialValue(reader, entry.ElementName(static_cast<uint32_t>(k)), record->type,
                                  pieces[k]);
        }
        // Moved only now, because the checks above still need the entry for its element names.
        mapping.entries.push_back(std::move(entry));
    }
    return mapping;
}

ValueArrays IoMapping::MakeArrays() const {
    ValueArrays arrays;
    // Sized to the full counts first, so the slots of outputs and of variables without an initial
    // text exist too.
    arrays.reals.assign(realCount, 0.0);
    arrays.integers.assign(integerCount, 0);
    arrays.booleans.assign(booleanCount, 0);
    arrays.strings.assign(stringCount, std::string());
    for (const VariableRecord& record : variables) {
        if (record.initialValue.empty())
            continue;
        const std::vector<std::string> pieces = SplitString(record.initialValue, ",", true);
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The check in Read keeps i below the number of indices. With three elements and two
            // pieces, the third slot keeps its zero.
            const uint32_t index = record.indices[i];
            switch (record.type) {
            case ValueType::Real:
                arrays.reals[index] = StandardStringToDouble(pieces[i]);
                break;
            case ValueType::Integer:
                arrays.integers[index] = StandardStringToInt(pieces[i]);
                break;
            case ValueType::Boolean:
                arrays.booleans[index] = StringToBool(pieces[i]) ? fmi2True : fmi2False;
                break;
            case ValueType::String:
                arrays.strings[index] = pieces[i];
                break;
            }
        }
    }
    return arrays;
}
