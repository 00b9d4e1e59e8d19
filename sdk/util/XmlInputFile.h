#pragma once

#include <memory>
#include <string>
#include <vector>

class ISimObjectLogger;
class TiXmlDocument;
class TiXmlElement;

// The names of nested elements, outermost first: the first names a child of the document,
// each next one a child element of the one before.
class XmlSectionPath {
public:
    // Takes the names in order up to the first empty one; later names are ignored.
    explicit XmlSectionPath(const std::string& name1 = "", const std::string& name2 = "",
                            const std::string& name3 = "", const std::string& name4 = "");

    void Append(const std::string& name);
    // The names joined with ":", as messages show the path.
    std::string ToString() const;
    // Puts name in place of the last name and gives back the one removed; on an empty path
    // name becomes the only name and the result is empty.
    std::string ReplaceLast(const std::string& name);
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;
};

// A data file of a model object in XML, read once while the object is set up. Missing
// sections and attributes are reported as Info lines through the object's logger; the
// typed readers then fall back to their default, or raise an error where the value is
// required.
class XmlInputFile {
public:
    // Looks for fileName first in folder, then in the current directory, and loads it; a
    // file found nowhere, or not well-formed XML, raises the logger's error.
    XmlInputFile(ISimObjectLogger* logger, const std::string& fileName, const std::string& folder);
    ~XmlInputFile();
    XmlInputFile(const XmlInputFile&) = delete;
    XmlInputFile& operator=(const XmlInputFile&) = delete;

    static bool FileExists(const std::string& path);
    // The path the file was loaded from.
    const std::string& FilePath() const { return filePath_; }

    TiXmlElement* FindSection(const XmlSectionPath& path) const;
    // The names of the section's child elements in document order.
    bool GetChildNames(std::vector<std::string>* names, const XmlSectionPath& path);
    const char* GetAttributeText(const std::string& attribute, const XmlSectionPath& path);

    bool ReadDoubleDefault(const std::string& attribute, double* out, double defaultValue,
                           const XmlSectionPath& path);
    bool ReadIntDefault(const std::string& attribute, int* out, int defaultValue,
                        const XmlSectionPath& path);
    bool ReadStringDefault(const std::string& attribute, std::string* out,
                           const std::string& defaultValue, const XmlSectionPath& path);
    bool ReadInt(const std::string& attribute, int* out, const XmlSectionPath& path);
    // Up to count numbers from the attribute's text (each a run of "+- Ee0123456789.");
    // entries beyond those found keep their values. A missing attribute is the logger's
    // error.
    bool ReadDoubleArray(const std::string& attribute, double* out, int count,
                         const XmlSectionPath& path);
    // Exactly count integers; a missing attribute or fewer numbers raise an error.
    bool ReadIntArray(const std::string& attribute, int* out, int count,
                      const XmlSectionPath& path);

private:
    std::string MissingSectionText(const XmlSectionPath& path) const;
    std::string AttributeInSectionText(const std::string& attribute,
                                       const XmlSectionPath& path) const;

    ISimObjectLogger* logger_; // borrowed: the calling object's creator
    std::unique_ptr<TiXmlDocument> document_;
    std::string filePath_;
};
