// The water column driven through a test creator: table files and the hourly data set
// written by the tests, the time update, the queries with their differences and the
// artificial light, every loading error, and queries from several threads during updates.
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "fish/VerticalAbioticEnvironment.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using basetest::TestCreator;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// An environment built by a test creator from the given parameters, together with the integrator
// options it reads its start time from. The options must be published before the environment is
// constructed, as it looks them up at once. The members are declared so that the environment is
// destroyed first, while the creator and options it was given still exist. The creator holds the
// address of the options, so a Column must stay where it was built.
struct Column {
    explicit Column(std::map<std::string, std::string> parameters,
                    const std::string& outputTimes = "0,0:1:10,10")
        : creator("Env", std::move(parameters)) {
        options.outputTimes = outputTimes;
        creator.publishedResources["CIntegratorOptions"] = &options;
        env = std::make_unique<VerticalAbioticEnvironment>("Env", &creator);
    }
    // Asks for one sample with its fields set to the prefill first. A field that still holds the
    // prefill afterwards was not written by the query, which is how the tests tell "left alone"
    // from "set to zero".
    AbioticSample At(const std::string& type, double x, double y, double z,
                     double prefill = 0.0) const {
        AbioticSample s{prefill, {prefill, prefill, prefill, prefill}, prefill, prefill};
        const double p[3] = {x, y, z};
        env->getValueAndGradient(type, p, s);
        return s;
    }
    CIntegratorOptions options;
    TestCreator creator;
    std::unique_ptr<VerticalAbioticEnvironment> env;
};

