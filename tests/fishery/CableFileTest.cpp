// The cable file of a branched cable network: defaults, the element sections, node checks
// and every error, read from small files through a test creator.
#include "cables/CableFile.h"

#include "CExceptions.h"
#include "FisheryTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

using fisherytest::FolderCreator;
using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

// Small cable files are written to a scratch folder and read back by ReadCableFile, which learns
// the file name from the creator's "File" parameter and gets the network name "Net" as an
// argument. One test checks the records it returns, with values coming from the cable, from
// General or from built-in defaults. The other feeds one faulty file per case and compares the
// whole exception text. CableXml wraps General's attributes and the element tags in the
// surrounding sections; both strings go in verbatim, so a caller can leave out or spoil whatever
// it needs.
std::string CableXml(const std::string& general, const std::string& elements) {
    return "<?xml version=\"1.0\"?>\n<BranchedCable>\n  <General " + general +
           "/>\n  <CableElements>\n" + elements + "  </CableElements>\n</BranchedCable>\n";
}

// The three cables differ in what they set themselves: El1 its size and faces, El2 nothing but its
// nodes, El3 its damping, adaptation and material. El2 therefore shows the plain defaults. Its
// node list "2 ,3" also checks that a blank before the comma is accepted.
TEST(CableFile, DefaultsFlowFromGeneralIntoEveryCable) {
    ScratchDir dir("cable_file_defaults");
    WriteFile(dir.File("net.xml"),
              CableXml("NumNodes=\"4\" NumCables=\"3\" NumExternalConnections=\"2\" "
                       "MaxStepLength=\"0.01\" AdaptationPeriod=\"2\" DrawScale=\"3\" "
                       "NumericalDamping=\"0.5\" MaxAcceleration=\"40\"",
                       "<El1 NodeConnections=\"0,2\" NumElements=\"4\" D=\"0.02\" "
                       "NumCableFaces=\"8\"/>\n<El2 NodeConnections=\"2 ,3\"/>\n"
                       "<El3 NodeConnections=\"1,3\" AdaptationPeriod=\"0\" "
                       "NumericalDamping=\"5\" MaterialName=\"Simple/Blue\"/>\n"));
    FolderCreator creator(dir.Path(), {{"File", "net.xml"}});
    const CableFileContents c = ReadCableFile(&creator, "Net");
    EXPECT_EQ(c.path, dir.File("net.xml"));
    // Free nodes are those left after the external connections: 4 - 2 = 2.
    EXPECT_EQ(c.freeNodes, 2);
    // Node pairs lie flat in cable order, so cable k (from 0) has its ends at 2k and 2k + 1; El3,
    // k = 2, holds 1 and 3.
    EXPECT_EQ(c.nodes, (std::vector<int>{0, 2, 2, 3, 1, 3}));
    // Fatal on a mismatch, because the references below index all three records.
    ASSERT_EQ(c.cables.size(), 3u);
    const CableElementRecord &a = c.cables[0], &b = c.cables[1], &d = c.cables[2];
    EXPECT_EQ(a.name, "NetEl1");
    EXPECT_EQ(b.name, "NetEl2");
    // Faces: the cable's own, else General's 6, never the record's built-in 5.
    EXPECT_EQ(a.NumCableFaces, 8);
    EXPECT_EQ(b.NumCableFaces, 6);
    EXPECT_EQ(a.NumElements, 4);
    EXPECT_EQ(b.NumElements, 1);
    EXPECT_EQ(a.D, 0.02);
    EXPECT_EQ(b.D, 0.01);
    // StepSafetyFactor appears nowhere in the file, so 50 is a built-in default; the other three
    // values come from General.
    for (const CableElementRecord& r : c.cables) {
        EXPECT_EQ(r.MaxStepLength, 0.01);
        EXPECT_EQ(r.StepSafetyFactor, 50);
        EXPECT_EQ(r.DrawScale, 3);
        EXPECT_EQ(r.MaxAcceleration, 40);
    }
    EXPECT_EQ(b.AdaptationPeriod, 2);
    // An explicit 0 must win over General's 2; a reader that took zero for "not given" would fail
    // here.
    EXPECT_EQ(d.AdaptationPeriod, 0);
    EXPECT_EQ(b.NumericalDamping, 0.5);
    EXPECT_EQ(d.NumericalDamping, 5);
    EXPECT_EQ(b.MaterialName, "Trawl/SteelWire");
    EXPECT_EQ(d.MaterialName, "Simple/Blue");
    EXPECT_EQ(b.E, 1e9);
    EXPECT_EQ(b.Density, 1100);
    EXPECT_EQ(b.MaxTension, 1e10);
    // Missing optional attributes are logged, not fatal.
    EXPECT_TRUE(creator.Logged("Simobject <Net>: Could not find attribute \"NumCableFaces\" in "
                               "section BranchedCable:General in file \"" +
                               dir.File("net.xml") + "\"."));
}

