// The nesting guard must see exactly the elements TinyXML opens: TinyXML itself, parsing
// texts too shallow to harm it, is the oracle.
#include "XmlNesting.h"

#include "TinyXmlParse.h"
#include "XmlAttributeTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Marks a parse that ended in an error. It differs from npos, which means that TinyXML read to the
// end, and is far larger than any offset in these texts.
constexpr size_t kError = std::string::npos - 1;

// Counts only elements, so text, comments and declarations add nothing: a document holding
// <a><b/></a> gives 2 and one without elements gives 0. It recurses once per level, so it suits
// only trees that are shallow enough for the stack.
int ElementDepth(const TiXmlNode& node) {
    int deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->ToElement() != nullptr)
            deepest = std::max(deepest, 1 + ElementDepth(*child));
    return deepest;
}

// The depth of the tree TinyXML builds, error or not (a parse that fails keeps what it
// read), from the same zero-padded copy that ParseXmlText hands it; unread receives where
// a parse without error stopped short of the end, npos when it read to the end.
int TinyXmlDepth(const std::string& text, TiXmlEncoding encoding, size_t* unread = nullptr) {
    TiXmlDocument document;
    std::string padded = text;
    // A text may end in a lead byte that announces up to three more bytes. The zeros keep TinyXML
    // inside the buffer when it steps over the whole character.
    padded.append(4, '\0');
    const char* stop = document.Parse(padded.c_str(), nullptr, encoding);
    // The error is tested first, because the stop position is only compared for parses that
    // succeed. A null pointer, or one that stands on a zero byte, counts as having read
    // everything.
    if (unread != nullptr)
        *unread = document.Error()                ? kError
                  : stop != nullptr && *stop != 0 ? static_cast<size_t>(stop - padded.c_str())
                                                  : std::string::npos;
    return ElementDepth(document);
}

std::string Repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Pieces that move TinyXML's idea of where markup starts and ends.
const char* const kPieces[] = {"<a>",
                               "<a>",
                               "<a>",
                               "<b>",
                               "</a>",
                               "</b>",
                               "<a/>",
                               "<a x='1'>",
                               "<a x=\"1\" y='2'>",
                               "<a x='1' x='2'>",
                               "<a x=1>",
                               "<a x=\">\">",
                               "<a x='",
                               "'",
                               "\"",
                               "<?pi >",
                               "<?pi ?>",
                               "<?xml version='1.0'?>",
                               "<?xml version='1.0'>",
                               "<?xml encoding='latin1'?>",
                               "<?xml encoding=\"UTF-8\"?>",
                               "<?xml version='>'?>",
                               "<?XmL?>",
                               "<!DOCTYPE x [<!ELEMENT a (b)>]>",
                               "<!-- c -->",
                               "<!--",
                               "-->",
                               "<!-->",
                               "<![CDATA[",
                               "]]>",
                               "<![CDATA[<a>]]>",
                               ">",
                               "<",
                               "/>",
                               "/",
                               "&#x41;",
                               "&#x",
                               "&#",
                               "&#12;",
                               "&amp;",
                               "&lt;",
                               "&",
                               ";",
                               "x",
                               "#",
                               "\xc3",
                               "\xe2\x82",
                               "\xf0",
                               "\xef\xbb\xbf",
                               "\xef\xbf\xbe",
                               " ",
                               "\n",
                               "\t",
                               "text",
                               "=",
                               "</a >",
                               "</ab>",
                               "<ab>",
                               "<_>",
                               "<1>",
                               "< a>",
                               "<\xc3\xa9>",
                               "<a\xef\xbb\xbf>",
                               "<a:b.c-d>",
                               "</a:b.c-d>",
                               "<>",
                               "</>"};

// Joins 1 to 60 pieces without regard to whether they fit together. "<a>" stands in the table
// three times to be drawn more often, which makes the texts nest. Both bounds of the distribution
// are inclusive, hence the size less one.
std::string RandomText(std::mt19937& random) {
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    std::string text;
    for (int i = length(random); i > 0; --i)
        text += kPieces[piece(random)];
    return text;
}

