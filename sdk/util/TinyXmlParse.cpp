#include "TinyXmlParse.h"

#include "XmlNesting.h"

#include <fstream>
#include <iterator>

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

} // namespace

bool ParseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding,
                  std::string* refusal) {
    if (refusal != nullptr)
        refusal->clear();
    if (const int line = XmlNesting::LineBeyondDepth(text, encoding)) {
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, encoding);
        if (refusal != nullptr)
            *refusal = XmlNesting::Refusal(line);
        return false;
    }
    std::string padded;
    padded.reserve(text.size() + kLongestCharacter);
    padded = text;
    padded.append(kLongestCharacter, '\0');
    document.Parse(padded.c_str(), nullptr, encoding);
    return !document.Error();
}

bool LoadXmlFile(TiXmlDocument& document, TiXmlEncoding encoding, std::string* refusal) {
    if (refusal != nullptr)
        refusal->clear();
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
    return ParseXmlText(document, WithUnixLineEnds(text), encoding, refusal);
}