// Builds a Column only to see it fail: gives the message of the CExceptions, or "no error" if
// construction succeeds. An exception of another type is not caught here and fails the test
// itself.
std::string ConstructionError(std::map<std::string, std::string> parameters,
                              const std::string& outputTimes = "0,0:1:10,10") {
    try {
        Column c(std::move(parameters), outputTimes);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

// A table of dt = 3600 s and dz = 0.5 m: 3 time columns of 8 layers (0 ... 3.5 m), each
// type's value a known function of the layer i and the column j.
double Value(int type, int i, int j) {
    // The type counts from 0 here but from 1 in the environment, so Value(3, ...) belongs to
    // Table(4). For example Value(3, 5, 2) = 33.0 + 2.5 - 0.1 = 35.4.
    switch (type) {
    case 0: // Temperature: warm at the top, warming with time
        return 20.0 - 1.5 * i + 0.25 * j;
    case 1: // Light: daylight in column 0 and 2, night in column 1
        return j == 1 ? 0.0 : 400.0 * std::exp(-0.4 * i);
    case 2: // light: dark at night as well, but no special name
        return j == 1 ? 0.0 : 7.0 + i;
    default: // Salinity
        return 33.0 + 0.1 * i * i - 0.05 * j;
    }
}

std::string TableText(const std::string& lineEnd = "\n") {
    std::ostringstream s;
    // With 17 significant digits a double comes back from text unchanged, which is what lets the
    // tests compare table cells with EXPECT_EQ.
    s.precision(17);
    s << "Temperature\tLight\tlight\tSalinity\tTemperature" << lineEnd << "3600\t0.5" << lineEnd
      << "3\t8" << lineEnd;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 8; ++i) {
            for (int t = 0; t < 4; ++t)
                s << Value(t, i, j) << '\t';
            s << "-99" << lineEnd;
        }
    return s.str();
}

std::map<std::string, std::string> TableParameters(const std::string& path) {
    return {{"InputFiles", path}};
}

TEST(ReadTextLine, LinesLoseTheirCarriageReturn) {
    // The third line holds a carriage return only and must come out as an empty line. The final
    // line feed ends that line and must not yield a fourth.
    std::istringstream in("a\tb\r\nc\n\r\n");
    std::string line;
    std::vector<std::string> lines;
    while (ReadTextLine(in, line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a\tb", "c", ""}));
}

class WaterColumnTable : public ::testing::Test {
protected:
    // Runs before each test, as several of them overwrite the file with other line ends or broken
    // text.
    void SetUp() override { testsupport::WriteFile(path, TableText()); }
    const std::string path = "water_column_table.txt";
};

TEST_F(WaterColumnTable, LayoutAndInitialProfilesComeFromTheFile) {
    Column c(TableParameters(path));
    const VerticalAbioticEnvironment& env = *c.env;
    EXPECT_EQ(env.DepthLayers(), 8);
    EXPECT_EQ(env.TimeColumns(), 3);
    EXPECT_EQ(env.DepthStep(), 0.5);
    EXPECT_EQ(env.TimeStep(), 3600.0);
    EXPECT_EQ(env.DepthAxis()[3], 1.5);
    // The repeated name keeps its first index.
    EXPECT_EQ(env.TypeIndex("Temperature"), 1);
    // Names are told apart by case: Light is type 2 and light is type 3.
    EXPECT_EQ(env.TypeIndex("light"), 3);
    EXPECT_EQ(env.TypeIndex("Salinity"), 4);
    // The file runs time column by time column, but the table in memory runs layer by layer, with
    // the cell at layer * columns + column. Layer 5 of column 2 is therefore cell 5 * 3 + 2 = 17.
    EXPECT_EQ(env.Table(4)[5 * 3 + 2], Value(3, 5, 2));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(env.Profile(1, i), Value(0, i, 0));
    EXPECT_TRUE(c.creator.Logged("Simobject <Env>: Environmental file: " + path +
                                 " opened for parsing...."));
    // The environment registers itself as a shared resource and not as a published one; the
    // pointer found there must be this very object.
    EXPECT_EQ(c.creator.publishedResources.count("VerticalAbioticEnvironment"), 0u);
    EXPECT_EQ(c.creator.sharedResources.at("VerticalAbioticEnvironment"), c.env.get());
}

TEST_F(WaterColumnTable, WindowsLineEndsKeepTheNames) {
    testsupport::WriteFile(path, TableText("\r\n"));
    Column c(TableParameters(path));
    EXPECT_EQ(c.env->TypeIndex("Salinity"), 4);
    // A depth of 1.0 m is layer 2, so the expected salinity is 33.0 + 0.1 * 4 = 33.4.
    EXPECT_EQ(c.At("Salinity", 0, 0, 1.0).value, Value(3, 2, 0));
}

TEST_F(WaterColumnTable, QueriesInterpolateBetweenLayersAndHoldBeyondTheColumn) {
    Column c(TableParameters(path));
    // These are 14.0 and 12.5 degrees. The mean at 2.25 m is then 13.25 with differences of +0.75
    // and -0.75, and at 2.125 m, a quarter of the way down, 0.75 * 14.0 + 0.25 * 12.5 = 13.625.
    const double t2 = Value(0, 4, 0), t3 = Value(0, 5, 0); // 2.0 m and 2.5 m
    // Between layers: the mean at 2.25 m, with the differences to both layers.
    const AbioticSample mid = c.At("Temperature", 3, -4, 2.25, 7.0);
    EXPECT_DOUBLE_EQ(mid.value, 0.5 * (t2 + t3));
    EXPECT_DOUBLE_EQ(mid.upperDifference, t2 - mid.value);
    EXPECT_DOUBLE_EQ(mid.lowerDifference, t3 - mid.value);
    // The profile varies with depth only, so the horizontal fields are left to the caller and
    // still hold the prefill of 7.
    for (double h : mid.horizontal)
        EXPECT_EQ(h, 7.0);
    const AbioticSample quarter = c.At("Temperature", 0, 0, 2.125);
    EXPECT_DOUBLE_EQ(quarter.value, 0.75 * t2 + 0.25 * t3);

    // On a layer, above the first and below the last: the value only, the differences
    // stay what the caller put there.
    struct Case {
        double z;
        int layer;
    };
    // Depths of -3 m and 80 m take the value of the first and the last layer; nothing is
    // extrapolated. The exact layer depth 2.0 m belongs here too, as there is no interval to
    // interpolate over.
    for (const Case& k : {Case{2.0, 4}, Case{-3.0, 0}, Case{0.0, 0}, Case{3.5, 7}, Case{80.0, 7}}) {
        SCOPED_TRACE(k.z);
        const AbioticSample s = c.At("Temperature", 0, 0, k.z, 7.0);
        EXPECT_EQ(s.value, Value(0, k.layer, 0));
        EXPECT_EQ(s.upperDifference, 7.0);
        EXPECT_EQ(s.lowerDifference, 7.0);
    }
}

TEST_F(WaterColumnTable, TimeUpdateFollowsTheLatestTimeOncePerSecond) {
    Column c(TableParameters(path));
    VerticalAbioticEnvironment& env = *c.env;
    const auto temperature = [&](int layer) { return env.Profile(1, layer); };
    // Half a second after the start time of 0 is too early for an update, so both the profile and
    // the time of the last update stay as they were.
    env.StateUpdate(0.5, nullptr, nullptr);
    EXPECT_EQ(temperature(2), Value(0, 2, 0)) << "less than a second after the start";
    EXPECT_EQ(env.LastUpdateTime(), 0.0);
    env.StateUpdate(1.0, nullptr, nullptr);
    // One second into a time step of 3600 s moves the profile by 1/3600 towards the next column:
    // layer 2 goes from 17.0 to 17.0 + 0.25 / 3600, about 17.00007.
    const double w = 1.0 / 3600.0;
    EXPECT_DOUBLE_EQ(temperature(2), (1 - w) * Value(0, 2, 0) + w * Value(0, 2, 1));
    // Only 0.4 s after the update at 1.0 s, so this call changes nothing. The last update time
    // stays at 1.0 and is not moved by skipped calls; otherwise a run of short steps would never
    // add up to a full second.
    env.StateUpdate(1.4, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(temperature(2), (1 - w) * Value(0, 2, 0) + w * Value(0, 2, 1));
    EXPECT_EQ(env.LastUpdateTime(), 1.0);
    // Exactly on a column, then past the end of the tables, then back in time.
    env.StateUpdate(3600.0, nullptr, nullptr);
    EXPECT_EQ(temperature(6), Value(0, 6, 1));
    // 5400 s is one and a half time steps, halfway between columns 1 and 2. At 3.0 m, layer 6, the
    // salinity is the mean of 36.55 and 36.5, which is 36.525.
    env.StateUpdate(5400.0, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(c.At("Salinity", 0, 0, 3.0).value, 0.5 * (Value(3, 6, 1) + Value(3, 6, 2)));
    // Past the end of the tables the last column holds, so a simulation may run longer than its
    // data.
    env.StateUpdate(1e6, nullptr, nullptr);
    EXPECT_EQ(temperature(7), Value(0, 7, 2));
    // The last update was at 1e6 s. A solver may call with an earlier time again, and the profile
    // then stays at the latest time reached.
    env.StateUpdate(3.0, nullptr, nullptr);
    EXPECT_EQ(temperature(7), Value(0, 7, 2)) << "an earlier time does not update";
}

// The start is the number before the first comma. A text without a comma and a start of -INF both
// give 0, and blanks inside the number are dropped, so " 2 5 " reads as 25. A word that is no
// number and an empty text are errors.
TEST_F(WaterColumnTable, StartTimeComesFromTheOutputTimes) {
    struct Case {
        const char* outputTimes;
        double start;
    };
    const Case cases[] = {
        {"100,100:1:200,200", 100.0}, {"7", 0.0}, {"-INF,0:1:10,10", 0.0}, {" 2 5 ,0:1:10", 25.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.outputTimes);
        Column c(TableParameters(path), k.outputTimes);
        EXPECT_EQ(c.env->LastUpdateTime(), k.start);
    }
    EXPECT_EQ(ConstructionError(TableParameters(path), "soon,0:1:10,10"),
              "Simobject <Env>: Malformed start time \"soon\" in integrator options: "
              "invalid stod argument");
    EXPECT_EQ(ConstructionError(TableParameters(path), ""),
              "Simobject <Env>: Malformed output string in integrator options");
    // Column always publishes its options, so this case needs a creator of its own that has none.
    TestCreator bare("Env", TableParameters(path));
    try {
        VerticalAbioticEnvironment env("Env", &bare);
        ADD_FAILURE() << "no error without integrator options";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <Env>: Could not get integrator options");
    }
}

TEST_F(WaterColumnTable, LightAtNightPointsUpAndOnlyTheExactNameIsLight) {
    Column c(TableParameters(path));
    c.env->StateUpdate(3600.0, nullptr, nullptr); // the night column
    // The depth of 1.2 m lies between the layers at 1.0 m and 1.5 m, where the light is zero and
    // would have no gradient. For the type Light the query then reports +1 upwards and -1
    // downwards, so that a direction to the surface remains in the dark.
    const AbioticSample night = c.At("Light", 0, 0, 1.2);
    EXPECT_EQ(night.value, 0.0);
    EXPECT_EQ(night.upperDifference, 1.0);
    EXPECT_EQ(night.lowerDifference, -1.0);
    // The same zero values under the name light give plain differences of zero, as the night rule
    // goes by the exact name.
    const AbioticSample other = c.At("light", 0, 0, 1.2);
    EXPECT_EQ(other.value, 0.0);
    EXPECT_EQ(other.upperDifference, 0.0);
    EXPECT_EQ(other.lowerDifference, 0.0);
    // On a layer the night rule does not apply.
    EXPECT_EQ(c.At("Light", 0, 0, 1.0).upperDifference, 0.0);
}

TEST_F(WaterColumnTable, ArtificialLightFallsOffFromItsSources) {
    auto parameters = TableParameters(path);
    parameters["NumArtificialLightSources"] = "1";
    parameters["PosArtificialLightSource0"] = "0,0,0";
    Column c(parameters);
    // The intensity in use when BaseLightIntensity is not given; the attenuation of 0.45 below is
    // likewise the value in use without a parameter.
    const double I0 = 1266.0;
    const auto lightAt = [&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        return c.env->GetArtificialLight(p);
    };
    // Closer than 0.0478 m to a source the full intensity holds. Beyond that, with d the distance
    // less 0.0478, the expected light is I0 * exp(-0.45 d) / (4 pi (d + 1)^2). For d = 1 the
    // divisor is 16 pi and the light about 16.06; for d = 3 it is about 1.63.
    EXPECT_EQ(lightAt(0.04, 0, 0), I0);
    EXPECT_DOUBLE_EQ(lightAt(0, 1.0478, 0), I0 * std::exp(-0.45) / (16 * M_PI));
    EXPECT_DOUBLE_EQ(lightAt(0, 0, 3.0478), I0 * std::exp(-0.45 * 3) / (4 * M_PI * 4.0 * 4.0));

    // "Light" between layers gains the lamp at the point and at both layers.
    c.env->StateUpdate(3600.0, nullptr, nullptr); // night: the lamp alone
    // The table is zero in this column, so the sample shows the lamp alone. Its light makes the
    // value positive, and the differences are then the real ones to the layers at 1.0 m and 1.5 m,
    // not the +1 and -1 of a dark night.
    const AbioticSample s = c.At("Light", 1, 0, 1.2);
    EXPECT_DOUBLE_EQ(s.value, lightAt(1, 0, 1.2));
    EXPECT_DOUBLE_EQ(s.upperDifference, lightAt(1, 0, 1.0) - s.value);
    EXPECT_DOUBLE_EQ(s.lowerDifference, lightAt(1, 0, 1.5) - s.value);
    // On a layer, and for other types, no lamp.
    EXPECT_EQ(c.At("Light", 1, 0, 1.0).value, 0.0);
    EXPECT_EQ(c.At("light", 1, 0, 1.2).value, 0.0);

    // Without attenuation every source shines I0 at any distance, and sources add up.
    parameters["NumArtificialLightSources"] = "2";
    parameters["PosArtificialLightSource1"] = "10,0,2";
    parameters["LightAttenuationFactor"] = "0";
    parameters["BaseLightIntensity"] = "50";
    Column two(parameters);
    const double p[3] = {-30, 4, 9};
    // Two sources of 50 each, both far more than 0.0478 m away. With an attenuation factor of 0
    // the spreading with distance drops out as well, so the sum is exactly 100.
    EXPECT_EQ(two.env->GetArtificialLight(p), 100.0);
    ASSERT_EQ(two.env->LightSources().size(), 2u);
    EXPECT_EQ(two.env->LightSources()[1][0], 10.0);

    // The number of sources is still 2, so the position of source 1 is asked for and its absence
    // stops the construction.
    parameters.erase("PosArtificialLightSource1");
    EXPECT_EQ(ConstructionError(parameters), "Simobject <Env>, Parameter "
                                             "<PosArtificialLightSource1>: requested but not "
                                             "found");
}

TEST_F(WaterColumnTable, UnknownTypesReadZeroAndBadPointsAreErrors) {
    Column c(TableParameters(path));
    // An unknown type is logged and read as zero, not thrown. The value and both vertical
    // differences are overwritten, while the horizontal fields keep the prefill of 5.
    const AbioticSample s = c.At("Oxygen", 0, 0, 1.2, 5.0);
    EXPECT_EQ(s.value, 0.0);
    EXPECT_EQ(s.upperDifference, 0.0);
    EXPECT_EQ(s.lowerDifference, 0.0);
    EXPECT_EQ(s.horizontal[0], 5.0);
    EXPECT_TRUE(c.creator.Logged("Simobject <Env>: Non-existing data type: \"Oxygen\". Returning "
                                 "value and gradient of 0"));
    try {
        // Comparisons with a NaN are false, so such a depth cannot be placed above, below or
        // between layers; the query throws instead of returning a number.
        c.At("Temperature", 0, 0, std::nan(""));
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <Env>: Error in getValueAndGradient: the depth of the "
                               "point is not a number");
    }
}

TEST_F(WaterColumnTable, BrokenTableFilesAreParseErrors) {
    const std::string header = "A\tB\n3600\t0.5\n2\t2\n";
    struct Case {
        const char* name;
        std::string text;
        const char* what;
    };
    const Case cases[] = {
        {"empty", "", "line 1: the file is empty"},
        {"no tab in line 2", "A\tB\n3600 0.5\n2\t2\n", "line 2: two fields separated by a tab"},
        {"zero depth step", "A\tB\n3600\t0\n2\t2\n1\t1\n",
         "line 2: the time step and the depth "
         "step must be positive"},
        {"no layers", "A\tB\n3600\t0.5\n2\t0\n", "line 3: the numbers of time columns"},
        {"short row", header + "1\t2\n3\n", "line 5: 1 fields, 2 expected"},
        {"rows short", header + "1\t2\n3\t4\n5\t6\n", "3 rows, 4 expected"},
        {"rows beyond", header + "1\t2\n3\t4\n5\t6\n7\t8\n9\t10\n",
         "line 8: more rows than "
         "the 4"},
        {"huge header", "A\n1\t1\n2000000000\t2000000000\n1\n",
         "1 rows, 4000000000000000000 "
         "expected"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testsupport::WriteFile(path, k.text);
        const std::string error = ConstructionError(TableParameters(path));
        // The prefix names the file for each of the cases, and the text after it differs by the
        // defect.
        EXPECT_THAT(error, StartsWith("Simobject <Env>: Error parsing file: " + path + ": "));
        EXPECT_THAT(error, HasSubstr(k.what));
    }
}

TEST_F(WaterColumnTable, MissingFilesAreNamed) {
    // As resolved: a run from the wrong folder shows where it looked.
    EXPECT_EQ(ConstructionError(TableParameters("nowhere.txt")),
              "Simobject <Env>: Indicated environmental file not found: " +
                  ShownPath("nowhere.txt"));
    // Looked up in the data folders: by keyword, or the default with a message.
    for (const auto& [files, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Tesselin_x.txt", "data/Tesselin_et_al_2006/Tesselin_x.txt"},
             {"my_dummy_env.txt", "data/generated_dummy_environments/my_dummy_env.txt"},
             {"other.txt", "data/Quorvald_et_al_2007/Quorvald_2007_environment_2004_02_28_new.txt"},
         }) {
        // The first two names keep their file name and are placed in the folder their keyword
        // stands for. The third matches none, so the default file takes its place. None of the
        // files exist here, which makes the error message show the path that was chosen.
        SCOPED_TRACE(files);
        EXPECT_EQ(ConstructionError(
                      {{"InputFiles", files}, {"InputFileName", "0"}, {"InputFilePath", "data/"}}),
                  "Simobject <Env>: Env could not open environmental file: " + ShownPath(expected) +
                      " for parsing");
    }
}

// The hourly data set of a test folder: the light file and the daily temperature files.
class WaterColumnHourly : public ::testing::Test {
protected:
    // Builds the input tree from scratch for each test. The light file has 901 lines, elevations
    // of 0 to 90 degrees in steps of 0.1, with Windows line ends. The second day has two files:
    // the plain one with offset 1 and the replacement with offset 100, so a temperature shows
    // which of them was read.
    void SetUp() override {
        std::filesystem::create_directories(dir.File("dynamic_model_input"));
        std::filesystem::create_directories(Folder());
        std::ostringstream par;
        par.precision(17);
        for (int i = 0; i < 901; ++i)
            par << i / 10.0 << '\t' << Par(i) << "\r\n";
        testsupport::WriteFile(dir.File("dynamic_model_input/PAR_light_intensities.txt"),
                               par.str());
        WriteDay("2012_03_25", 0.0);
        WriteDay("2012_03_26", 1.0);
        WriteDay("2012_03_26", 100.0, "_TemperatureDataReplacement.txt");
    }
    // The sine bends the curve, so that a look-up on a wrong line changes the result. Par(0) is 0,
    // which is what the night hours read.
    static double Par(int i) { return 2.0 * i + 30.0 * std::sin(0.01 * i); }
    // Hour h of a measured depth d on a file of offset o.
    static double Temperature(double d, int h, double o) { return 4.0 + 0.3 * d + 0.1 * h + o; }
    // Measured: 0.5 m to 9 m every 0.5 m, then 10 m and 15 m.
    static std::vector<double> Measured() {
        // Twenty depths for a column of thirty layers of 0.5 m: 9.5 m and the nine layers from
        // 10.5 m to 14.5 m are not measured and have to be filled in by the environment.
        std::vector<double> d;
        for (int i = 1; i <= 18; ++i)
            d.push_back(0.5 * i);
        d.push_back(10.0);
        d.push_back(15.0);
        return d;
    }
    void WriteDay(const std::string& date, double offset,
                  const std::string& suffix = "_TemperatureData.txt",
                  const std::vector<double>& depths = Measured(), int rowsLess = 0,
                  int hours = 24) {
        std::ostringstream s;
        s.precision(17);
        for (int k = 1; k <= 9; ++k)
            s << "comment line " << k << "\n";
        s << "Depth[m]"; // the label holds no blank: a blank is a delimiter as well
        for (double d : depths)
            s << ", " << d;
        s << "\nunits\nmore units\n";
        for (size_t r = 0; r + rowsLess < depths.size(); ++r) {
            for (int h = 0; h < hours; ++h)
                s << (h ? "\t" : "") << Temperature(depths[r], h, offset);
            s << "\n";
        }
        testsupport::WriteFile(Folder() + date + suffix, s.str());
    }
    std::string Folder() const { return dir.File("Nautrel/Brinmarsh/hourly_temp_and_light/"); }
    // The two default dates use different separators, a hyphen and a point, and both forms must be
    // accepted.
    std::map<std::string, std::string> Parameters(const char* start = "2012-03-25",
                                                  const char* end = "2012.03.26") const {
        return {{"InputFilePath", dir.Path() + "/"},
                {"InputFiles", "Nautrel/Brinmarsh"},
                {"StartDate", start},
                {"EndDate", end}};
    }
    testsupport::ScratchDir dir{"water_column_hourly"};
};

TEST_F(WaterColumnHourly, DailyFilesFillTheTemperatureTable) {
    Column c(Parameters());
    const VerticalAbioticEnvironment& env = *c.env;
    ASSERT_EQ(env.TimeColumns(), 48);
    ASSERT_EQ(env.DepthLayers(), 30);
    EXPECT_EQ(env.DepthAxis().front(), 0.5);
    EXPECT_EQ(env.DepthAxis().back(), 15.0);
    EXPECT_EQ(env.TypeIndex("Temperature"), 1);
    EXPECT_EQ(env.TypeIndex("Light"), 2);
    const std::vector<double>& T = env.Table(1);
    // Layers start at 0.5 m, so the row is (depth - 0.5) / 0.5, which is exact for multiples of a
    // half. At 3.0 m, hour 13 of the second day is cell 5 * 48 + 37 = 277.
    const auto at = [&](double depth, int column) {
        return T[size_t((depth - 0.5) / 0.5) * 48 + size_t(column)];
    };
    for (int h : {0, 13, 23}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(at(3.0, h), Temperature(3.0, h, 0.0));
        // The second day comes from its replacement file.
        EXPECT_EQ(at(3.0, 24 + h), Temperature(3.0, h, 100.0));
        // The missing layers are completed from measured ones: 9.5 m is the mean of its two
        // neighbours, and the layers between 10 m and 15 m are weighted by distance. At hour 0 of
        // the first day 10 m has 7.0 and 15 m has 8.5 degrees, so 12 m gets 0.6 * 7.0 + 0.4 * 8.5
        // = 7.6.
        for (int day : {0, 1}) {
            const int j = 24 * day + h;
            const double t10 = at(10.0, j), t15 = at(15.0, j);
            EXPECT_EQ(at(9.5, j), 0.5 * (at(9.0, j) + t10));
            for (double d = 10.5; d < 14.75; d += 0.5)
                EXPECT_DOUBLE_EQ(at(d, j), (15.0 - d) / 5.0 * t10 + (d - 10.0) / 5.0 * t15) << d;
        }
    }
    // The profile starts from the first hour of the first day, completed likewise.
    EXPECT_EQ(env.Profile(1, 0), Temperature(0.5, 0, 0.0));
    // Layer 22 is 11.5 m deep, hence the weights 3.5 / 5 = 0.7 and 1.5 / 5 = 0.3, giving 7.45
    // degrees.
    EXPECT_DOUBLE_EQ(env.Profile(1, 22),
                     0.7 * Temperature(10.0, 0, 0) + 0.3 * Temperature(15, 0, 0));
    EXPECT_TRUE(c.creator.Logged("Simobject <Env>: Enviromental file: " + Folder() +
                                 "2012_03_26_TemperatureDataReplacement.txt parsed successfully"));
    // Where a replacement file exists, the plain file of that day is not even opened.
    EXPECT_FALSE(c.creator.Logged("Simobject <Env>: Environmental file: " + Folder() +
                                  "2012_03_26_TemperatureData.txt opened for parsing...."));
}

TEST_F(WaterColumnHourly, LightTableFollowsTheSunAndTheDepth) {
    Column c(Parameters());
    const VerticalAbioticEnvironment& env = *c.env;
    const std::vector<double>& L = env.Table(2);
    // Day 2 (day of the year 86) at 14:00, and the light at night, on three layers.
    for (int hour : {14, 2})
        for (int layer : {0, 7, 29}) {
            SCOPED_TRACE(std::to_string(hour) + " h, layer " + std::to_string(layer));
            // Repeats the expected calculation independently of the environment. For day 86 delta
            // is about 2.02 degrees. At 14:00 the cosine is -0.866, so the elevation e is about
            // 2.02 + 23.38 = 25.40 degrees; at 2:00 it is about -21.4.
            const double delta = 23.45 * std::sin(2 * M_PI / 365 * (85 + 1 - 81));
            const double e = delta - (90.0 - 63.0) * std::cos(M_PI * hour / 12.0);
            // The light file has a line for each tenth of a degree, so ten times the elevation is
            // the position in it, about 253.99 at 14:00. An elevation below the horizon counts as
            // 0 and reads the first line.
            const double v = 10 * std::max(e, 0.0);
            const int lo = int(std::floor(v)), hi = int(std::ceil(v));
            // If the position is a whole number, both weights of the interpolation would be 0 and
            // the light would vanish, so that line is taken directly. This happens at night, where
            // the position is exactly 0.
            const double E = lo == hi ? Par(lo) : Par(lo) * (hi - v) + Par(hi) * (v - lo);
            // Intensities below 3 are raised by 3, so the surface light at night is 0 + 3 = 3 and
            // never zero.
            const double S = E >= 3.0 ? E : E + 3.0;
            // The surface light decays by a factor exp(-0.1) per metre. At night the first layer,
            // at 0.5 m, has 3 * exp(-0.05), about 2.85.
            const double expected = std::exp(-0.1 * (0.5 + 0.5 * layer)) * S;
            const double got = L[size_t(layer) * 48 + size_t(24 + hour)];
            EXPECT_NEAR(got, expected, 1e-12 * expected);
        }
    EXPECT_EQ(env.Profile(2, 4), L[4 * 48]);
    EXPECT_TRUE(
        c.creator.Logged("Simobject <Env>: File with light data for dynamic model: " + dir.Path() +
                         "/dynamic_model_input/PAR_light_intensities.txt opened for "
                         "parsing...."));
}

TEST_F(WaterColumnHourly, OneDayWindowAndTheDefaultDataSet) {
    // Start and end on the same day make a window of that one day, 24 columns. Its first cell
    // carries the offset of 100, since the replacement is used for the first day of a window as
    // well.
    Column one(Parameters("2012-03-26", "2012-03-26"));
    EXPECT_EQ(one.env->TimeColumns(), 24);
    EXPECT_EQ(one.env->Table(1)[0], Temperature(0.5, 0, 100.0));
    auto parameters = Parameters();
    // A group name that is not known is no error: the default data set is loaded, with a message.
    parameters["InputFiles"] = "Elsewhere";
    Column fallback(parameters);
    EXPECT_TRUE(fallback.creator.Logged("Simobject <Env>: Indicated group of environmental files "
                                        "not found. Using default values..."));
}

TEST_F(WaterColumnHourly, DatesOutsideTheWindowOrReversedAreErrors) {
    struct Case {
        const char* start;
        const char* end;
        const char* error;
    };
    // A start before the window and an end after it share this one message.
    const char* early = "Simobject <Env>: Error: start date set too early for NAUTREL ZEL case. "
                        "Please keep dates between 2012.03.25 and 2012.10.03";
    // The window runs from 2012-03-25 to 2012-10-03. Dates must have exactly ten characters, so a
    // month without its leading zero is refused, and so is an empty text. A parameter that is
    // absent altogether gives a different error, tested at the end.
    const Case cases[] = {
        {"2012-03-24", "2012-03-26", early},
        {"2012-03-25", "2012-10-04", early},
        {"2012-03-26", "2012-03-25",
         "Simobject <Env>: Error: end date set before start date for NAUTREL ZEL case. Please "
         "keep dates chronological"},
        {"2012-3-25", "2012-03-26",
         "Simobject <Env>, Parameter <StartDate>: a date of ten characters, YYYY-MM-DD, is "
         "expected, got \"2012-3-25\""},
        {"2012-03-25", "",
         "Simobject <Env>, Parameter <EndDate>: a date of ten characters, "
         "YYYY-MM-DD, is expected, got \"\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        EXPECT_EQ(ConstructionError(Parameters(k.start, k.end)), k.error);
    }
    auto parameters = Parameters();
    parameters.erase("StartDate");
    EXPECT_EQ(ConstructionError(parameters),
              "Simobject <Env>, Parameter <StartDate>: requested but not found");
}

TEST_F(WaterColumnHourly, BrokenDailyAndLightFilesAreParseErrors) {
    const std::string day = Folder() + "2012_03_25_TemperatureData.txt";
    struct Case {
        const char* name;
        std::vector<double> depths;
        int rowsLess;
        int hours;
        const char* what;
    };
    // Three kinds of depth lists the column cannot take: one reaching below 15 m, one that does
    // not increase, and, among the cases, one starting at 9.5 m. The last fails because the column
    // begins at the first header depth, yet completing 9.5 m needs the layer at 9 m above it.
    std::vector<double> deep = Measured();
    deep.back() = 16.0;
    std::vector<double> unordered = Measured();
    std::swap(unordered[0], unordered[1]);
    const Case cases[] = {
        {"depth below the column", deep, 0, 24,
         "line 10: the depth 16 m lies outside the column of 0.5 m to 15 m"},
        {"depth above the first", unordered, 0, 24, "line 10: the depth 0.5 m lies above"},
        {"missing row", Measured(), 1, 24, "19 data rows for the 20 depths"},
        {"short row", Measured(), 0, 23, "line 13: 23 fields, 24 hourly values expected"},
        {"no completed layers",
         {9.5, 12.0},
         0,
         24,
         "the first header depth 9.5 m puts the layer of 9 m outside the column"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the first day is overwritten; the other files stay whole, so the error has to name
        // this one.
        WriteDay("2012_03_25", 0.0, "_TemperatureData.txt", k.depths, k.rowsLess, k.hours);
        const std::string error = ConstructionError(Parameters());
        EXPECT_THAT(error, StartsWith("Simobject <Env>: Error parsing file: " + day + ": "));
        EXPECT_THAT(error, HasSubstr(k.what));
    }
    std::string extra = testsupport::ReadFile(Folder() + "2012_03_26_TemperatureData.txt");
    testsupport::WriteFile(day, extra + extra.substr(extra.rfind('\n', extra.size() - 2) + 1));
    EXPECT_THAT(ConstructionError(Parameters()),
                HasSubstr(day + ": line 33: more data rows than the 20 depths of the header"));
    // A value that is no finite number, hour 5 of the row of 1 m (line 14, field 6).
    WriteDay("2012_03_25", 0.0);
    std::string broken = testsupport::ReadFile(day);
    size_t at = 0;
    for (int line = 1; line < 14; ++line)
        at = broken.find('\n', at) + 1;
    for (int field = 1; field < 6; ++field)
        at = broken.find('\t', at) + 1;
    broken.replace(at, broken.find('\t', at) - at, "inf");
    testsupport::WriteFile(day, broken);
    EXPECT_EQ(ConstructionError(Parameters()),
              "Simobject <Env>: Error parsing file: " + day +
                  ": line 14, column 6 (hour 5 at 1 m): \"inf\" is not a finite number");
    std::remove(day.c_str());
    EXPECT_EQ(ConstructionError(Parameters()),
              "Simobject <Env>: Env could not open environmental file: " + day + " for parsing");

    // The first day's file is still missing from here on, yet the errors expected below are those
    // of the light file: it must be read before the daily files.
    const std::string par = dir.File("dynamic_model_input/PAR_light_intensities.txt");
    const std::string text = testsupport::ReadFile(par);
    testsupport::WriteFile(par, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
    EXPECT_EQ(ConstructionError(Parameters()),
              "Simobject <Env>: Error parsing file: " + par +
                  ": line 901: missing, 901 lines of elevation and intensity expected");
    // This file is also far too short, but a bad cell is reported when its line is read, before
    // the number of lines is judged.
    testsupport::WriteFile(par, "0\t1\n0.1\tnan\n");
    EXPECT_THAT(ConstructionError(Parameters()),
                HasSubstr(par + ": line 2, column 2 (intensity): \"nan\" is not a finite number"));
    testsupport::WriteFile(par, "0\t1\n0.1\n");
    EXPECT_THAT(ConstructionError(Parameters()),
                HasSubstr(par + ": line 2: an elevation and an intensity separated by a tab"));
    std::remove(par.c_str());
    EXPECT_EQ(ConstructionError(Parameters()),
              "Simobject <Env>: Env could not open file light data for dynamic model : " + par +
                  " for parsing.");
}

// A count of threads that meet before each round of queries and after it.
class Rendezvous {
public:
    // The number must equal the threads that call Meet in each round; with fewer callers those
    // waiting would never wake.
    explicit Rendezvous(int n_) : n(n_) {}
    // Blocks until n threads have arrived, then releases them together. It can be used again at
    // once: the last to arrive resets the count and advances the round under the lock before it
    // wakes the others.
    void Meet() {
        std::unique_lock<std::mutex> lock(mutex);
        const long round = rounds;
        if (++waiting == n) {
            waiting = 0;
            ++rounds;
            wake.notify_all();
        } else {
            // Waits for the round to change and not for the count, because a released thread may
            // already have entered the next meeting and raised the count before this one wakes.
            // The condition also covers wake-ups without a notification.
            wake.wait(lock, [&] { return rounds != round; });
        }
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    int n, waiting = 0;
    long rounds = 0;
};

// The engine runs the column's time update beside the fish queries of the same evaluation:
// each query sees one whole profile, the one before or the one after the update.
TEST(WaterColumnThreads, QueriesDuringUpdatesSeeWholeProfiles) {
    testsupport::ScratchDir dir("water_column_threads");
    // Every layer of column j holds j: a half-written profile would differ between layers.
    std::ostringstream s;
    // Columns are 1 s apart, so at time t the whole profile holds t. The 400 columns outlast the
    // 300 rounds, so the updates do not run into the end of the table, where the profile would
    // stop changing.
    const int columns = 400, layers = 40;
    s << "Temperature\n1\t0.25\n" << columns << '\t' << layers << '\n';
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < layers; ++i)
            s << j << '\n';
    testsupport::WriteFile(dir.File("uniform.txt"), s.str());
    Column c({{"InputFiles", dir.File("uniform.txt")}});
    const int readers = 3, rounds = 300;
    Rendezvous meet(readers + 1);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            for (int round = 1; round <= rounds; ++round) {
                meet.Meet();
                for (int q = 0; q < 200; ++q) {
                    // Depths run from 0.1 m to 4.12 m, shifted a little between the readers, and
                    // stay inside the column of 9.75 m. Where a depth falls on a layer, the
                    // differences keep their prefill of 0 and pass the check.
                    const AbioticSample a = c.At("Temperature", 0, 0, 0.1 + 0.02 * (q + r));
                    // A half-written profile would show differences of 1.
                    const bool whole =
                        std::abs(a.upperDifference) < 1e-9 && std::abs(a.lowerDifference) < 1e-9;
                    // During round 5 the update from 4 to 5 may or may not have happened, so a
                    // value of 4 or 5 is right and anything else is counted as bad.
                    if (!whole || !(std::abs(a.value - round) < 1e-9 ||
                                    std::abs(a.value - (round - 1)) < 1e-9))
                        ++bad;
                }
                meet.Meet();
            }
        });
    for (int round = 1; round <= rounds; ++round) {
        // The first meeting releases the update and the queries together, and the second holds
        // back the next update until the queries of this round are done. Without the second, a
        // reader could lag behind and see a value more than one round away from its own.
        meet.Meet();
        // Time advances by a full second per round, the least the environment needs to update.
        c.env->StateUpdate(round, nullptr, nullptr);
        meet.Meet();
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(c.env->Profile(1, 5), rounds);
}

} // namespace
