#include "TinyXmlParse.h"

#include "XmlAttributeTable.h"
#include "XmlNesting.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The longest step TinyXML takes over one character.
constexpr size_t kLongestCharacter = 4;

// CR LF and lone CR as LF, up to the first zero byte.
std::string WithUnixLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Blanks [begin, end) of text for TinyXML's white-space skipping, stepping over it as
// TinyXML's row and column count does: line ends and tabs stay, and so do the byte-order
// marks that UTF-8 reads as white space of no width; any other character becomes blanks,
// a UTF-8 character (which may cover a line end) as a whole. Rows then count as in the
// text; a column after a blanked UTF-8 character of n bytes counts n - 1 more.
void Blank(std::string& text, size_t begin, size_t end, TiXmlEncoding encoding) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = begin;
    while (i < end) {
        const unsigned char c = byte(i);
        if (c == '\n' || c == '\r' || c == '\t') {
            ++i;
            continue;
        }
        size_t length = 1;
        if (encoding == TIXML_ENCODING_UTF8 && c >= 0x80) {
            if (c == 0xef && i + 2 < end &&
                ((byte(i + 1) == 0xbb && byte(i + 2) == 0xbf) ||
                 (byte(i + 1) == 0xbf && (byte(i + 2) == 0xbe || byte(i + 2) == 0xbf)))) {
                i += 3;
                continue;
            }
            length = static_cast<size_t>(std::max(1, TiXmlBase::utf8ByteTable[c]));
        }
        for (size_t k = i; k < std::min(i + length, end); ++k)
            text[k] = ' ';
        i += length;
    }
}

// The text with the attributes of the large tags blanked out, each kept in the table as
// TinyXML's own attribute parser reads it from the padded text.
std::string WithoutLargeTags(const std::vector<XmlNesting::TagAttributes>& tags,
                             const std::string& padded, XmlAttributeTable& table) {
    std::string masked = padded;
    for (const auto& tag : tags) {
        std::vector<XmlAttributeTable::Attribute> attributes;
        attributes.reserve(tag.spans.size());
        for (const auto& [begin, end] : tag.spans) {
            TiXmlAttribute attribute;
            attribute.Parse(padded.c_str() + begin, nullptr, tag.encoding);
            attributes.emplace_back(attribute.NameTStr(), attribute.ValueStr());
            Blank(masked, begin, end, tag.encoding);
        }
        table.Keep(tag.element, std::move(attributes));
    }
    return masked;
}

void NoteStop(const std::string& text, size_t at, XmlParseNotes& notes) {
    notes.stopped = true;
    notes.markupUnread = text.find('<', at) != std::string::npos;
    const size_t lineStart = text.rfind('\n', at);
    notes.stopLine =
        1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    notes.stopColumn =
        static_cast<int>(at - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
    const size_t lineEnd = std::min(text.find_first_of("\r\n", at), text.size());
    notes.stopText = text.substr(at, std::min<size_t>(lineEnd - at, 20));
}

} // namespace

bool ParseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding,
                  XmlParseNotes* notes, XmlAttributeTable* large) {
    if (notes != nullptr)
        *notes = XmlParseNotes();
    const XmlNesting::Shape shape =
        XmlNesting::Scan(text, encoding, large != nullptr ? large->Minimum() : SIZE_MAX);
    if (shape.lineBeyond != 0) {
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, encoding);
        if (notes != nullptr)
            notes->refusal = XmlNesting::Refusal(shape.lineBeyond);
        return false;
    }
    std::string padded;
    padded.reserve(text.size() + kLongestCharacter);
    padded = text;
    padded.append(kLongestCharacter, '\0');
    const std::string masked = large != nullptr && !shape.largeTags.empty()
                                   ? WithoutLargeTags(shape.largeTags, padded, *large)
                                   : std::string();
    const char* const start = (masked.empty() ? padded : masked).c_str();
    const char* const stop = document.Parse(start, nullptr, encoding);
    if (large != nullptr)
        large->Bind(document);
    if (document.Error())
        return false;
    if (notes != nullptr && stop != nullptr && *stop != '\0')
        NoteStop(text, static_cast<size_t>(stop - start), *notes);
    return true;
}

bool LoadXmlFile(TiXmlDocument& document, TiXmlEncoding encoding, XmlParseNotes* notes,
                 XmlAttributeTable* large) {
    if (notes != nullptr)
        *notes = XmlParseNotes();
    document.Clear();
    std::ifstream in(document.ValueStr(), std::ios::binary);
    if (!in.is_open()) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (text.empty()) {
        document.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr,
                          TIXML_ENCODING_UNKNOWN);
        return false;
    }
    return ParseXmlText(document, WithUnixLineEnds(text), encoding, notes, large);
}
