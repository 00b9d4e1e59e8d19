// Feed pellets as whole models: the mass balance of a fed field in a current, and a fed
// population whose eaten feed the field and the population account for alike.
#include "CIntegratorOptions.h"
#include "CKvSimMgr.h"
#include "FishTestSupport.h"
#include "ModelTest.h"
#include "TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// A field of 20 x 20 x 14 cells of 1 m over the behaviour cage (radius 8 m, cone to 12 m).
std::string Field(const std::string& extra) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"Particles/PelletField\" Name=\"Feed\" "
           "numThreads=\"1\" dx=\"1\" imax=\"20\" jmax=\"20\" kmax=\"14\" feedingLevel=\"1\" "
           "diffKappaXY=\"0.01\" diffKappaZ=\"0.002\" cageRad=\"8\" cageCylDepth=\"8\" "
           "cageTotDepth=\"12\" feederCenterX=\"10\" feederCenterY=\"10\" feederType=\"1\" "
           "feederTilt=\"1\" feederAirSpeed=\"15\" feederAngle=\"45\" pelletWeight=\"0.05\" "
           "sinkingSpeed=\"0.08\" visParticleSize=\"0.1\" visParticleMultiplier=\"1\" "
           "visSinkingSpeedMultiplier=\"1\" visParticleTimeToLive=\"2\" "
           "visParticleColor=\"c08040\" visParticleFadeRate=\"0.2\" visParticleQuota=\"1000\" "
           "visAngleSpread=\"0.3\" " +
           extra + "/>";
}

const std::string kSea = "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
                         "Seadepth=\"100\" CurrentVelocity=\"0.06,0.03,0\"/>";

TEST(FeedModel, DeliveredFeedIsInTheCellsOrLost) {
    ModelTest test("feed_balance");
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:20:200,200\" STEPSIZE=\"0.25\" "
                                "INTEGRATORMETHOD=\"0\" FILEOUTPUT=\"object.Feed:states\"",
                                kSea + Field("feedingRate=\"0.5\""))),
              StepResult::kEnded)
        << test.Log();
    const auto table = test.Results();
    const int n = 20 * 20 * 14;
    double lastLost = 0;
    for (size_t row = 0; row < table.times.size(); ++row) {
        double cells = 0;
        for (int c = 0; c < n; ++c)
            cells += table.rows[row][table.ColumnIndex("Feed", "feed_" + std::to_string(c))];
        const double lost = table.rows[row][table.ColumnIndex("Feed", "feed_" + std::to_string(n))];
        const double eaten =
            table.rows[row][table.ColumnIndex("Feed", "feed_" + std::to_string(n + 2))];
        const double delivered = 0.5 * table.times[row];
        EXPECT_NEAR(cells + lost + eaten, delivered, 1e-5 * delivered + 1e-9) << table.times[row];
        EXPECT_GE(lost, lastLost);
        lastLost = lost;
    }
    EXPECT_GT(lastLost, 0.0); // sunk through the bottom or carried out
    EXPECT_NE(test.Log().find("Simobject <Feed>: Feed model: T = 0 d"), std::string::npos);
}

TEST(FeedModel, FedFishEatWhatTheFieldLoses) {
    ModelTest test("feed_population");
    const fishtest::ScopedFishSeed seed("3");
    const auto cage = fishtest::BehaviourCage();
    fishtest::WriteStandardFiles(cage);
    auto p = fishtest::PopulationParameters(40, cage);
    p["InitialFishPosition"] = "0,0,4,6";
    ASSERT_EQ(
        test.Run(ModelXml("TOUTPUT=\"0,0:30:120,120\" STEPSIZE=\"0.125\" "
                          "INTEGRATORMETHOD=\"0\" FILEOUTPUT=\"union(object.Feed:port."
                          "Ingestion,object.Fish:port.Ingestion)\"",
                          kSea + Field("feedingRate=\"2\"") + fishtest::PopulationObject("Fish", p),
                          fishtest::WinchConnections("Fish"))),
        StepResult::kEnded)
        << test.Log();
    const auto table = test.Results();
    const double successes = table.Column("Fish", "Ingestion_0").back();
    EXPECT_GT(successes, 5.0);
    EXPECT_GT(table.Column("Fish", "Ingestion_1").back(), 0.5);
    // The field's eaten feed is the population's successes times the pellet weight.
    EXPECT_NEAR(table.Column("Feed", "Ingestion_1").back(), 0.05 * successes, 1e-9);
}

