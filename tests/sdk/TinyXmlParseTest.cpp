/*
 * Compares LoadXmlFile and ParseXmlText with TinyXML's own loader on small files written to a
 * scratch directory. Each file is loaded twice, once by each loader, and the results must agree in
 * return value, error id, error row and printed tree. Texts cut off inside a UTF-8 character have
 * no such reference here, so they are checked against fixed expectations instead.
 */
#include "TinyXmlParse.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

std::string Printed(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

// Files that TinyXML's own LoadFile reads safely: LoadXmlFile must read them the same way.
TEST(TinyXmlParse, FilesReadAsTinyXmlLoadFileReadsThem) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The zero byte case passes its length, because a string built from the bare literal would end
    // at the zero and lose what follows it.
    const Case cases[] = {
        {"plain", "<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b>text</b>\n</a>\n"},
        {"CR LF", "<a>\r\n<b y=\"two\r\nlines\">one\r\ntwo</b>\r\n</a>\r\n"},
        {"lone CR", "<a>\r<b>one\rtwo</b>\r\r</a>"},
        {"zero byte", std::string("<a><b/></a>\0<c/>", 15)},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\xc3\xa6\xc3\xb8\xc3\xa5\"/>"},
        {"malformed", "<a>\r\n<b>\r\n</a>"},
        {"empty", ""},
    };
    ScratchDir dir("tinyxml_files");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/model.xml";
        WriteFile(path, c.content);
        TiXmlDocument theirs(path), ours(path);
        const bool loaded = theirs.LoadFile();
        EXPECT_EQ(LoadXmlFile(ours), loaded);
        EXPECT_EQ(ours.ErrorId(), theirs.ErrorId());
        EXPECT_EQ(ours.ErrorRow(), theirs.ErrorRow());
        EXPECT_EQ(Printed(ours), Printed(theirs));
    }
    // No file has this name, so the load must fail with TinyXML's own error for a file it can't
    // open.
    TiXmlDocument missing(dir.Path() + "/missing.xml");
    EXPECT_FALSE(LoadXmlFile(missing));
    EXPECT_EQ(missing.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

// A text that stops inside a multi-byte character: TinyXML steps over the whole character.
TEST(TinyXmlParse, TextEndingInsideACharacterIsReadUpToIt) {
    ScratchDir dir("tinyxml_tails");
    // The tails hold one byte of two, two of three, three of four, and one of four.
    for (const char* tail : {"\xd9", "\xe2\x82", "\xf0\x9f\x98", "\xf0"}) {
        const std::string text =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\"/>") + tail;
        TiXmlDocument parsed;
        EXPECT_TRUE(ParseXmlText(parsed, text));
        const std::string path = dir.Path() + "/tail.xml";
        WriteFile(path, text);
        TiXmlDocument loaded(path);
        EXPECT_TRUE(LoadXmlFile(loaded));
        for (const TiXmlDocument* document : {&parsed, &loaded}) {
            const TiXmlElement* root = document->FirstChildElement("a");
            ASSERT_NE(root, nullptr);
            EXPECT_STREQ(root->Attribute("x"), "1");
        }
        // Here the cut character lies inside an element that is never closed, so the parse must
        // fail. The text has no declaration, so the encoding is passed in.
        TiXmlDocument unclosed;
        EXPECT_FALSE(ParseXmlText(unclosed, std::string("<a>text") + tail, TIXML_ENCODING_UTF8));
    }
}

} // namespace
