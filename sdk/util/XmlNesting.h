#pragma once

#include <string>
#include <tinyxml.h>

// TinyXML 2.6 parses nested elements by recursion, so a document nested tens of thousands
// of levels deep overflows the stack inside the parser. This scan follows TinyXML's own
// reading of the text step by step, in one flat pass and without recursion, so that it
// finds exactly the elements TinyXML would open: a processing instruction "<?pi" and a
// "<!DOCTYPE" end at their first ">", a declaration "<?xml" at the first ">" outside its
// quoted values, comments at "-->", CDATA at "]]>"; quoted attribute values and text are
// stepped over by TinyXML's character lengths (UTF-8 lead bytes, entities) in the encoding
// TinyXML settles on; and the scan stops where a parse error stops TinyXML.
class XmlNesting {
public:
    // No model or data file comes near this: it bounds the parser's recursion well inside
    // any stack, a worker thread's included.
    static constexpr int kMaxDepth = 256;

    // The 1-based line of the element that TinyXML would open deeper than maxDepth levels
    // (an element without parent is at level 1), or 0 when the text stays within them.
    static int LineBeyondDepth(const std::string& text,
                               TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
                               int maxDepth = kMaxDepth);

    // The depth of the element tree that TinyXML builds from the text.
    static int Depth(const std::string& text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // Where TinyXML stops reading without an error: at text outside the elements (after
    // the last element, or the "]>" that a DOCTYPE's internal subset leaves over), or npos
    // when it reads the text to its end or to an error.
    static size_t UnreadFrom(const std::string& text,
                             TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // " Its elements are nested deeper than 256 levels at line n.", for the end of a message.
    static std::string Refusal(int line);
};
