/*
 * Checks how XmlInputFile finds its file, walks to a section and reads typed attributes. The tests
 * write small XML files into scratch directories and open them with a RecordingLogger, which turns
 * errors into CExceptions and keeps Info lines. That lets a test tell a missing optional value,
 * which gives the default and one logged line, from a missing required one, which throws. Message
 * texts are compared in full, so rewording a message in the reader means changing it here too.
 */
#include "XmlInputFile.h"

#include "CExceptions.h"
#include "ISimObjectCreator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

// Records Info lines; errors throw their text, as the engine's creator does.
class RecordingLogger : public ISimObjectLogger {
public:
    [[noreturn]] void RaiseError(std::string message) override { throw CExceptions(message); }
    [[noreturn]] void RaiseParameterError(std::string parameter, std::string message) override {
        throw CExceptions(parameter + ": " + message);
    }
    void Info(std::string message) override { infos.push_back(message); }
    // The parameter name is dropped, so both kinds of info line land in one list in the order they
    // arrive.
    void ParameterInfo(std::string, std::string message) override { infos.push_back(message); }
    void Debug(std::string) override {}
    void ParameterDebug(std::string, std::string) override {}

    // Grows for as long as the logger lives. Tests check its size to prove that a call logged
    // exactly one line or none, so an extra lookup added in the middle of a test can break later
    // counts.
    std::vector<std::string> infos;
};

// Runs in a directory for the length of a test.
class InDirectory {
public:
    // previous_ is set in the initializer list, before the body changes directory, so the
    // destructor knows where to return.
    explicit InDirectory(const std::string& dir) : previous_(Cwd()) {
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(previous_.c_str()), 0); }
    // Gives an empty string when getcwd fails, for instance on a path that doesn't fit the buffer.
    static std::string Cwd() {
        char buffer[4096];
        return getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : "";
    }

private:
    std::string previous_;
};

// Only the constructor matters here: the reader is dropped at once and the text of its exception
// is returned. An empty result means that the file opened without an error.
std::string ErrorOf(RecordingLogger& log, const std::string& file, const std::string& folder) {
    try {
        XmlInputFile reader(&log, file, folder);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "";
}

// The values are chosen for the readers: "12 nodes" has text after its number, "none" has no
// number, "12.5e-1" is 1.25, and Short holds one integer where a test asks for two. The comments
// before the root and between the El elements must not be taken for sections or children.
const char* kCable = R"(<?xml version="1.0"?>
<!-- a comment first -->
<BranchedCable Name="main">
  <General NumCableFaces="8" Mass="12.5e-1" Count="12 nodes" Label="none"/>
  <CableElements NodeConnections="3, 4" Short="7">
    <El1/><!-- skipped --><El2/><El3/>
  </CableElements>
</BranchedCable>
)";

// An empty part ends the path, so El1 after "" is dropped. ReplaceLast returns the part it
// replaced; on an empty path it returns "" and adds the new part.
TEST(XmlSectionPath, BuildsJoinsAndReplaces) {
    EXPECT_EQ(XmlSectionPath("BranchedCable", "", "El1").ToString(), "BranchedCable");
    EXPECT_EQ(XmlSectionPath().ToString(), "");
    XmlSectionPath path("BranchedCable", "CableElements");
    path.Append("El1");
    EXPECT_EQ(path.ToString(), "BranchedCable:CableElements:El1");
    EXPECT_EQ(path.ReplaceLast("El2"), "El1");
    EXPECT_EQ(path.ToString(), "BranchedCable:CableElements:El2");
    XmlSectionPath empty;
    EXPECT_EQ(empty.ReplaceLast("General"), "");
    EXPECT_EQ(empty.ToString(), "General");
}

// A reader returns true whenever the attribute exists, even if its text isn't a number: "none"
// reads as 0 and the default of 3 is not used. The default applies only when the attribute or its
// section is missing.
TEST(XmlInputFile, TypedReadersTakeLeadingNumbersAndLogMissingValues) {
    ScratchDir dir("xml_readers");
    WriteFile(dir.File("cable.xml"), kCable);
    RecordingLogger log;
    XmlInputFile file(&log, "cable.xml", dir.Path());
    const std::string path = dir.File("cable.xml");
    EXPECT_EQ(file.FilePath(), path);
    const XmlSectionPath general("BranchedCable", "General");

    int n = -1;
    EXPECT_TRUE(file.ReadIntDefault("NumCableFaces", &n, 3, general));
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(file.ReadIntDefault("Count", &n, 3, general));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(file.ReadInt("Label", &n, general));
    EXPECT_EQ(n, 0);
    double x = 0;
    EXPECT_TRUE(file.ReadDoubleDefault("Mass", &x, 3, general));
    EXPECT_DOUBLE_EQ(x, 1.25);
    std::string s;
    EXPECT_TRUE(file.ReadStringDefault("Label", &s, "x", general));
    EXPECT_EQ(s, "none");
    EXPECT_TRUE(log.infos.empty());

    // A missing attribute gives false, stores the default and logs one line naming the attribute,
    // the section and the file.
    EXPECT_FALSE(file.ReadDoubleDefault("Length", &x, 2.5, general));
    EXPECT_EQ(x, 2.5);
    ASSERT_EQ(log.infos.size(), 1u);
    EXPECT_EQ(log.infos[0], "Could not find attribute \"Length\" in section BranchedCable:General "
                            "in file \"" +
                                path + "\".");

    // When the section itself is missing, the line logged names the section and not the attribute.
    EXPECT_FALSE(file.ReadStringDefault("Name", &s, "dflt", XmlSectionPath("BranchedCable", "X")));
    EXPECT_EQ(s, "dflt");
    ASSERT_EQ(log.infos.size(), 2u);
    EXPECT_EQ(log.infos[1], "Could not find the section BranchedCable:X of input file " + path);

    int pair[2] = {0, 0};
    const XmlSectionPath elements("BranchedCable", "CableElements");
    EXPECT_TRUE(file.ReadIntArray("NodeConnections", pair, 2, elements));
    EXPECT_EQ(pair[0], 3);
    EXPECT_EQ(pair[1], 4);
}

