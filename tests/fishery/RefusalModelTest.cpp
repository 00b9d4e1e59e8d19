// What the fishery library refuses at set-up, through whole models: counts and sizes that
// would allocate beyond any machine, a value format that would be honoured by the gigabyte,
// values the equations divide by, and a cable file that is a folder or says too much, each
// an error naming the object and its parameter or the file and its attribute, reached
// within seconds and without the memory.
#include "CExceptions.h"
#include "ModelTest.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const char* const kRun = "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.01\"";

std::string Fishery(const std::string& key, const std::string& name,
                    const std::string& attributes) {
    return "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"" + key + "\" Name=\"" + name + "\" " +
           attributes + "/>";
}

std::string Display(const std::string& signal, const std::string& extra = "") {
    return Fishery("Trawl/ValuesDisplay", "Show",
                   "DisplayBox=\"0.4,0.5,0.5,0.3\" Signal1=\"" + signal + "\" " + extra);
}

std::string Network(const std::string& general, const std::string& element) {
    return "<BranchedCable><General " + general + "/><CableElements><El1 NodeConnections=\"0,1\" " +
           element + "/></CableElements></BranchedCable>";
}

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(FisheryRefusals, SetUpErrorsNameWhatIsWrong) {
    const std::string two = "NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"2\"";
    struct Case {
        const char* label;
        std::string objects;
        std::string cableFile; // written as net.xml when not empty; "/" makes it a folder
        std::string says;
    };
    const std::string net =
        Fishery("Seine/Cable", "Net", "File=\"net.xml\" AttractorName=\"NoSuchBin\"");
    const std::string file = "in file \"PATH\""; // the file as found
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<El1>";
    const Case cases[] = {
        {"a signal of two billion values", Display("2000000000,Tension,{:.2f},kN"), "",
         "Simobject <Show>, Parameter <Signal1>: the signal size must be from 1 to 1000, got "
         "2000000000"},
        {"a precision of two billion digits", Display("1,Tension,{:.2000000000f},kN"), "",
         "Simobject <Show>, Parameter <Signal1>: the value format \"{:.2000000000f}\" asks for a "
         "width or precision of 2000000000 characters, more than the 1000 allowed"},
        {"no frames to average", Display("1,Tension,{:.2f},kN", "FilterFrames=\"0\""), "",
         "Simobject <Show>, Parameter <FilterFrames>: must be from 1 to 100000, got 0"},
        {"half a billion nodes", net,
         Network("NumNodes=\"500000000\" NumCables=\"1\" NumExternalConnections=\"2\"", ""),
         "Simobject <Net>: Attribute \"NumNodes\" in section BranchedCable:General " + file +
             " must be from 1 to 100000, got 500000000."},
        {"two hundred million elements", net, Network(two, "NumElements=\"200000000\""),
         "Simobject <Net>: Attribute \"NumElements\" in section "
         "BranchedCable:CableElements:El1 " +
             file + " must be from 1 to 100000, got 200000000."},
        {"a negative connection count", net,
         Network("NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"-1\"", ""),
         "Simobject <Net>: Attribute \"NumExternalConnections\" in section BranchedCable:General " +
             file + " must be from 0 to 100000, got -1."},
        {"a negative face count", net, Network(two, "NumCableFaces=\"-4\""),
         "Simobject <Net>: Attribute \"NumCableFaces\" in section "
         "BranchedCable:CableElements:El1 " +
             file + " must be from 1 to 100, got -4."},
        {"a cable file that is a folder", net, "/",
         "Simobject <Net>: Could not open input file PATH. The file exists. Check XML "
         "conformance."},
        // TinyXML's recursive parser overflowed its stack on this file.
        {"a cable file nested 100000 deep", net, "<BranchedCable>\n<General/>\n" + deep,
         "Simobject <Net>: Could not open input file PATH. The file exists. Check XML "
         "conformance. Its elements are nested deeper than 256 levels at line 3."},
        {"a door without area",
         Fishery("Trawl/TrawlDoor", "Door",
                 "Mass=\"1000\" Area=\"0\" Curvature=\"0.1\" IsPort=\"1\" WarpPos=\"0,0,0\" "
                 "LBPos=\"0,0,0\" UBPos=\"0,0,0\" COG=\"0,0,0\""),
         "", "Simobject <Door>, Parameter <Area>: must be greater than 0, got 0"},
        {"a billion crowfoot lines", Fishery("Trawl/Crowfoot", "Foot", "NumLines=\"1000000000\""),
         "", "Simobject <Foot>, Parameter <NumLines>: must be from 0 to 1000, got 1000000000"},
    };
    const long before = PeakResidentKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("fishery_refusals");
        if (c.cableFile == "/")
            std::filesystem::create_directory("net.xml");
        else if (!c.cableFile.empty())
            testsupport::WriteFile(test.File("net.xml"), c.cableFile);
        std::string error = "no error";
        try {
            test.Build(ModelXml(kRun, c.objects));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        std::string says = c.says;
        const size_t path = says.find("PATH");
        if (path != std::string::npos)
            says.replace(path, 4, test.File("net.xml"));
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
    // A count that is allocated first takes gigabytes (and tens of seconds) to fail.
    EXPECT_LT(PeakResidentKilobytes() - before, 500L * 1024);
}

} // namespace
