// Fish in a water column of temperature, as whole models through the engine with the
// fish-farm library loaded as a plug-in.
#include "CExceptions.h"
#include "FeedTestSupport.h"
#include "FishTestSupport.h"
#include "ModelTest.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const int kFish = 40;

// A table file of one time column: temperature over 0 ... 15 m in layers of 0.5 m.
std::string ColumnFile(double (*temperature)(double depth)) {
    std::ostringstream s;
    s << "Temperature\n3600\t0.5\n1\t31\n";
    for (int i = 0; i <= 30; ++i)
        s << temperature(0.5 * i) << '\n';
    return s.str();
}

double Stratified(double z) {
    return 24.0 - z; // above every fish's preferred band down to 6 m, inside it below 10 m
}
double Uniform(double) {
    return 12.0; // inside every fish's preferred band
}

// Ten minutes of a population that responds to the surface, the net and the temperature
// only, in the water column of the file (none for an empty text).
testsupport::ResultsTable RunPopulation(const std::string& name, const std::string& column) {
    ModelTest test(name);
    const fishtest::ScopedFishSeed seed("11");
    fishtest::WriteStandardFiles(fishtest::BehaviourCage());
    auto p = fishtest::PopulationParameters(kFish, fishtest::BehaviourCage());
    p["MeanWeight"] = "1500";
    p["StdDevWeight"] = "0";
    p["GutContentRatio"] = "0.5";
    p["DeactivatedEffects"] = "FLNRV";
    p["InitialFishPosition"] = "0,0,4,6";
    std::string objects = fishtest::PopulationObject("Fish", p);
    if (!column.empty()) {
        testsupport::WriteFile(test.File("column.txt"), column);
        objects +=
            "<Lib LibName=\"dezEvu.dll\" SimObject=\"Environment/VerticalAbioticEnvironment\" "
            "Name=\"Water\" InputFiles=\"column.txt\"/>";
    }
    const int result = test.Run(ModelXml("TOUTPUT=\"0,0:60:600,600\" STEPSIZE=\"0.2\" "
                                         "FILEOUTPUT=\"object.Fish:states\"",
                                         objects, fishtest::WinchConnections("Fish")));
    EXPECT_EQ(result, StepResult::kEnded) << test.Log();
    return test.Results();
}

double MeanDepth(const testsupport::ResultsTable& table, size_t row) {
    double sum = 0.0;
    for (int i = 0; i < kFish; ++i)
        sum += table.rows[row][table.ColumnIndex("Fish",
                                                 "FishStateArray_" + std::to_string(10 * i + 2))];
    return sum / kFish;
}

TEST(WaterColumnModel, FishLeaveWarmUpperLayersAndKeepTheirEnergyBudget) {
    const auto stratified = RunPopulation("column_stratified", ColumnFile(Stratified));
    const auto uniform = RunPopulation("column_uniform", ColumnFile(Uniform));
    ASSERT_EQ(stratified.times.size(), 11u);
    ASSERT_EQ(uniform.times.size(), 11u);
    const size_t last = stratified.times.size() - 1;

    // The fish start between 0.2 m and 3.8 m, where the water is 20 degC or warmer, and
    // settle where it is cool enough for them (6 m to 10 m deep).
    const double start = MeanDepth(stratified, 0);
    EXPECT_LT(start, 3.8);
    for (size_t row = 1; row <= last; ++row) {
        EXPECT_GT(MeanDepth(stratified, row), 6.0) << "row " << row;
        EXPECT_LT(MeanDepth(stratified, row), 10.0) << "row " << row;
    }
    // In water of a preferred temperature they have no reason to go down.
    EXPECT_LT(MeanDepth(uniform, last), MeanDepth(stratified, last) - 2.0);

    // The energy budget runs at 10 degC whatever the column says: gut, reserve and
    // structure of the (identical) fish follow the same course in both columns.
    for (size_t row : {size_t(5), last})
        for (int i = 0; i < kFish; i += 13)
            for (int k = 6; k <= 8; ++k) {
                const std::string state = "FishStateArray_" + std::to_string(10 * i + k);
                const double a = stratified.rows[row][stratified.ColumnIndex("Fish", state)];
                const double b = uniform.rows[row][uniform.ColumnIndex("Fish", state)];
                EXPECT_NEAR(a, b, 1e-12 * std::abs(b)) << state << " at row " << row;
            }
}

TEST(WaterColumnModel, ExampleFishGoBelowTheThermocline) {
    ModelTest test("column_example");
    const std::string xml = feedtest::ExampleModel("fish_in_water_column.xml");
    ASSERT_EQ(test.Run(xml), StepResult::kEnded) << test.Log();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 11u);
    EXPECT_EQ(table.times.front(), 43200.0);
    double sum = 0.0;
    for (int i = 0; i < 100; ++i)
        sum += table.rows.back()[table.ColumnIndex("Salmon",
                                                   "FishStateArray_" + std::to_string(10 * i + 2))];
    EXPECT_GT(sum / 100, 6.0) << "the fish stay in the warm water above 5 m";
}

} // namespace

// A cell that is not a finite number would reach every fish that swims through it: the
// model is refused at set-up, naming the file, the line and the column.
TEST(WaterColumnModel, NonFiniteCellsAreRefusedByFileLineAndColumn) {
    const char* const header = "Temperature\tLight\n3600\t0.5\n1\t2\n12\t100\n";
    for (const char* cell : {"nan", "-nan", "inf", "-inf", "1e400"}) {
        SCOPED_TRACE(cell);
        ModelTest test("water_column_non_finite");
        testsupport::WriteFile(test.File("column.txt"), header + std::string("11\t") + cell + "\n");
        std::string error = "no error";
        try {
            test.Build(ModelXml(
                "TOUTPUT=\"0,0:1:2,2\" STEPSIZE=\"0.2\"",
                "<Lib LibName=\"dezEvu.dll\" SimObject=\"Environment/VerticalAbioticEnvironment\" "
                "Name=\"Water\" InputFiles=\"column.txt\"/>"));
        } catch (const CExceptions& e) {
            error = e.what();
        }
        EXPECT_EQ(error, std::string("Simobject <Water>: Error parsing file: column.txt: line 5, "
                                     "column 2 (Light): \"") +
                             cell + "\" is not a finite number");
    }
}
