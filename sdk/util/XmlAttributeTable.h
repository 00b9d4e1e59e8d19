#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// The attributes of elements that hold many of them, read beside TinyXML. TinyXML checks
// every new attribute of an element against all the ones before it, so one element with
// n attributes (an InitialCondition element with a state per object, an object with a
// parameter per port) costs n^2 / 2 comparisons. ParseXmlText, handed a table, blanks
// the attributes of such elements out of the text that TinyXML parses and keeps them here,
// each read by TinyXML's own attribute parser; every other element keeps its attributes in
// TinyXML's tree. Attributes() gives either, in document order.
class XmlAttributeTable {
public:
    using Attribute = std::pair<std::string, std::string>; // name, value

    // Elements with at least `minimum` attributes are kept in the table.
    explicit XmlAttributeTable(size_t minimum = kDefaultMinimum) : minimum_(minimum) {}

    static constexpr size_t kDefaultMinimum = 64;
    size_t Minimum() const { return minimum_; }

    // The element's attributes, name and value as TinyXML's Name() and Value() give them,
    // in document order.
    std::vector<Attribute> Attributes(const TiXmlElement& element) const;
    // The value of the element's attribute, or null when it has none of that name.
    const std::string* Find(const TiXmlElement& element, const std::string& name) const;
    // Whether the element's attributes are kept in the table.
    bool Holds(const TiXmlElement& element) const { return byElement_.count(&element) != 0; }

    // For ParseXmlText: the lists by element index (see XmlNesting::Scan, Shape::largeTags), then
    // their elements in the tree TinyXML built.
    void Keep(size_t element, std::vector<Attribute> attributes);
    void Bind(const TiXmlDocument& document);

private:
    size_t minimum_;
    std::vector<std::pair<size_t, std::vector<Attribute>>> kept_; // by element index
    std::unordered_map<const TiXmlElement*, const std::vector<Attribute>*> byElement_;
};
