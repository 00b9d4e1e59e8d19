#pragma once

#include <string>
#include <tinyxml.h>

// The ways into TinyXML that every reader of XML input takes.
//
// TinyXML 2.6 steps over a UTF-8 character by the length its lead byte gives, without
// looking for the end of the text in between: a text that ends inside such a character
// makes it read past the end of its buffer. These parse from a copy followed by enough
// zero bytes that every such step ends on one.

//
// TinyXML also parses nested elements by recursion: a text that it would nest deeper than
// XmlNesting::kMaxDepth levels is not handed to it. The document then has an error
// (TIXML_ERROR_PARSING_ELEMENT), and refusal, when given, receives the reason as the end of
// a message (" Its elements are nested deeper than ..."); it is left empty otherwise.

// TiXmlDocument::Parse of text; true when the document has no error.
bool ParseXmlText(TiXmlDocument& document, const std::string& text,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING, std::string* refusal = nullptr);

// TiXmlDocument::LoadFile of the file the document is named after: the file's line ends
// become "\n" and it is read up to its first zero byte, as LoadFile reads it. False with
// the document's error set when the file cannot be opened or read, is empty, or does not
// parse.
bool LoadXmlFile(TiXmlDocument& document, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING,
                 std::string* refusal = nullptr);
