// What the fish-farm library refuses and reports, through whole models: parameters that its
// equations cannot use and counts that would allocate beyond any machine end the build with
// an error naming object and parameter (quickly, and without the memory); files it cannot
// read or write are named; and an error raised inside a step reaches the log with the
// object's own text.
#include "CExceptions.h"
#include "FishTestSupport.h"
#include "ModelTest.h"
#include "ShellFixture.h"
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// A plain character pointer: it can be joined by + to a std::string but not to another pointer
// such as kNan, which is why some models wrap it in std::string first.
const char* const kSea =
    "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\"/>";
// Shared by the tests that build or run their model inside this process; the step-error test uses
// kHeun.
const char* const kRun = "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.01\" INTEGRATORMETHOD=\"0\"";
// Heun's second stage evaluates the states that the first stage's NaN made, so that the
// objects meet them before the integrator's error norm does.
const char* const kHeun = "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.01\" INTEGRATORMETHOD=\"4\"";

// The attributes go into the element as they stand, without escaping, so callers pass finished
// key="value" text. The name is what messages show between angle brackets.
std::string Bio(const std::string& key, const std::string& name, const std::string& attributes) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"" + key + "\" Name=\"" + name + "\" " +
           attributes + "/>";
}

// The default of 20 elements enters an expected message: a length of 1e-300 gives elements of
// 1e-300 / 20 = 5E-302 m.
std::string Cable(const std::string& length, const std::string& elements = "20") {
    return Bio("System/Cable", "C",
               "cableLength=\"" + length + "\" numElements=\"" + elements +
                   "\" diameter=\"0.05\" cableWeight=\"4\" E-modulus=\"1e9\" updateFreq=\"0.05\"");
}

// An entry of extra replaces a standard parameter of the same name or adds a new one, so a case
// states just what differs from a model that builds.
std::string Population(std::map<std::string, std::string> extra) {
    auto p = fishtest::PopulationParameters(10);
    for (const auto& [key, value] : extra)
        p[key] = value;
    return fishtest::PopulationObject("Pop", p);
}

// The corners span 10 by 10, with one mesh size for both directions. A size of 0.001 gives 10001
// nodes along each side, and 10001 x 10001 is the 1.0002E+08 of the refusal message.
std::string Membrane(const std::string& meshSize) {
    return Bio("Membrane/ConstantStrainTriangle", "M",
               "NED_TS=\"0,0,0\" NED_TE=\"10,0,0\" NED_BS=\"0,0,10\" MeshSize_R=\"" + meshSize +
                   "\" MeshSize_C=\"" + meshSize +
                   "\" Thickness=\"0.002\" Density=\"1140\" Youngs=\"2e9\" Poissons=\"0.3\" "
                   "Damping=\"0,0,0\"");
}

// One cell count serves all three directions, so the grid grows with its cube: 5000 gives 1.25E+11
// cells.
std::string PelletField(int cells) {
    const std::string n = std::to_string(cells);
    return Bio("Particles/PelletField", "Feed",
               "numThreads=\"1\" dx=\"1\" imax=\"" + n + "\" jmax=\"" + n + "\" kmax=\"" + n +
                   "\" feedingLevel=\"1\" diffKappaXY=\"0.01\" diffKappaZ=\"0.002\" "
                   "cageRad=\"8\" cageCylDepth=\"8\" cageTotDepth=\"12\" feederCenterX=\"10\" "
                   "feederCenterY=\"10\" feederType=\"1\" feederTilt=\"1\" "
                   "feederAirSpeed=\"15\" feederAngle=\"45\" pelletWeight=\"0.05\" "
                   "sinkingSpeed=\"0.08\" visParticleSize=\"0.1\" visParticleMultiplier=\"1\" "
                   "visSinkingSpeedMultiplier=\"1\" visParticleTimeToLive=\"2\" "
                   "visParticleColor=\"c08040\" visParticleFadeRate=\"0.2\" "
                   "visParticleQuota=\"1000\" visAngleSpread=\"0.3\"");
}