// The seed is fixed, so each run draws from the same generator sequence and a failing text comes
// up again. Each text is tried with three encodings, since the encoding decides whether a byte
// such as \xc3 hides the one after it.
TEST(XmlNesting, DepthAndStopAreThoseOfTinyXml) {
    std::mt19937 random(20240611);
    const TiXmlEncoding encodings[] = {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8,
                                       TIXML_ENCODING_LEGACY};
    int deepest = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string text = RandomText(random);
        for (TiXmlEncoding encoding : encodings) {
            size_t unread = 0;
            const int expected = TinyXmlDepth(text, encoding, &unread);
            deepest = std::max(deepest, expected);
            ASSERT_EQ(XmlNesting::Depth(text, encoding), expected)
                << "encoding " << encoding << ", text: " << text;
            // Where the parse stopped is compared only for texts without an error. For the others
            // the check of the depth above is all that applies.
            if (unread != kError) {
                TiXmlDocument document;
                XmlParseNotes notes;
                ASSERT_TRUE(ParseXmlText(document, text, encoding, &notes));
                ASSERT_EQ(notes.stopped, unread != std::string::npos) << text;
                if (notes.stopped) {
                    ASSERT_EQ(notes.stopLine,
                              1 + std::count(text.begin(), text.begin() + unread, '\n'));
                    ASSERT_EQ(notes.markupUnread, text.find('<', unread) != std::string::npos);
                }
            }
        }
    }
    // Guards the test itself: if the pieces changed so that hardly anything nested, the
    // comparisons above would still pass but prove little.
    EXPECT_GT(deepest, 5); // the texts did nest
}

using Attributes = std::vector<XmlAttributeTable::Attribute>;

// Every element's name and attributes, depth first; held counts those the table holds.
void Collect(const TiXmlNode& node, const XmlAttributeTable* table,
             std::vector<std::pair<std::string, Attributes>>& out, int& held) {
    for (const TiXmlNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (element == nullptr)
            continue;
        Attributes attributes;
        // Without a table the attributes come from TinyXML's own list; with one they come from the
        // table. The same walk thus serves both trees and the two results can be compared
        // directly.
        if (table != nullptr) {
            attributes = table->Attributes(*element);
            held += table->Holds(*element) ? 1 : 0;
        } else {
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
                attributes.emplace_back(a->Name(), a->Value());
        }
        // The element is added before its children are visited, so both trees are listed in
        // document order. The list holds no depth; it shows names, attributes and their order.
        out.emplace_back(element->Value(), std::move(attributes));
        Collect(*element, table, out, held);
    }
}