// A seeded fed population repeats its run, fish by fish and pellet by pellet, also when the
// engine paces it to the wall clock and so spreads it over several seconds of calendar time.
TEST(FeedModel, SeededRunRepeatsAtAnyPace) {
    const fishtest::ScopedFishSeed seed("5");
    const auto cage = fishtest::BehaviourCage();
    const auto run = [&](const char* name, double realTimeFactor) {
        ModelTest test(name);
        fishtest::WriteStandardFiles(cage);
        auto p = fishtest::PopulationParameters(20, cage);
        p["InitialFishPosition"] = "0,0,4,6";
        auto sim = test.Build(
            ModelXml("TOUTPUT=\"0,0:1:4,4\" STEPSIZE=\"0.125\" INTEGRATORMETHOD=\"0\" "
                     "FILEOUTPUT=\"union(object.Fish:states,object.Feed:port.Ingestion)\"",
                     kSea + Field("feedingRate=\"2\"") + fishtest::PopulationObject("Fish", p),
                     fishtest::WinchConnections("Fish")));
        if (realTimeFactor > 0)
            static_cast<CIntegratorOptionsBase*>(
                sim->GetRegistry()->GetResource("CIntegratorOptions"))
                ->realTimeFactor = realTimeFactor;
        EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded) << test.Log();
        sim.reset();
        return test.Results().rows;
    };
    const auto first = run("feed_seeded_a", -1);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(run("feed_seeded_b", -1), first);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("feed_seeded_paced", 4.0), first);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// A seed fixes the results whatever the machine's thread settings: the example's fed
// population, seeded, writes the same bytes when OpenMP may give it one thread only as when
// it has the two it asks for. Its fish draw random numbers and eat, so a stream per thread
// would show.
TEST(FeedModel, SeededRunIsTheSameOnOneThread) {
    ModelTest test("feed_seeded_threads");
    const std::string folder = testsupport::SourceDir() + "/examples/bio/";
    std::string xml = testsupport::ReadFile(folder + "fed_population.xml");
    for (size_t at = xml.find("../../examples/bio/"); at != std::string::npos;
         at = xml.find("../../examples/bio/"))
        xml.replace(at, 19, folder);
    xml.replace(xml.find("0,0:10:120,120"), 14, "0,0:10:40,40");
    testsupport::WriteFile(test.File("fed.xml"), xml);
    const std::string bin = testsupport::BinDir();
    const auto run = [&](const std::string& threads, const std::string& results) {
        const std::string command = "cd " + test.Dir() + " && env -u OMP_THREAD_LIMIT " + threads +
                                    " KORVO_FISH_SEED=1 " + bin +
                                    "/korvo-run --headless --quiet --print-level 0 --engine " +
                                    bin + " -o " + results + " -l " + results + ".log fed.xml";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testsupport::ReadFile(test.File(results));
    };
    const std::string two = run("", "two.txt");
    const std::string one = run("OMP_THREAD_LIMIT=1", "one.txt");
    EXPECT_EQ(one, two);
    const auto table = testsupport::ParseResults(two);
    ASSERT_EQ(table.times.size(), 5u);
    EXPECT_GT(table.Column("Salmon", "Ingestion_0").back(), 0.0);
}

TEST(FeedModel, ExampleFedPopulationRuns) {
    ModelTest test("feed_example");
    const std::string folder = testsupport::SourceDir() + "/examples/bio/";
    std::string xml = testsupport::ReadFile(folder + "fed_population.xml");
    for (size_t at = xml.find("../../examples/bio/"); at != std::string::npos;
         at = xml.find("../../examples/bio/"))
        xml.replace(at, 19, folder);
    xml.replace(xml.find("0,0:10:120,120"), 14, "0,0:10:30,30"); // half a minute of it
    ASSERT_EQ(test.Run(xml), StepResult::kEnded) << test.Log();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 4u);
    EXPECT_NEAR(table.Column("Feed", "Ingestion_1").back(),
                0.1 * table.Column("Salmon", "Ingestion_0").back(), 1e-9);
}

} // namespace
