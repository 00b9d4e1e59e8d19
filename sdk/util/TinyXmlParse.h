#pragma once

#include <string>
#include <tinyxml.h>

class XmlAttributeTable;

// The ways into TinyXML that every reader of XML input takes.
//
// TinyXML 2.6 steps over a UTF-8 character by the length its lead byte gives, without
// looking for the end of the text in between: a text that ends inside such a character
// makes it read past the end of its buffer. These parse from a copy followed by enough
// zero bytes that every such step ends on one.
//
// TinyXML also parses nested elements by recursion: a text that it would nest deeper than
// XmlNesting::kMaxDepth levels is not handed to it. The document then has an error
// (TIXML_ERROR_PARSING_ELEMENT), and the notes say why.
//
// Given a table, the attributes of elements that hold many are read into it rather than
// into TinyXML's tree (see XmlAttributeTable): TinyXML's own reading of them is quadratic.

// What a parse tells besides the document.
struct XmlParseNotes {
    // Why the text was not handed to TinyXML, as the end of a message (" Its elements are
    // nested deeper than ..."); empty when it was.
    std::string refusal;
    // TinyXML stops without an error at text outside the elements (after the last one, or
    // the "]>" that a DOCTYPE's internal subset leaves over, since TinyXML ends a DOCTYPE at
    // its first ">"): where, as line and column (from 1) of the text parsed, the start of
    // that text, and whether markup ("<") follows, which TinyXML then drops unread.
    bool stopped = false;
    bool markupUnread = false;
    int stopLine = 0;
    int stopColumn = 0;
    std::string stopText; // up to 20 characters, to the end of the line
};

// TiXmlDocument::Parse of text; true when the document has no error.
bool ParseXmlText(TiXmlDocument& document, const std::string& text,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING, XmlParseNotes* notes = nullptr,
                  XmlAttributeTable* large = nullptr);

// TiXmlDocument::LoadFile of the file the document is named after: the file's line ends
// become "\n" and it is read up to its first zero byte, as LoadFile reads it. False with
// the document's error set when the file cannot be opened or read, is empty, or does not
// parse.
bool LoadXmlFile(TiXmlDocument& document, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
                 XmlParseNotes* notes = nullptr, XmlAttributeTable* large = nullptr);
