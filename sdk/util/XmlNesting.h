#pragma once

#include <string>
#include <tinyxml.h>
#include <utility>
#include <vector>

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

    // The opening tags that hold at least a given number of attributes, as TinyXML reads
    // them: the index of each tag's element (elements counted from 0 in the order TinyXML
    // makes them, which is the order of a depth-first walk of its tree), the encoding
    // TinyXML reads it in, and the [begin, end) of every attribute that TinyXML takes
    // without an error, in document order. An attribute that repeats an earlier name is
    // left out, and so is the earlier one.
    struct TagAttributes {
        size_t element;
        TiXmlEncoding encoding; // in which TinyXML reads the tag
        std::vector<std::pair<size_t, size_t>> spans;
    };
    struct Shape {
        int lineBeyond = 0; // as LineBeyondDepth gives it
        std::vector<TagAttributes> largeTags;
    };
    // LineBeyondDepth and the tags of at least largeTag attributes, in one pass; the tags
    // stop at an element beyond the depth.
    static Shape Scan(const std::string& text, TiXmlEncoding encoding, size_t largeTag,
                      int maxDepth = kMaxDepth);

    // " Its elements are nested deeper than 256 levels at line n.", for the end of a message.
    static std::string Refusal(int line);
};