// The build's error, or "no error".
std::string BuildError(ModelTest& test, const std::string& xml) {
    // Just the build is tried, not a run, so an error that first shows in a step gives "no error"
    // here. Exceptions other than CExceptions are not caught and fail the test.
    try {
        test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

// Linux reports this value in kilobytes. It is a high-water mark of the process that does not fall
// when memory is freed, so a large block that was taken and released between two readings still
// shows in their difference.
long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The text in says is searched for inside the error and the log, so it may be the beginning of a
// message. Connections default to none, which suits objects that are refused before their inputs
// matter.
struct Refusal {
    const char* label;
    std::string objects;
    std::string says;
    std::string connections = "";
};

// A count that is allocated first takes gigabytes (and tens of seconds) to fail: the whole
// table must leave the process small.
void ExpectRefused(const char* folder, const Refusal* begin, const Refusal* end) {
    // Read before the first case, so that what earlier tests in this process used is not charged
    // to this table.
    const long before = PeakResidentKilobytes();
    for (const Refusal* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->label);
        ModelTest test(folder);
        // The standard files are written relative to the working folder, so the case's ModelTest
        // has to exist first.
        fishtest::WriteStandardFiles();
        const std::string error = BuildError(test, ModelXml(kRun, c->objects, c->connections));
        EXPECT_NE(error.find(c->says), std::string::npos) << error;
        // What the log holds is what a user of korvo-run reads.
        const std::string log = testsupport::UnwrappedText(test.Log());
        EXPECT_NE(log.find(c->says), std::string::npos) << log;
    }
    // The peak may grow by less than 500 x 1024 kilobytes, that is 500 MB, over the whole table
    // and not per case.
    EXPECT_LT(PeakResidentKilobytes() - before, 500L * 1024);
}

// Values that the equations divide by, or that make no model, are refused naming the
// parameter, where they used to crash, run on NaN or do nothing.
TEST(Refusals, ParametersTheEquationsCannotUse) {
    // The cables have no connections: their parameters must be refused before missing inputs are
    // noticed. The population cases do get their winch connections. With a mean weight of 100 and
    // a deviation of 1e4 nearly half the draws fall below zero; the number drawn is random, so the
    // expected text stops before it.
    const Refusal cases[] = {
        {"zero cable length", kSea + Cable("0"),
         "Simobject <C>, Parameter <cableLength>: must be greater than 0, got 0"},
        {"negative cable length", kSea + Cable("-50"),
         "Simobject <C>, Parameter <cableLength>: must be greater than 0, got -50"},
        {"vanishing cable length", kSea + Cable("1e-300"),
         "Simobject <C>, Parameter <cableLength>: gives elements of 5E-302 m (cableLength / "
         "numElements), shorter than the 1E-06 m allowed"},
        {"zero rope length",
         kSea +
             Bio("System/SimpleRope", "R", "diameter=\"0.02\" RopeLength=\"0\" E-modulus=\"1e9\""),
         "Simobject <R>, Parameter <RopeLength>: must be greater than 0, got 0"},
        {"zero spring length",
         Bio("Artificial/VirtualSpring", "S",
             "ProportionalGain=\"0.005\" IntegralGain=\"0\" IntegralSaturation=\"1\" "
             "DerivativeGain=\"0\" DerivativeTimeConstant=\"1\" InitialPosA=\"0,0,0\" "
             "InitialLength=\"0\""),
         "Simobject <S>, Parameter <InitialLength>: must be greater than 0, got 0"},
        {"zero mean weight", Population({{"MeanWeight", "0"}}),
         "Simobject <Pop>, Parameter <MeanWeight>: must be greater than 0, got 0",
         fishtest::WinchConnections("Pop")},
        {"weights below zero", Population({{"MeanWeight", "100"}, {"StdDevWeight", "1e4"}}),
         "Simobject <Pop>, Parameter <StdDevWeight>: draws a weight of",
         fishtest::WinchConnections("Pop")},
        {"TCP port beyond 16 bits", Bio("Interface/TCP", "Link", "ServerPortNumber=\"70000\""),
         "Simobject <Link>, Parameter <ServerPortNumber>: must be from 0 to 65535, got 70000"},
        {"measuring points below zero", Bio("Artificial/VirtualWave", "W", "InDispNum=\"-1\""),
         "Simobject <W>, Parameter <InDispNum>: must be 0 or more, got -1"},
    };
    ExpectRefused("refused_parameters", std::begin(cases), std::end(cases));
}

// Counts and sizes far beyond any model are refused before anything is allocated: the
// whole table takes seconds and leaves the process small.
TEST(Refusals, HugeCountsAreParameterErrors) {
    // The messages give the derived count, not just the parameter. For the display grid, 100 /
    // 0.01 by 100 / 0.01 by 50 / 0.01 is 1e4 x 1e4 x 5e3 = 5E+11 points. Where the parameter is
    // itself the count, as with numElements, the message gives the allowed range and the value as
    // written.
    const Refusal cases[] = {
        {"two billion fish", Population({{"NumFish", "2000000000"}}),
         "Simobject <Pop>, Parameter <NumFish>: gives 2E+09 simulated fish (NumFish / "
         "SuperIndividualBasedNumber), more than the 1E+06 allowed"},
        {"millimetre membrane mesh", Membrane("0.001"),
         "Simobject <M>, Parameter <MeshSize_R>: gives 1.0002E+08 mesh nodes (with MeshSize_C), "
         "more than the 100000 allowed"},
        {"centimetre display grid",
         Bio("Environment/GridEnvironment", "Grid",
             "SouthWestUpCorner=\"0,0,0\" NorthEastDownCorner=\"100,100,50\" "
             "GridCellSize=\"0.01\""),
         "Simobject <Grid>, Parameter <GridCellSize>: gives 5E+11 grid points, more than the "
         "1E+06 allowed"},
        {"pellet grid of 5000 cubed", PelletField(5000),
         "Simobject <Feed>, Parameter <imax>: gives 1.25E+11 grid cells (imax x jmax x kmax), "
         "more than the 1E+07 allowed"},
        {"billions of cable elements", kSea + Cable("24", "2000000000"),
         "Simobject <C>, Parameter <numElements>: must be from 2 to 100000, got 2000000000"},
        {"a million-layer output profile",
         Bio("Artificial/VirtualTime", "Clock",
             "OutputSeaEnvironment=\"1\" OutputFileName=\"sea.txt\" "
             "OutputDepthLayerNum=\"2000000000\""),
         "Simobject <Clock>, Parameter <OutputDepthLayerNum>: must be from 0 to 100000, got "
         "2000000000"},
        {"two billion measuring points",
         Bio("Artificial/VirtualWave", "W", "InDispNum=\"2000000000\""),
         "Simobject <W>, Parameter <InDispNum>: must be from 0 to 100000, got 2000000000"},
    };
    ExpectRefused("refused_counts", std::begin(cases), std::end(cases));
}

// A data file that is a folder, and a current with no sea to join, are named: no raw text
// of the C++ library, no silent model.
TEST(Refusals, FoldersAndAMissingSea) {
    ModelTest folderTest("refused_folder");
    fishtest::WriteStandardFiles();
    // The name exists but is a folder, so a mere test for existence would pass; the message has to
    // say that the file exists and yet could not be opened.
    std::filesystem::create_directory("Folder.xml");
    const std::string folder =
        BuildError(folderTest, ModelXml(kRun, Population({{"ParameterFileName", "Folder.xml"}})));
    EXPECT_NE(folder.find("Simobject <Pop>: Could not open input file .//Folder.xml. The file "
                          "exists. Check XML conformance."),
              std::string::npos)
        << folder;

    ModelTest seaTest("refused_sea");
    // The model leaves out kSea on purpose. The inputs of V are connected, so the absent sea is
    // what the build has to stop at.
    const std::string sea =
        BuildError(seaTest, ModelXml(kRun,
                                     Bio("Artificial/VirtualCurrentInDir", "V",
                                         "ProportionalGain=\"0.3\" IntegralGain=\"0.2\" "
                                         "IntegralSaturation=\"100\" DerivativeGain=\"0.1\" "
                                         "DerivativeTimeConstant=\"2\" DepthLayerThickness=\"10\""),
                                     "<Connection V.VerticalError_L1=\"0\" "
                                     "V.PlanarDirection_L1=\"0\"/>"));
    EXPECT_NE(sea.find("Simobject <V>: Required CSeaEnvironment resource not available"),
              std::string::npos)
        << sea;
}

// Output files in a folder that does not exist are named as the object resolves them, once,
// and the run goes on.
TEST(Refusals, UnwritableOutputFilesAreNamed) {
    ModelTest test("unwritable_outputs");
    fishtest::WriteStandardFiles();
    // Three objects write through different parameters into no/such, a folder that is not created
    // here. One run thus checks that a failed output neither stops its own object nor keeps the
    // others from reporting theirs.
    const std::string objects =
        std::string(kSea) +
        Population({{"FishPosOutputTimeInterval", "0.5"}, {"FishPosOutputFile", "no/such/pos_"}}) +
        Bio("Artificial/VirtualTime", "Clock",
            "OutputSeaEnvironment=\"1\" OutputFileName=\"no/such/sea.txt\" "
            "OutputDepthLayerNum=\"1\" OutputDepthLayer=\"5\"") +
        Bio("System/SmallObject", "Body",
            "InertiaMatrix6DOF=\"100,0,0,0,0,0,0,100,0,0,0,0,0,0,100,0,0,0,0,0,0,10,0,0,0,0,0,0,"
            "10,0,0,0,0,0,0,10\" TestOutput=\"no/such/body.txt\"");
    // Asserted, because the warnings below mean little if the run stopped before its end; the log
    // is printed to show why.
    ASSERT_EQ(test.Run(ModelXml(kRun, objects,
                                fishtest::WinchConnections("Pop") +
                                    "<Connection Clock.InTimeStamp=\"0\"/>")),
              StepResult::kEnded)
        << test.Log();
    const std::string log = testsupport::UnwrappedText(test.Log());
    // Each text ends with the line break, so a warning with anything after the file name does not
    // match. The fish positions go to a series of files, and the warning names the one for time 0.
    for (const char* says :
         {"Warning!     Simobject <Pop>: could not create the fish position file "
          "no/such/pos_0.dat\n",
          "Warning!     Simobject <Clock>: could not create the sea-environment file "
          "no/such/sea.txt\n",
          "Warning!     Simobject <Body>: could not create the parameter record file "
          "no/such/body.txt\n"}) {
        const size_t at = log.find(says);
        // This check has to stand beside the next one: for a warning that is absent, find and
        // rfind both give npos and would compare equal.
        EXPECT_NE(at, std::string::npos) << says << log;
        // The first and the last occurrence are at the same place only if the text occurs once.
        EXPECT_EQ(at, log.rfind(says)) << says; // once, not at every due time
    }
}

// 0 / 0: a force that is NaN, as a broken input would be.
const char* const kNan =
    "<Lib LibName=\"base\" SimObject=\"Math/Divide\" Name=\"Nan\" PortWidth=\"3\"/>";

// NaN and infinite values of parameters and data files used to show only as unset initial
// states, a failing error norm or a net that could not be factorised: each is refused at
// set-up, naming the object, the file and the parameter.
TEST(Refusals, NonFiniteParametersAndDataAreNamed) {
    // Gives the text of a fish parameter file in which one value under Energetics/ is set. The
    // value is passed as text, so that spellings such as "-nan" and "1e999" reach the reader
    // unchanged.
    auto parameterFile = [](const char* key, const char* value) {
        return fishtest::ParameterXml({{std::string("Energetics/") + key, value}});
    };
    const std::string feedHeader = std::string(26, '-') + "01.06.2020\n";
    const std::string feedFile = "1\n" + feedHeader + "a\nb\nc\n0\t3600\tinf\n";
    struct Case {
        const char* label;
        // Name and text of the extra files that the case needs; they are written into its folder
        // before the build, which reads them.
        std::vector<std::pair<std::string, std::string>> files;
        std::string objects;
        std::string says;
        std::string connections = "";
    };
    const std::string morphology = "section Fish:Energetics:MorphologyAndAppetite";
    // The text 1e999 looks like an ordinary number but exceeds the largest double, about 1.8e308,
    // and the message quotes it as written. The modulus 1e308 still fits a double, so what is
    // refused there is the compliance derived from it, which comes out as 0. Values in a list are
    // counted from 1, so "1,inf" fails at value 2.
    const Case cases[] = {
        {"NaN in the fish parameter file",
         {{"bad.xml", parameterFile("MorphologyAndAppetite/VolumeToMaxGutVolumeRatio", "-nan")}},
         Population({{"ParameterFileName", "bad.xml"}}),
         "Simobject <Pop>: the fish parameter file \".//bad.xml\": attribute "
         "\"VolumeToMaxGutVolumeRatio\" in " +
             morphology + " is not a finite number, got \"-nan\"",
         fishtest::WinchConnections("Pop")},
        {"infinity in the fish parameter file",
         {{"bad.xml", parameterFile("MorphologyAndAppetite/AppetiteExponent", "inf")}},
         Population({{"ParameterFileName", "bad.xml"}}),
         "Simobject <Pop>: the fish parameter file \".//bad.xml\": attribute \"AppetiteExponent\" "
         "in " +
             morphology + " is not a finite number, got \"inf\"",
         fishtest::WinchConnections("Pop")},
        {"an overflowing kappa",
         {{"bad.xml", parameterFile("DEBModel/kappa", "1e999")}},
         Population({{"ParameterFileName", "bad.xml"}}),
         "Simobject <Pop>: the fish parameter file \".//bad.xml\": attribute \"kappa\" in "
         "section Fish:Energetics:DEBModel is not a finite number, got \"1e999\"",
         fishtest::WinchConnections("Pop")},
        {"an infinite amount in the feed data file",
         {{"feed.txt", feedFile}},
         Bio("Particles/PelletField", "Feed",
             "numThreads=\"1\" dx=\"1\" imax=\"4\" jmax=\"4\" kmax=\"4\" feedingLevel=\"1\" "
             "diffKappaXY=\"0.01\" diffKappaZ=\"0.002\" cageRad=\"2\" cageCylDepth=\"2\" "
             "cageTotDepth=\"3\" feederCenterX=\"2\" feederCenterY=\"2\" feederType=\"1\" "
             "feederTilt=\"1\" feederAirSpeed=\"15\" feederAngle=\"45\" pelletWeight=\"0.05\" "
             "sinkingSpeed=\"0.08\" visParticleSize=\"0.1\" visParticleMultiplier=\"1\" "
             "visSinkingSpeedMultiplier=\"1\" visParticleTimeToLive=\"2\" "
             "visParticleColor=\"c08040\" visParticleFadeRate=\"0.2\" "
             "visParticleQuota=\"1000\" visAngleSpread=\"0.3\" FeedDataInputFile=\"feed.txt\" "
             "InputFilePath=\"./\" StartDate=\"2020-06-01\""),
         "Simobject <Feed>: feed data file ./feed.txt: line 6, field 3 (amount): \"inf\" is not "
         "a finite number"},
        {"an infinite amount of a feeding period",
         {},
         Bio("Particles/PelletField", "Feed",
             "numThreads=\"1\" dx=\"1\" imax=\"4\" jmax=\"4\" kmax=\"4\" feedingLevel=\"1\" "
             "diffKappaXY=\"0.01\" diffKappaZ=\"0.002\" cageRad=\"2\" cageCylDepth=\"2\" "
             "cageTotDepth=\"3\" feederCenterX=\"2\" feederCenterY=\"2\" feederType=\"1\" "
             "feederTilt=\"1\" feederAirSpeed=\"15\" feederAngle=\"45\" pelletWeight=\"0.05\" "
             "sinkingSpeed=\"0.08\" visParticleSize=\"0.1\" visParticleMultiplier=\"1\" "
             "visSinkingSpeedMultiplier=\"1\" visParticleTimeToLive=\"2\" "
             "visParticleColor=\"c08040\" visParticleFadeRate=\"0.2\" "
             "visParticleQuota=\"1000\" visAngleSpread=\"0.3\" NFeedingPeriods=\"2\" "
             "FeedingPeriodStartTimes=\"0,100\" FeedingPeriodDurations=\"60,60\" "
             "FeedingPeriodAmounts=\"1,inf\""),
         "Simobject <Feed>, Parameter <FeedingPeriodAmounts>: must be a finite number, got INF "
         "(value 2)"},
        {"a cable too stiff for double precision",
         {},
         kSea + Bio("System/Cable", "C",
                    "cableLength=\"24\" numElements=\"20\" diameter=\"0.05\" cableWeight=\"4\" "
                    "E-modulus=\"1e308\" updateFreq=\"0.05\""),
         "Simobject <C>, Parameter <E-modulus>: gives a stretching joint compliance of 0 with "
         "the other parameters (1E+308 Pa), which the joint equations cannot use"},
        {"a net without twine",
         {},
         Population({{"NetSolidity", "0"}}),
         "Simobject <Pop>, Parameter <NetSolidity>: must be above 0 and below 1, got 0",
         fishtest::WinchConnections("Pop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("refused_non_finite");
        fishtest::WriteStandardFiles();
        for (const auto& [file, text] : c.files)
            testsupport::WriteFile(file, text);
        const std::string error = BuildError(test, ModelXml(kRun, c.objects, c.connections));
        // The whole message is compared here, not a part of it, so text added before or after it
        // also fails the case.
        EXPECT_EQ(error, c.says);
    }

    // A cable whose end reads 0 / 0 cannot place its elements: the input is named.
    ModelTest cable("refused_nan_end");
    // The divider makes 0 / 0 in each of its three components and feeds one end of the cable. The
    // error has to come from the build, where the elements are first placed between the two ends,
    // not from a later step. On x86 the result of 0 / 0 has its sign bit set, which the C library
    // prints as -nan.
    const std::string error = BuildError(
        cable, ModelXml(kRun,
                        std::string(kSea) + kNan +
                            Bio("System/Cable", "C",
                                "cableLength=\"24\" numElements=\"4\" diameter=\"0.05\" "
                                "cableWeight=\"4\" E-modulus=\"1e9\" updateFreq=\"0.05\""),
                        "<Connection Nan.In1=\"0,0,0\" Nan.In2=\"0,0,0\" C.PositionA=\"Nan.Out\" "
                        "C.PositionB=\"20,0,0\" C.VelocityA=\"0,0,0\" C.VelocityB=\"0,0,0\" "
                        "C.RetractedLengthA=\"0\" C.RetractedLengthB=\"0\" "
                        "C.RetractedSpeedA=\"0\" C.RetractedSpeedB=\"0\"/>"));
    EXPECT_NE(error.find("\nSimObject:\nC\n\tInput PositionA reads (-nan, -nan, -nan), which is "
                         "not finite\n\tStates:"),
              std::string::npos)
        << error;
}

// Two outputs that are one file overwrote each other with exit 0: the later object is
// refused at set-up, and the message names both objects. One file is one name as resolved,
// or one device and inode; a series of one file per output time meets every file whose
// name it can make.
TEST(Refusals, TwoOutputsInOneFile) {
    // The three helpers below write a file through three different parameters: OutputFileName,
    // TestOutput and FileName. Clock and Body have fixed names and appear once in a model; a sink
    // takes its name as an argument, so that two can stand side by side.
    auto clock = [](const std::string& file) {
        return Bio("Artificial/VirtualTime", "Clock",
                   "OutputSeaEnvironment=\"1\" OutputFileName=\"" + file +
                       "\" OutputDepthLayerNum=\"1\" OutputDepthLayer=\"5\"");
    };
    auto body = [](const std::string& file) {
        return Bio("System/SmallObject", "Body",
                   "InertiaMatrix6DOF=\"100,0,0,0,0,0,0,100,0,0,0,0,0,0,100,0,0,0,0,0,0,10,0,0,0,"
                   "0,0,0,10,0,0,0,0,0,0,10\" TestOutput=\"" +
                       file + "\"");
    };
    auto sink = [](const std::string& name, const std::string& file) {
        return "<Lib LibName=\"base\" SimObject=\"Sink/CSV\" Name=\"" + name +
               "\" PortWidth=\"1\" FileName=\"" + file + "\"/>";
    };
    const std::string overwrite = "; two outputs in one file overwrite each other.";
    // The object that comes later in the model is the one refused, and its file is quoted as
    // written, not as resolved. In the last case both series belong to one object: out/nodes_ at
    // 10 s and out/nodes_1 at 0 s would both make out/nodes_10.dat, so the prefixes collide
    // although they differ.
    const Refusal cases[] = {
        {"one name", clock("x.txt") + body("x.txt"),
         "Simobject <Body>, Parameter <TestOutput>: the file \"x.txt\" is also the output of "
         "object <Clock> (parameter \"OutputFileName\")" +
             overwrite},
        {"one name as resolved", body("x.txt") + sink("Rows", "sub/../x.txt"),
         "Simobject <Rows>, Parameter <FileName>: the file \"sub/../x.txt\" is also the output "
         "of object <Body> (parameter \"TestOutput\")" +
             overwrite},
        {"one file through a link", clock("../kept.txt") + sink("Rows", "../link.txt"),
         "Simobject <Rows>, Parameter <FileName>: the file \"../link.txt\" is also the output of "
         "object <Clock> (parameter \"OutputFileName\")" +
             overwrite},
        {"two sinks", sink("A", "rows.csv") + sink("B", "./rows.csv"),
         "Simobject <B>, Parameter <FileName>: the file \"./rows.csv\" is also the output of "
         "object <A> (parameter \"FileName\")" +
             overwrite},
        {"a file of a series",
         Population({{"FishPosOutputTimeInterval", "0.5"}, {"FishPosOutputFile", "pos_"}}) +
             clock("pos_12.dat"),
         "Simobject <Clock>, Parameter <OutputFileName>: the file \"pos_12.dat\" is also the "
         "output of object <Pop> (parameter \"FishPosOutputFile\")" +
             overwrite,
         fishtest::WinchConnections("Pop")},
        {"two series of one object",
         Population({{"FishPosOutputTimeInterval", "0.5"},
                     {"FishPosOutputFile", "out/nodes_"},
                     {"CageNodeOutputTimeInterval", "1"},
                     {"CageNodeOutputFile", "out/nodes_1"}}),
         "Simobject <Pop>, Parameter <FishPosOutputFile>: the files \"out/nodes_<seconds>.dat\" "
         "overlap the output of object <Pop> (parameter \"CageNodeOutputFile\")" +
             overwrite,
         fishtest::WinchConnections("Pop")},
    };
    // Each case runs in a folder of its own inside this one.
    ModelTest links("shared_outputs_links");
    // The file must exist before the models are built: a link to nothing leads to no device and
    // inode that could be compared. The cases reach it as ../kept.txt from their own folders.
    testsupport::WriteFile("kept.txt", "");
    // The target is relative, so it is looked up in the folder that holds the link, whatever the
    // working folder is when the link is opened.
    std::filesystem::create_symlink("kept.txt", "link.txt");
    ExpectRefused("shared_outputs", std::begin(cases), std::end(cases));

    // Devices are written by any number of objects without harm.
    ModelTest devices("shared_device");
    // Both sinks name the same path, which would be refused for an ordinary file. Their inputs are
    // connected, so that nothing else can stop the build.
    EXPECT_EQ(BuildError(devices, ModelXml(kRun, sink("A", "/dev/null") + sink("B", "/dev/null"),
                                           "<Connection A.In=\"1\" B.In=\"2\"/>")),
              "no error");
}

// A seed that is no whole number of 32 bits used to run with another seed ("abc" as 0,
// 4294967297 as 1) or none (-1), looking seeded: it is refused at set-up; the whole range
// is taken.
TEST(Refusals, FishSeedsOutsideThirtyTwoBits) {
    // 4294967296 is 2^32, the first value above the range, and the last text does not even fit 64
    // bits. Blanks on either side are refused, and so is a variable that is set but empty; it does
    // not count as one that is not set.
    for (const char* seed :
         {"abc", "-1", "4294967296", "4294967297", "1.5", " 7", "7 ", "", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("\"") + seed + "\"");
        ModelTest test("refused_seed");
        fishtest::WriteStandardFiles();
        // The guard has to stay alive until the build has read the variable, so it is a named
        // local and not a temporary.
        const fishtest::ScopedFishSeed scoped(seed);
        EXPECT_EQ(
            BuildError(test, ModelXml(kRun, Population({}), fishtest::WinchConnections("Pop"))),
            std::string("Simobject <Pop>: the environment variable KORVO_FISH_SEED must be a "
                        "whole number from 0 to 4294967295, got \"") +
                seed + "\"");
    }
    // Both ends of the range, 0 and 2^32 - 1, are accepted, and so are leading zeros.
    for (const char* seed : {"0", "4294967295", "0012"}) {
        SCOPED_TRACE(seed);
        ModelTest test("accepted_seed");
        fishtest::WriteStandardFiles();
        const fishtest::ScopedFishSeed scoped(seed);
        EXPECT_EQ(
            BuildError(test, ModelXml(kRun, Population({}), fishtest::WinchConnections("Pop"))),
            "no error");
    }
}

// An error that a structure raises in a step (here a state that a NaN force made
// non-finite) ends the run early and is in the log with the object's own text, as korvo-run
// leaves it.
TEST(Refusals, StepErrorsReachTheLogWithTheirOwnText) {
    const shelltest::Mesh cube = shelltest::Cube(0.0);
    // Connects each top port of the cage, numbered from 1 to the number of columns. The first
    // position comes from the NaN source and the others are zero, so a single bad input has to be
    // enough to stop the run.
    std::string cageTop;
    const auto cage = fishtest::CageGeometry();
    for (int k = 1; k <= cage.columns; ++k)
        cageTop += " Net.TopInPos" + std::to_string(k) + "=\"" + (k == 1 ? "Nan.Out" : "0,0,0") +
                   "\" Net.TopInVel" + std::to_string(k) + "=\"0,0,0\"";
    // Here the top positions are finite, ten ports at x = 0 to 9 with zero velocity; the NaN
    // enters through M.Force in the case itself.
    std::string membraneTop;
    for (int k = 1; k <= 10; ++k)
        membraneTop += " M.TopInPos" + std::to_string(k) + "=\"" + std::to_string(k - 1) +
                       ",0,0\" M.TopInVel" + std::to_string(k) + "=\"0,0,0\"";
    // Sixteen ports, to match NumNetConnectors in the ring's case; again just the first one is
    // NaN.
    std::string ringForces;
    for (int k = 1; k <= 16; ++k)
        ringForces +=
            " R.NetForce" + std::to_string(k) + "=\"" + (k == 1 ? "Nan.Out" : "0,0,0") + "\"";
    struct Case {
        const char* label;
        std::string objects, connections;
        // Ends before the index of the node, element or fish, so the case does not depend on which
        // of them is found non-finite first.
        const char* says;
    };
    // A cage that is not rigid and takes its top from outside, which goes with the TopIn ports
    // that cageTop connects.
    auto net = fishtest::PopulationParameters(0);
    net["RigidCage"] = "0";
    net["ExternalTopConnection"] = "1";
    // Fish that keep their distance from an obstacle that is nowhere.
    auto school = fishtest::PopulationParameters(5);
    school["NumberOfObstacles"] = "1";
    school["PrefDistanceObstacle"] = "3";
    // Holds the obstacle's position, which is the NaN here, and its velocity, which is zero.
    const std::string speeds = " Fish.PosObstacle=\"Nan.Out\" Fish.VelObstacle=\"0,0,0\"";
    // Five cases draw their NaN from the Nan object. The cable case has finite inputs and fails
    // through its stiffness: unlike the 1e308 refused at set-up, 1e30 has to pass the build and
    // fail in a step.
    const Case cases[] = {
        {"fish", fishtest::PopulationObject("Fish", school),
         fishtest::WinchConnections("Fish") + "<Connection" + speeds + "/>",
         "Simobject <Fish>: the velocity x of fish "},
        {"fish cage", fishtest::PopulationObject("Net", net),
         fishtest::WinchConnections("Net") + "<Connection" + cageTop + "/>",
         "Simobject <Net>: net "},
        {"flexible ring",
         Bio("System/FlexibleBottomRing", "R",
             "Length=\"31.4\" numElements=\"16\" AlphaN=\"5\" BetaN=\"10\" EpsilonN=\"1e-4\" "
             "AlphaM=\"5\" BetaM=\"10\" EpsilonM=\"1e-3\" AlphaT=\"5\" BetaT=\"10\" "
             "EpsilonT=\"1e-3\" Radius=\"0.1\" CentrePosInit=\"0,0,10\" Weight=\"20\" "
             "NumNetConnectors=\"16\""),
         "<Connection" + ringForces + "/>", "Simobject <R>: the state of element "},
        {"membrane", Membrane("1"),
         "<Connection M.Force=\"Nan.Out\" M.BotInForceM=\"0,0,0\"" + membraneTop + "/>",
         "Simobject <M>: non-finite position or velocity of node "},
        {"shell",
         shelltest::Shell("Thickness=\"0.002\" Density=\"10\" Youngs=\"1e8\" Poissons=\"0.3\" "
                          "HHT_SubTimeStep=\"0.01\""),
         shelltest::Connections(cube, {{"Force_B", Eigen::Vector3d(0, 0, 1)}}),
         "Simobject <S>: the position of node "},
        // Stiff beyond what the joint system's factorisation can take.
        {"rigid-element cable",
         Bio("System/Cable", "C",
             "cableLength=\"24\" numElements=\"20\" diameter=\"0.05\" cableWeight=\"4\" "
             "E-modulus=\"1e30\" updateFreq=\"0.05\""),
         "<Connection C.PositionA=\"0,0,0\" C.PositionB=\"20,0,0\" C.VelocityA=\"0,0,0\" "
         "C.VelocityB=\"0,0,0\" C.RetractedLengthA=\"0\" C.RetractedLengthB=\"0\" "
         "C.RetractedSpeedA=\"0\" C.RetractedSpeedB=\"0\"/>",
         "Simobject <C>: matrix inversion failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("step_errors");
        fishtest::WriteStandardFiles();
        // Written for each case to keep the loop uniform, though just the shell's model uses these
        // files.
        shelltest::WriteFiles(cube);
        std::string connections = c.connections;
        const size_t force = connections.find("S.Force_B=\"0,0,1\"");
        if (force != std::string::npos)
            connections.replace(force, 18, "S.Force_B=\"Nan.Out\"");
        // The Nan object and its two inputs go into every model, including that of the cable,
        // which does not use its output.
        testsupport::WriteFile(test.File("model.xml"),
                               ModelXml(kHeun, std::string(kSea) + kNan + c.objects,
                                        connections + "<Connection Nan.In1=\"0,0,0\" "
                                                      "Nan.In2=\"0,0,0\"/>"));
        const std::string bin = testsupport::BinDir();
        // The program runs as a process of its own, so that its exit code and log are checked as a
        // user meets them. The cd puts results.txt and model.log into the case's folder, and &&
        // keeps the program from starting elsewhere if the cd fails. The path in bin must still
        // hold after the cd.
        const int status = std::system(("cd " + test.Dir() + " && " + bin +
                                        "/korvo-run --headless --quiet --print-level 0 --engine " +
                                        bin + " -o results.txt -l model.log model.xml")
                                           .c_str());
        // The value from std::system is a wait status, and an exit code can be taken from it only
        // if the process ended by itself. A crash therefore fails here or gives a code other than
        // 2, and is not taken for an early end.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2); // the run ended early
        const std::string log = testsupport::UnwrappedText(test.Log());
        // The error was raised in the other process, so the log is the one place where this test
        // can see its text.
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
    }
}

} // namespace
