/*
 * Finds an XML input file, loads it whole in the constructor and then answers queries for values
 * by section path and attribute name. FindSection walks the tree along the path, GetAttributeText
 * adds the attribute lookup and logs what is missing, and the typed readers convert the text it
 * returns. The Default readers fall back to a given value when the text is missing, while ReadInt
 * and the array readers raise an error through the logger.
 */
#include "XmlInputFile.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"
#include "TinyXmlParse.h"
#include "WorkingDirectory.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <tinyxml.h>

namespace {

// atoi without its undefined behaviour on overflow: the leading integer, saturated to the
// int range, 0 when the text starts with no number.
int LeadingInt(const char* text) {
    // strtol itself saturates at the range of long; where long is wider than int, the tests below
    // narrow it further, so "3000000000" gives INT_MAX.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

// The first empty name ends the path, even if later ones are set: "A", "", "B" gives just A.
XmlSectionPath::XmlSectionPath(const std::string& name1, const std::string& name2,
                               const std::string& name3, const std::string& name4) {
    for (const std::string* name : {&name1, &name2, &name3, &name4}) {
        if (name->empty())
            break;
        names_.push_back(*name);
    }
}

void XmlSectionPath::Append(const std::string& name) {
    names_.push_back(name);
}

std::string XmlSectionPath::ToString() const {
    std::string text;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (i > 0)
            text += ":";
        text += names_[i];
    }
    return text;
}

// Returns the name it replaced, so that a caller can put it back later. On an empty path the name
// is added instead and the result is empty.
std::string XmlSectionPath::ReplaceLast(const std::string& name) {
    if (names_.empty()) {
        names_.push_back(name);
        return std::string();
    }
    std::string removed = names_.back();
    names_.back() = name;
    return removed;
}

XmlInputFile::XmlInputFile(ISimObjectLogger* logger, const std::string& fileName,
                           const std::string& folder)
    : logger_(logger) {
    const std::string inFolder = folder + "/" + fileName;
    // The given folder wins: the working directory is tried only when the file is not there.
    if (FileExists(inFolder)) {
        filePath_ = inFolder;
    } else {
        const std::string directory = CurrentDirectory(std::string(), 1000);
        if (!FileExists(fileName))
            logger_->RaiseError("Could not find input file " + fileName + " in either " + folder +
                                " or " + directory + ".");
        filePath_ = directory + "/" + fileName;
    }
    // The document carries the path as its name, which is where LoadXmlFile reads the file to
    // open.
    document_ = std::make_unique<TiXmlDocument>(filePath_);
    // A folder of that name opens as a stream and then fails the first read with the C++
    // library's own exception: it is no XML file either.
    struct stat info;
    // FileExists accepts folders too, so the file type is tested here before anything is read.
    bool loaded = stat(filePath_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    XmlParseNotes notes;
    try {
        loaded = loaded && LoadXmlFile(*document_, TIXML_DEFAULT_ENCODING, &notes);
    } catch (const std::exception&) {
        loaded = false;
    }
    // All load failures end in this one message; the refusal adds text only when the elements were
    // nested too deep to parse.
    if (!loaded)
        logger_->RaiseError("Could not open input file " + filePath_ +
                            ". The file exists. Check XML conformance." + notes.refusal);
}

// Defined where tinyxml.h is included, since deleting the document needs the complete
// TiXmlDocument type.
XmlInputFile::~XmlInputFile() = default;

// True for whatever stat can reach, folders included; a relative path is taken from the working
// directory.
bool XmlInputFile::FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Takes the first match at each level and never goes back: for A:B with two A elements, a B found
// only in the second A gives null. An empty path gives null as well.
TiXmlElement* XmlInputFile::FindSection(const XmlSectionPath& path) const {
    const std::vector<std::string>& names = path.Names();
    if (names.empty())
        return nullptr;
    // This search covers nodes of any kind, so a top-level comment whose text equals the name can
    // match; ToElement then gives null.
    TiXmlNode* first = document_->FirstChild(names[0].c_str());
    TiXmlElement* element = first != nullptr ? first->ToElement() : nullptr;
    for (size_t i = 1; i < names.size() && element != nullptr; ++i)
        element = element->FirstChildElement(names[i].c_str());
    return element;
}

std::string XmlInputFile::MissingSectionText(const XmlSectionPath& path) const {
    return "Could not find the section " + path.ToString() + " of input file " + filePath_;
}

std::string XmlInputFile::AttributeInSectionText(const std::string& attribute,
                                                 const XmlSectionPath& path) const {
    return "attribute \"" + attribute + "\" in section " + path.ToString() + " in file \"" +
           filePath_ + "\".";
}

// A missing section leaves the caller's names untouched; otherwise they are replaced by the child
// element names in document order, repeated names included.
bool XmlInputFile::GetChildNames(std::vector<std::string>* names, const XmlSectionPath& path) {
    const TiXmlElement* section = FindSection(path);
    if (section == nullptr) {
        logger_->Info(MissingSectionText(path));
        return false;
    }
    names->clear();
    for (const TiXmlElement* child = section->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        names->push_back(child->Value());
    return true;
}

// The text belongs to the document, so the pointer holds only while the document keeps that
// attribute. Null means a missing section or attribute; an attribute with an empty value gives an
// empty text.
const char* XmlInputFile::GetAttributeText(const std::string& attribute,
                                           const XmlSectionPath& path) {
    const TiXmlElement* section = FindSection(path);
    if (section == nullptr) {
        logger_->Info(MissingSectionText(path));
        return nullptr;
    }
    const char* text = section->Attribute(attribute.c_str());
    if (text == nullptr)
        logger_->Info("Could not find " + AttributeInSectionText(attribute, path));
    return text;
}

// The result tells whether the attribute was there, not whether it held a number: "abc" stores 0
// and returns true, without using the default.
bool XmlInputFile::ReadDoubleDefault(const std::string& attribute, double* out, double defaultValue,
                                     const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    *out = text != nullptr ? CStringToDouble(text) : defaultValue;
    return text != nullptr;
}

// Reads just the leading integer, so "12.7" stores 12; text without a number stores 0, not the
// default.
bool XmlInputFile::ReadIntDefault(const std::string& attribute, int* out, int defaultValue,
                                  const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    *out = text != nullptr ? LeadingInt(text) : defaultValue;
    return text != nullptr;
}

// An attribute that is present but empty stores an empty string; the default is for a missing one.
bool XmlInputFile::ReadStringDefault(const std::string& attribute, std::string* out,
                                     const std::string& defaultValue, const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    *out = text != nullptr ? std::string(text) : defaultValue;
    return text != nullptr;
}

// Has no default to fall back on, so a missing attribute is raised as an error after
// GetAttributeText has logged it.
bool XmlInputFile::ReadInt(const std::string& attribute, int* out, const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    if (text == nullptr)
        logger_->RaiseError("Could not find " + AttributeInSectionText(attribute, path));
    *out = LeadingInt(text);
    return true;
}

// The caller's array needs room for count values.
bool XmlInputFile::ReadDoubleArray(const std::string& attribute, double* out, int count,
                                   const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    if (text == nullptr) {
        logger_->RaiseError("Could not find " + AttributeInSectionText(attribute, path));
        return false;
    }
    ParseDoubleArray(text, out, count);
    return true;
}

bool XmlInputFile::ReadIntArray(const std::string& attribute, int* out, int count,
                                const XmlSectionPath& path) {
    const char* text = GetAttributeText(attribute, path);
    if (text == nullptr)
        logger_->RaiseError("Could not find " + AttributeInSectionText(attribute, path));
    // Every value asked for is used, often as an index: a short list is an error, not a
    // run with values left unset.
    const int found = ParseIntArray(text, out, count);
    // With count 3 and two integers in the text, the message reports 3 wanted and 2 found.
    if (found < count)
        logger_->RaiseError("Could not find " + std::to_string(count) + " integers (found " +
                            std::to_string(found) + ") in " +
                            AttributeInSectionText(attribute, path));
    return true;
}