TEST(XmlInputFile, SectionsAndChildNamesFollowTheDocument) {
    ScratchDir dir("xml_sections");
    WriteFile(dir.File("cable.xml"), kCable);
    RecordingLogger log;
    XmlInputFile file(&log, "cable.xml", dir.Path());
    const TiXmlElement* top = file.FindSection(XmlSectionPath("BranchedCable"));
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->Attribute("Name"), "main");
    // A path starts at the root element, so General is not found without BranchedCable before it.
    // Neither this lookup nor the empty path logs anything, as the count at the end of the test
    // shows.
    EXPECT_EQ(file.FindSection(XmlSectionPath("General")), nullptr);
    EXPECT_EQ(file.FindSection(XmlSectionPath()), nullptr);

    // The old entry must be gone afterwards: GetChildNames replaces the content of the vector and
    // doesn't append to it.
    std::vector<std::string> names = {"stale"};
    EXPECT_TRUE(file.GetChildNames(&names, XmlSectionPath("BranchedCable", "CableElements")));
    EXPECT_EQ(names, (std::vector<std::string>{"El1", "El2", "El3"}));
    EXPECT_FALSE(file.GetChildNames(&names, XmlSectionPath("BranchedCable", "Nodes")));
    EXPECT_EQ(log.infos.size(), 1u);
}

TEST(XmlInputFile, RequiredValuesRaiseErrors) {
    ScratchDir dir("xml_required");
    WriteFile(dir.File("cable.xml"), kCable);
    RecordingLogger log;
    XmlInputFile file(&log, "cable.xml", dir.Path());
    const std::string where =
        " in section BranchedCable:CableElements in file \"" + dir.File("cable.xml") + "\".";
    const XmlSectionPath elements("BranchedCable", "CableElements");
    int values[3] = {-1, -1, -1};
    struct Case {
        const char* attribute;
        int count; // 0: ReadInt
        std::string message;
    };
    // The message gives both the number asked for and the number found: Short="7" holds 1 of 2
    // integers, and NodeConnections="3, 4" holds 2 of 3.
    const Case cases[] = {
        {"Missing", 0, "Could not find attribute \"Missing\"" + where},
        {"Missing", 2, "Could not find attribute \"Missing\"" + where},
        {"Short", 2, "Could not find 2 integers (found 1) in attribute \"Short\"" + where},
        {"NodeConnections", 3,
         "Could not find 3 integers (found 2) in attribute \"NodeConnections\"" + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            if (c.count == 0)
                file.ReadInt(c.attribute, values, elements);
            else
                file.ReadIntArray(c.attribute, values, c.count, elements);
            // Reached only when the reader returned without throwing, which would otherwise let
            // the case pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(XmlInputFile, LooksInTheFolderFirstThenInTheWorkingDirectory) {
    ScratchDir work("xml_search_work");
    ScratchDir folder("xml_search_folder");
    WriteFile(work.File("a.xml"), "<Root Where=\"work\"/>");
    WriteFile(folder.File("a.xml"), "<Root Where=\"folder\"/>");
    WriteFile(work.File("b.xml"), "<Root Where=\"work\"/>");
    WriteFile(work.File("broken.xml"), "<Root><Open></Root>");
    const std::string& workPath = work.Path();
    const std::string& folderPath = folder.Path();
    // Declared after the two scratch directories, so it is destroyed before them and the process
    // has left the working directory by the time their destructors run.
    InDirectory in(workPath);
    RecordingLogger log;
    std::string where;

    XmlInputFile fromFolder(&log, "a.xml", folderPath);
    EXPECT_EQ(fromFolder.FilePath(), folderPath + "/a.xml");
    EXPECT_TRUE(fromFolder.ReadStringDefault("Where", &where, "", XmlSectionPath("Root")));
    EXPECT_EQ(where, "folder");

    // b.xml exists only in the working directory. It must be found there both when the given
    // folder lacks it and when no folder is given.
    for (const std::string& f : {folderPath, std::string()}) {
        XmlInputFile fromWork(&log, "b.xml", f);
        EXPECT_EQ(fromWork.FilePath(), workPath + "/b.xml");
        EXPECT_TRUE(fromWork.ReadStringDefault("Where", &where, "", XmlSectionPath("Root")));
        EXPECT_EQ(where, "work");
    }

    EXPECT_EQ(ErrorOf(log, "c.xml", folderPath),
              "Could not find input file c.xml in either " + folderPath + " or " + workPath + ".");
    // broken.xml is found, but Open is never closed. The error must say that the file exists, so
    // that it can't be mistaken for the failed search above.
    EXPECT_EQ(ErrorOf(log, "broken.xml", folderPath),
              "Could not open input file " + workPath +
                  "/broken.xml. The file exists. Check XML conformance.");
    EXPECT_TRUE(log.infos.empty());
}

} // namespace