TEST(CableFile, Errors) {
    struct Case {
        const char* name;
        std::string xml;
        std::string message; // after "Simobject <Net>: "; PATH stands for the file path
    };
    // Valid on its own, with nodes 0 to 2 and two cables, so the cases using it fail only through
    // their element sections.
    const std::string general2 = "NumNodes=\"3\" NumCables=\"2\" NumExternalConnections=\"1\"";
    // Each file is built to reach one particular check. "Gap" holds two elements, matching
    // NumCables, so only the missing name El2 is wrong. With 7 nodes the valid numbers are 0 to 6,
    // which makes 7 the first illegal one. "NoNodeCount" also has no elements although NumCables
    // is 1, yet the missing NumNodes is what must be reported.
    const Case cases[] = {
        {"Gap", CableXml(general2, "<El1 NodeConnections=\"0,1\"/><El3 NodeConnections=\"1,2\"/>"),
         "The section \"CableElements\" in the \"BranchedCable\" section in input file \"PATH\" "
         "is expected to contain elements named sequentially from \"El1\". Could not locate "
         "element \"El2\"."},
        {"NodeOutOfRange",
         CableXml("NumNodes=\"7\" NumCables=\"1\" NumExternalConnections=\"1\"",
                  "<El1 NodeConnections=\"0,7\"/>"),
         "Node number 1 of element 1, node number 7 specified in the cable \"Net\" has been "
         "given an illegal value."},
        {"NegativeNode",
         CableXml(general2, "<El1 NodeConnections=\"-1,1\"/><El2 NodeConnections=\"1,2\"/>"),
         "Node number 0 of element 1, node number -1 specified in the cable \"Net\" has been "
         "given an illegal value."},
        {"MoreConnectionsThanNodes",
         CableXml("NumNodes=\"4\" NumCables=\"1\" NumExternalConnections=\"5\"",
                  "<El1 NodeConnections=\"0,1\"/>"),
         "Node number 4, node number 4 specified in the cable \"Net\" has been given an illegal "
         "value."},
        {"NoElements",
         "<BranchedCable><General NumNodes=\"2\" NumCables=\"1\" "
         "NumExternalConnections=\"1\"/></BranchedCable>",
         "The section \"CableElements\" in the \"BranchedCable\" section was not found in input "
         "file \"PATH\"."},
        {"CountMismatch", CableXml(general2, "<El1 NodeConnections=\"0,1\"/>"),
         "The section \"CableElements\" in the \"BranchedCable\" section in input file \"PATH\" "
         "holds 1 elements, but \"NumCables\" is 2."},
        {"OneNode",
         CableXml(general2, "<El1 NodeConnections=\"1\"/><El2 NodeConnections=\"1,2\"/>"),
         "Could not find 2 integers (found 1) in attribute \"NodeConnections\" in section "
         "BranchedCable:CableElements:El1 in file \"PATH\"."},
        {"NoNodeCount", CableXml("NumCables=\"1\" NumExternalConnections=\"1\"", ""),
         "Could not find attribute \"NumNodes\" in section BranchedCable:General in file "
         "\"PATH\"."},
    };
    ScratchDir dir("cable_file_errors");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file per case lets all of them share the scratch folder, and the path in a message
        // then identifies its case.
        const std::string file = std::string(c.name) + ".xml";
        WriteFile(dir.File(file), c.xml);
        std::string expected = "Simobject <Net>: " + c.message;
        const size_t at = expected.find("PATH");
        // The node-number messages contain no path, and replace would throw if given npos as its
        // position.
        if (at != std::string::npos)
            expected.replace(at, 4, dir.File(file));
        FolderCreator creator(dir.Path(), {{"File", file}});
        try {
            ReadCableFile(&creator, "Net");
            // Reached only when the read returns normally; the failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

} // namespace
