#pragma once

#include <string>

// TinyXML parses nested elements by recursion, so a document nested tens of thousands of
// levels deep overflows the stack inside the parser. This scan counts the nesting in one
// flat pass before the parser sees the text, recognising elements the way TinyXML does
// ("<" followed by a letter, "_" or a byte above 126; comments, CDATA, declarations and
// "<!...>" nodes open nothing; quoted attribute values may hold "<", ">" and "/").
struct XmlNesting {
    // No model comes near this: it bounds the parser's recursion well inside any stack.
    static constexpr int kMaxDepth = 256;

    // The 1-based line at which an element opens deeper than maxDepth, or 0 when the text
    // stays within it.
    static int LineBeyondDepth(const std::string& text, int maxDepth = kMaxDepth);
};