// Mostly well-formed documents whose attribute values hold what TinyXML decodes or steps
// over (entities, UTF-8, line ends, byte-order marks), now and then with a piece of
// kPieces spliced in.
std::string RandomDocument(std::mt19937& random) {
    const char* const values[] = {"1",
                                  "a b",
                                  "&amp;",
                                  "&lt;&gt;",
                                  "&#x41;",
                                  "&#66;",
                                  "&#;",
                                  "&",
                                  "\xc3\xa9",
                                  "\xe2\x82\xac",
                                  "\xf0\x9f\x98\x80",
                                  "\xef\xbb\xbf",
                                  "\n",
                                  "\r\n",
                                  "\t",
                                  ">",
                                  "<",
                                  "'",
                                  "\"",
                                  "\xc3",
                                  "x=1"};
    const char* const names[] = {"a", "b", "_c", "d.e", "f-g", "h:i", "\xc3\xa9"};
    const char* const words[] = {"text",   " ",        "\n",         "&amp;",
                                 "&#x41;", "\xc3\xa9", "<!-- c -->", "<![CDATA[<a>]]>",
                                 "<?pi ?>"};
    std::uniform_int_distribution<int> percent(0, 99);
    // Works for the local lists and for kPieces alike, as std::size takes any array. It draws from
    // the shared generator, so adding or moving a call changes every document that follows.
    const auto pick = [&](const auto& list) {
        return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(random)];
    };
    std::string text;
    if (percent(random) < 40)
        text += percent(random) < 50 ? "<?xml version='1.0'?>\n" : "<?xml encoding='latin1'?>\n";
    std::vector<std::string> open;
    // Decided once per document: about a fifth may receive stray pieces, and in those each step
    // does so with a chance of 3 in 100. The rest are built only from matching tags and the listed
    // words.
    const bool spliced = percent(random) < 20;
    for (int n = 1 + percent(random); n > 0; --n) {
        // One roll picks the step: below 35 opens an element, 35 to 59 closes the innermost one,
        // and 60 or more adds a word. With nothing open a new element is started whatever the
        // roll, so open.back() is never called on an empty list and words are not placed outside
        // the elements.
        const int roll = percent(random);
        if (spliced && roll < 3) {
            text += pick(kPieces);
        } else if (roll < 35 || open.empty()) {
            const std::string name = pick(names);
            text += "<" + name;
            std::vector<std::string> attributeNames(std::begin(names), std::end(names));
            // Shuffling gives each attribute of an element a different name. k runs from at most 5
            // down to 1, so it stays within the seven names and no name is used twice, which would
            // make the document malformed.
            std::shuffle(attributeNames.begin(), attributeNames.end(), random);
            for (int k = percent(random) % 6; k > 0; --k) {
                const char quote = percent(random) < 50 ? '"' : '\'';
                std::string value;
                for (int v = percent(random) % 4; v > 0; --v) {
                    const std::string piece = pick(values);
                    // A piece that contains the chosen quote is left out, as it would end the
                    // value early. The other kind of quote may stay: with " around it, a value can
                    // hold '.
                    if (piece.find(quote) == std::string::npos)
                        value += piece;
                }
                text += std::string(percent(random) < 20 ? "\n  " : " ") + attributeNames[k] + "=" +
                        quote + value + quote;
            }
            if (percent(random) < 30) {
                text += "/>";
            } else {
                text += ">";
                open.push_back(name);
            }
        } else if (roll < 60) {
            text += "</" + open.back() + ">";
            open.pop_back();
        } else {
            text += pick(words);
        }
    }
    // Closes what is still open, innermost first, so that a document without spliced pieces ends
    // with all its tags matched.
    while (!open.empty()) {
        text += "</" + open.back() + ">";
        open.pop_back();
    }
    return text;
}

// Attributes read beside TinyXML (here those of every element) are the ones TinyXML reads,
// and TinyXML still reports the errors it would, where it would (the tree of a text with
// an error is never used).
TEST(XmlAttributeTable, AttributesAndErrorsAreTinyXmls) {
    // Random pieces mostly test that errors agree, while the generated documents mostly parse and
    // so test the attributes. The two take turns, 10000 texts of each.
    std::mt19937 random(7);
    int held = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = i % 2 == 0 ? RandomText(random) : RandomDocument(random);
        for (TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8}) {
            TiXmlDocument theirs;
            std::string padded = text;
            // ParseXmlText pads its own copy, so the direct call to TinyXML must be given the same
            // four zeros for the two parses to see the same bytes.
            padded.append(4, '\0');
            theirs.Parse(padded.c_str(), nullptr, encoding);
            TiXmlDocument ours;
            XmlAttributeTable table(1);
            ParseXmlText(ours, text, encoding, nullptr, &table);
            SCOPED_TRACE(text);
            ASSERT_EQ(ours.Error(), theirs.Error());
            ASSERT_EQ(ours.ErrorId(), theirs.ErrorId());
            ASSERT_EQ(ours.ErrorRow(), theirs.ErrorRow());
            // A blank takes one column, where TinyXML counts one per UTF-8 character.
            const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) < 128;
            });
            // With other characters in the text the column may differ although the error is the
            // same, so only the id and the row are compared then.
            if (ascii) {
                ASSERT_EQ(ours.ErrorCol(), theirs.ErrorCol());
            }
            if (theirs.Error())
                continue;
            std::vector<std::pair<std::string, Attributes>> expected, actual;
            int unused = 0;
            Collect(theirs, nullptr, expected, unused);
            // held is summed over the whole test. The check after the loop proves that the table
            // really held attributes; if it held none, equal results would say nothing about it.
            Collect(ours, &table, actual, held);
            ASSERT_EQ(actual, expected);
        }
    }
    EXPECT_GT(held, 20000);
}

