#include "XmlNesting.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Where TinyXML's reading functions return a null pointer: an error that ends the parse.
constexpr size_t kNull = std::string::npos;

// Each function below follows the TinyXML function of the same role, position for
// position; bytes past the end of the text read as zero, as in the zero-padded copy that
// TinyXML is handed.
class Reader {
public:
    Reader(const std::string& text_, TiXmlEncoding encoding_, int limit_)
        : text(text_), encoding(encoding_), limit(limit_) {}

    // TiXmlDocument::Parse.
    void Document() {
        if (At(0) == 0)
            return;
        if (encoding == TIXML_ENCODING_UNKNOWN && At(0) == 0xef && At(1) == 0xbb && At(2) == 0xbf)
            encoding = TIXML_ENCODING_UTF8;
        size_t p = SkipSpace(0);
        while (!AtEnd(p)) {
            if (At(p) != '<')
                return; // TinyXML stops at text outside elements, without an error
            const Kind kind = Identify(p);
            std::string declared;
            p = kind == Kind::kElement ? Element(p) : Other(kind, p, &declared);
            if (kind == Kind::kDeclaration && encoding == TIXML_ENCODING_UNKNOWN) {
                const char* name = declared.c_str();
                encoding = *name == 0 || StartsWith(name, "UTF-8") || StartsWith(name, "UTF8")
                               ? TIXML_ENCODING_UTF8
                               : TIXML_ENCODING_LEGACY;
            }
            p = SkipSpace(p);
        }
    }

    int deepest = 0;
    size_t beyond = kNull;      // the "<" of the first element deeper than the limit
    size_t largeTag = SIZE_MAX; // tags with at least this many attributes are noted in large
    std::vector<XmlNesting::TagAttributes> large;

private:
    enum class Kind { kDeclaration, kComment, kCdata, kUnknown, kElement };

    struct Name {
        size_t start, length;
    };

    unsigned char At(size_t i) const {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    }
    bool AtEnd(size_t p) const { return p == kNull || At(p) == 0; }
    bool Utf8() const { return encoding == TIXML_ENCODING_UTF8; }

