/*
 * Answers attribute queries from two sources: lists given to Keep, or TinyXML's own tree for
 * elements that have none. Keep files lists under element numbers; Bind then walks the parsed tree
 * and maps element pointers to those lists. Lookups therefore find a kept list only after Bind,
 * and only while the document's elements stay in place.
 */
#include "XmlAttributeTable.h"

#include <cstring>
#include <tinyxml.h>

std::vector<XmlAttributeTable::Attribute>
XmlAttributeTable::Attributes(const TiXmlElement& element) const {
    const auto kept = byElement_.find(&element);
    if (kept != byElement_.end())
        return *kept->second;
    std::vector<Attribute> attributes;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next())
        attributes.emplace_back(a->Name(), a->Value());
    return attributes;
}

const std::string* XmlAttributeTable::Find(const TiXmlElement& element,
                                           const std::string& name) const {
    const auto kept = byElement_.find(&element);
    if (kept == byElement_.end())
        return element.Attribute(name);
    for (const Attribute& attribute : *kept->second)
        if (attribute.first == name)
            return &attribute.second;
    return nullptr;
}

void XmlAttributeTable::Keep(size_t element, std::vector<Attribute> attributes) {
    // As TinyXML's Name() and Value() give them: up to a zero byte that a "&#0;" made.
    for (Attribute& attribute : attributes) {
        attribute.first.resize(std::strlen(attribute.first.c_str()));
        attribute.second.resize(std::strlen(attribute.second.c_str()));
    }
    // Bind needs ascending element indexes. Growth here may move the lists its map points to, so
    // Bind must follow the last Keep.
    kept_.emplace_back(element, std::move(attributes));
}

void XmlAttributeTable::Bind(const TiXmlDocument& document) {
    byElement_.clear();
    if (kept_.empty())
        return;
    // Elements in the order TinyXML made them: depth first, parents before children.
    size_t index = 0;
    size_t next = 0; // the next kept list, in ascending element index
    std::vector<const TiXmlNode*> stack;
    // Pushed last to first, so the first child is popped, and numbered, first.
    for (const TiXmlNode* child = document.LastChild(); child != nullptr;
         child = child->PreviousSibling())
        stack.push_back(child);
    while (!stack.empty() && next < kept_.size()) {
        const TiXmlNode* node = stack.back();
        stack.pop_back();
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr)
            continue;
        // Only elements advance index, not text or comments: a list kept under 2 goes to the third
        // element.
        if (kept_[next].first == index++)
            byElement_[element] = &kept_[next++].second;
        for (const TiXmlNode* child = element->LastChild(); child != nullptr;
             child = child->PreviousSibling())
            stack.push_back(child);
    }
}