// Where a simple scan and TinyXML part ways.
TEST(XmlNesting, CasesWhereMarkupIsNotWhatItSeems) {
    struct Case {
        const char* name;
        std::string text;
        TiXmlEncoding encoding;
        int depth;
    };
    // In the character reference case, everything from "&#x" to the ";" is one reference, so the
    // "</a>" inside it closes nothing and the two later tags make 3 levels. In the end tag case
    // each \xc3 takes the "<" after it, leaving "/a>" as text, so again three elements stay open.
    const Case cases[] = {
        {"processing instruction ends at its first >", "<?pi ><a><a><a></a></a></a>",
         TIXML_ENCODING_UNKNOWN, 3},
        {"declaration without ?", "<?xml version='1.0'><a><a><a/></a></a>", TIXML_ENCODING_UNKNOWN,
         3},
        {"declaration quotes hold >", "<?xml version='>'?><a><a><a/></a></a>",
         TIXML_ENCODING_UNKNOWN, 3},
        // The "]>" left over is text outside the elements, where TinyXML stops reading.
        {"DOCTYPE ends at its first >", "<!DOCTYPE r [<!ELEMENT a (b)>]><a><a><a/></a></a>",
         TIXML_ENCODING_UNKNOWN, 0},
        {"UTF-8 lead byte covers a quote", "<a x=\"\xc3\" y=\"><a><a>", TIXML_ENCODING_UTF8, 3},
        {"UTF-8 lead byte covers an end tag", "<a>\xc3</a><a>\xc3</a><a>", TIXML_ENCODING_UTF8, 3},
        {"declared UTF-8", "<?xml version='1.0'?><a>\xc3</a><a>\xc3</a><a>", TIXML_ENCODING_UNKNOWN,
         3},
        {"character reference covers markup", "<a>&#x</a><x41;<a><a>", TIXML_ENCODING_UNKNOWN, 3},
        {"comment holds markup", "<a><!-- </a> --><a><a/></a></a>", TIXML_ENCODING_UNKNOWN, 3},
        {"CDATA holds markup", "<a><![CDATA[</a>]]><a><a/></a></a>", TIXML_ENCODING_UNKNOWN, 3},
    };
    // Both TinyXML and the guard are checked against the written depth. If only the first check
    // fails, the expectation about TinyXML is wrong; if only the second fails, the guard is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TinyXmlDepth(c.text, c.encoding), c.depth);
        EXPECT_EQ(XmlNesting::Depth(c.text, c.encoding), c.depth);
    }
}

// The texts that overflowed TinyXML's stack are refused without being parsed, with the line
// of the element that goes too deep; text past an error or outside the elements is not
// counted, as TinyXML does not read it.
TEST(XmlNesting, DeepTextsAreRefusedByParseAndLoad) {
    const std::string deep = Repeated("<a>", 40000);
    struct Case {
        const char* name;
        std::string text;
        int line; // 0: accepted by the guard
    };
    const Case cases[] = {
        {"after a processing instruction", "<?xml version=\"1.0\"?><?pi >\n" + deep, 2},
        {"after a declaration without ?", "<?xml version=\"1.0\">\n\n" + deep, 3},
        {"after a DOCTYPE", "<!DOCTYPE a SYSTEM \"a.dtd\">" + deep, 1},
        {"after a BOM", "\xef\xbb\xbf" + deep, 1},
        {"UTF-8 hiding end tags", "<?xml version='1.0'?>" + Repeated("<a>\xc3</a>", 300), 1},
        {"within the limit", Repeated("<a>", 256) + Repeated("</a>", 256), 0},
        {"after text outside the elements", "<r/>\ntext" + deep, 0},
        {"after a mismatched end tag", "<r></x>" + deep, 0},
        {"in a comment", "<r><!--" + deep + "--></r>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlNesting::LineBeyondDepth(c.text), c.line);
        // Accepted texts are not parsed here; for them only the answer of the guard is tested.
        if (c.line == 0)
            continue;
        TiXmlDocument document;
        XmlParseNotes notes;
        // A refusal must look like a failed parse to the caller, with false returned and the
        // document in error, while the notes carry the reason and the line.
        EXPECT_FALSE(ParseXmlText(document, c.text, TIXML_ENCODING_UNKNOWN, &notes));
        EXPECT_TRUE(document.Error());
        EXPECT_EQ(notes.refusal, " Its elements are nested deeper than 256 levels at line " +
                                     std::to_string(c.line) + ".");
    }
}

} // namespace