    static bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }
    static bool IsAlpha(unsigned char c) { return c < 127 ? std::isalpha(c) != 0 : true; }
    static bool IsAlphaNum(unsigned char c) { return c < 127 ? std::isalnum(c) != 0 : true; }
    static int Lower(unsigned char c) { return c < 128 ? std::tolower(c) : c; }

    static bool StartsWith(const char* value, const char* tag) {
        while (*value != 0 && *tag != 0 &&
               Lower(static_cast<unsigned char>(*value)) ==
                   Lower(static_cast<unsigned char>(*tag))) {
            ++value;
            ++tag;
        }
        return *tag == 0;
    }

    // TiXmlBase::StringEqual: the text at p begins with tag.
    bool Equal(size_t p, const char* tag, bool ignoreCase = false) const {
        if (AtEnd(p))
            return false;
        for (; *tag != 0; ++p, ++tag) {
            const unsigned char c = At(p);
            const unsigned char t = static_cast<unsigned char>(*tag);
            if (c == 0 || (ignoreCase ? Lower(c) != Lower(t) : c != t))
                return false;
        }
        return true;
    }

    // TiXmlBase::SkipWhiteSpace; in UTF-8 the byte-order marks count as white space.
    size_t SkipSpace(size_t p) const {
        if (AtEnd(p))
            return kNull;
        while (At(p) != 0) {
            if (Utf8() && At(p) == 0xef &&
                ((At(p + 1) == 0xbb && At(p + 2) == 0xbf) ||
                 (At(p + 1) == 0xbf && (At(p + 2) == 0xbe || At(p + 2) == 0xbf)))) {
                p += 3;
                continue;
            }
            if (!IsSpace(At(p)))
                break;
            ++p;
        }
        return p;
    }

    // TiXmlBase::ReadName: a letter, "_" or a byte from 127 on, then also digits, "-",
    // "." and ":".
    size_t ReadName(size_t p) const {
        if (AtEnd(p) || !(IsAlpha(At(p)) || At(p) == '_'))
            return kNull;
        while (At(p) != 0 &&
               (IsAlphaNum(At(p)) || At(p) == '_' || At(p) == '-' || At(p) == '.' || At(p) == ':'))
            ++p;
        return p;
    }

    // TiXmlBase::GetEntity. A numeric reference runs to the next ";" wherever it is, and
    // only the digits after the last "x" (or "#") before it are checked.
    size_t Entity(size_t p, std::string* value) const {
        if (At(p + 1) == '#' && At(p + 2) != 0) {
            const bool hex = At(p + 2) == 'x';
            const size_t from = p + (hex ? 3 : 2);
            if (At(from) == 0)
                return kNull;
            size_t semicolon = from;
            while (At(semicolon) != 0 && At(semicolon) != ';')
                ++semicolon;
            if (At(semicolon) == 0)
                return kNull;
            uint64_t code = 0, weight = 1;
            for (size_t q = semicolon - 1; At(q) != (hex ? 'x' : '#'); --q) {
                const unsigned char c = At(q);
                uint64_t digit = 0;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else
                    return kNull;
                code += weight * digit;
                weight *= hex ? 16 : 10;
            }
            if (value != nullptr)
                *value += static_cast<char>(code); // read only outside UTF-8
            return semicolon + 1;
        }
        static const struct {
            const char* text;
            char character;
        } kNamed[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& named : kNamed) {
            if (Equal(p, named.text)) {
                if (value != nullptr)
                    *value += named.character;
                return p + std::strlen(named.text);
            }
        }
        return p + 1; // an unknown "&" is dropped
    }

    // TiXmlBase::GetChar: a UTF-8 character is stepped over by the length its lead byte
    // gives, whatever the bytes it covers.
    size_t Char(size_t p, std::string* value) const {
        const int length = Utf8() ? TiXmlBase::utf8ByteTable[At(p)] : 1;
        if (length == 1) {
            if (At(p) == '&')
                return Entity(p, value);
            if (value != nullptr)
                *value += static_cast<char>(At(p));
            return p + 1;
        }
        if (length == 0)
            return kNull;
        return p + static_cast<size_t>(length);
    }

    // TiXmlBase::ReadText: up to and past end; kNull when the text ends there.
    size_t ReadText(size_t p, const char* end, bool condense, std::string* value) const {
        if (!condense || !TiXmlBase::IsWhiteSpaceCondensed()) {
            while (!AtEnd(p) && !Equal(p, end))
                p = Char(p, value);
        } else {
            p = SkipSpace(p);
            while (!AtEnd(p) && !Equal(p, end))
                p = IsSpace(At(p)) ? p + 1 : Char(p, value);
        }
        if (!AtEnd(p))
            p += std::strlen(end);
        return AtEnd(p) ? kNull : p;
    }

    // TiXmlAttribute::Parse; name receives where the attribute's name lies.
    size_t Attribute(size_t p, Name* name, std::string* value) const {
        p = SkipSpace(p);
        if (AtEnd(p))
            return kNull;
        const size_t start = p;
        p = ReadName(p);
        if (AtEnd(p))
            return kNull;
        if (name != nullptr)
            *name = {start, p - start};
        p = SkipSpace(p);
        if (AtEnd(p) || At(p) != '=')
            return kNull;
        p = SkipSpace(p + 1);
        if (AtEnd(p))
            return kNull;
        if (At(p) == '\'')
            return ReadText(p + 1, "'", false, value);
        if (At(p) == '"')
            return ReadText(p + 1, "\"", false, value);
        // An unquoted value runs to white space, "/" or ">"; a quote in it is an error.
        while (!AtEnd(p) && !IsSpace(At(p)) && At(p) != '/' && At(p) != '>') {
            if (At(p) == '\'' || At(p) == '"')
                return kNull;
            if (value != nullptr)
                *value += static_cast<char>(At(p));
            ++p;
        }
        return p;
    }

    // TiXmlNode::Identify, for p at a "<".
    Kind Identify(size_t p) const {
        if (Equal(p, "<?xml", true))
            return Kind::kDeclaration;
        if (Equal(p, "<!--"))
            return Kind::kComment;
        if (Equal(p, "<![CDATA["))
            return Kind::kCdata;
        if (Equal(p, "<!"))
            return Kind::kUnknown;
        if (IsAlpha(At(p + 1)) || At(p + 1) == '_')
            return Kind::kElement;
        return Kind::kUnknown;
    }

    // The Parse of every node that holds no elements; declared receives a declaration's
    // encoding.
    size_t Other(Kind kind, size_t p, std::string* declared) const {
        switch (kind) {
        case Kind::kDeclaration:
            return Declaration(p, declared);
        case Kind::kComment:
            // TiXmlComment::Parse: to the first "-->" after "<!--", or to the end.
            p += 4;
            while (!AtEnd(p) && !Equal(p, "-->"))
                ++p;
            return AtEnd(p) ? p : p + 3;
        case Kind::kCdata:
            // TiXmlText::Parse of CDATA.
            p += 9;
            while (!AtEnd(p) && !Equal(p, "]]>"))
                ++p;
            return ReadText(p, "]]>", false, nullptr);
        default:
            // TiXmlUnknown::Parse, which "<?pi", "<!DOCTYPE" and "<1" all take: to the first
            // ">", quotes or not.
            ++p;
            while (At(p) != 0 && At(p) != '>')
                ++p;
            return At(p) == '>' ? p + 1 : p;
        }
    }

    // TiXmlDeclaration::Parse: ends at the first ">" outside the values of version,
    // encoding and standalone.
    size_t Declaration(size_t p, std::string* declared) const {
        p += 5;
        while (!AtEnd(p)) {
            if (At(p) == '>')
                return p + 1;
            p = SkipSpace(p);
            if (Equal(p, "version", true) || Equal(p, "standalone", true)) {
                p = Attribute(p, nullptr, nullptr);
            } else if (Equal(p, "encoding", true)) {
                declared->clear();
                p = Attribute(p, nullptr, declared);
            } else {
                while (!AtEnd(p) && At(p) != '>' && !IsSpace(At(p)))
                    ++p;
            }
        }
        return kNull;
    }

    // TiXmlText::Parse of text, for p at a character other than "<".
    size_t Text(size_t p) const {
        p = ReadText(p, "<", true, nullptr);
        return AtEnd(p) ? kNull : p - 1;
    }

    // TiXmlElement::Parse from the "<" to past the ">" of the opening tag. empty tells a
    // tag closed by "/>". A tag with many attributes is noted with the attributes read.
    size_t OpenTag(size_t p, size_t element, Name& name, bool& empty) {
        spans.clear();
        attributes.clear();
        p = ReadTag(p, name, empty);
        if (spans.size() >= largeTag) {
            XmlNesting::TagAttributes tag{element, encoding, {}};
            for (const auto& span : spans)
                if (span.second > span.first)
                    tag.spans.push_back(span);
            large.push_back(std::move(tag));
        }
        return p;
    }

    size_t ReadTag(size_t p, Name& name, bool& empty) {
        p = SkipSpace(p + 1);
        const size_t start = p;
        p = ReadName(p);
        if (AtEnd(p))
            return kNull;
        name = {start, p - start};
        while (!AtEnd(p)) {
            p = SkipSpace(p);
            if (AtEnd(p))
                return kNull;
            if (At(p) == '/') {
                empty = true;
                return At(p + 1) == '>' ? p + 2 : kNull;
            }
            if (At(p) == '>') {
                empty = false;
                return p + 1;
            }
            Name attribute{};
            p = Attribute(p, &attribute, nullptr);
            if (AtEnd(p))
                return kNull;
            // TinyXML refuses a document that repeats an attribute in one element. The
            // earlier one is left out of the note, so that TinyXML meets the pair itself.
            const auto [earlier, fresh] = attributes.emplace(
                std::string_view(text).substr(attribute.start, attribute.length), spans.size());
            if (!fresh) {
                spans[earlier->second] = {0, 0};
                return kNull;
            }
            spans.emplace_back(attribute.start, p);
        }
        return kNull;
    }

    // The end tag of element name at p ("</" seen): "</", the name, white space, ">".
    size_t EndTag(size_t p, const Name& name) const {
        for (size_t i = 0; i < name.length; ++i)
            if (At(p + 2 + i) != static_cast<unsigned char>(text[name.start + i]))
                return kNull;
        p = SkipSpace(p + 2 + name.length);
        return !AtEnd(p) && At(p) == '>' ? p + 1 : kNull;
    }

    // TiXmlElement::Parse and ReadValue of the element at p and all it holds. The open
    // elements are kept on a list where TinyXML keeps them on the call stack.
    size_t Element(size_t p) {
        std::vector<Name> open;
        for (;;) {
            // p is at the "<" of an element.
            const int depth = static_cast<int>(open.size()) + 1;
            deepest = std::max(deepest, depth);
            if (depth > limit) {
                beyond = p;
                return kNull;
            }
            Name name{};
            bool empty = false;
            p = OpenTag(p, elements++, name, empty);
            if (p == kNull)
                return kNull;
            if (!empty)
                open.push_back(name);
            // The content of the innermost open element, up to its next child element.
            bool child = false;
            while (!open.empty() && !child) {
                size_t withSpace = p;
                p = SkipSpace(p);
                for (;;) {
                    if (AtEnd(p))
                        return kNull;
                    if (At(p) != '<') {
                        p = Text(TiXmlBase::IsWhiteSpaceCondensed() ? p : withSpace);
                    } else if (Equal(p, "</")) {
                        p = EndTag(p, open.back());
                        if (p == kNull)
                            return kNull;
                        open.pop_back();
                        break;
                    } else {
                        const Kind kind = Identify(p);
                        if (kind == Kind::kElement) {
                            child = true;
                            break;
                        }
                        std::string unused;
                        p = Other(kind, p, &unused);
                    }
                    withSpace = p;
                    p = SkipSpace(p);
                }
            }
            if (!child)
                return p;
        }
    }

    const std::string& text;
    TiXmlEncoding encoding;
    const int limit;
    // Of the tag being read: its attributes by name (-> their place in spans), and the
    // [begin, end) of each.
    std::unordered_map<std::string_view, size_t> attributes;
    std::vector<std::pair<size_t, size_t>> spans;
    size_t elements = 0; // elements met so far
};

} // namespace

namespace {

int LineOf(const std::string& text, size_t at) {
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

} // namespace

int XmlNesting::LineBeyondDepth(const std::string& text, TiXmlEncoding encoding, int maxDepth) {
    Reader reader(text, encoding, maxDepth);
    reader.Document();
    return reader.beyond == kNull ? 0 : LineOf(text, reader.beyond);
}

int XmlNesting::Depth(const std::string& text, TiXmlEncoding encoding) {
    Reader reader(text, encoding, INT32_MAX);
    reader.Document();
    return reader.deepest;
}

XmlNesting::Shape XmlNesting::Scan(const std::string& text, TiXmlEncoding encoding, size_t largeTag,
                                   int maxDepth) {
    Reader reader(text, encoding, maxDepth);
    reader.largeTag = std::max<size_t>(largeTag, 1);
    reader.Document();
    Shape shape;
    shape.lineBeyond = reader.beyond == kNull ? 0 : LineOf(text, reader.beyond);
    shape.largeTags = std::move(reader.large);
    return shape;
}

std::string XmlNesting::Refusal(int line) {
    return " Its elements are nested deeper than " + std::to_string(kMaxDepth) +
           " levels at line " + std::to_string(line) + ".";
}
