// The NetCDF velocity field in whole models: lookups through the probe, the sampling file,
// and files it refuses.
#include "NcFixtures.h"
#include "SeaModelTest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using seatest::EnvLib;
using seatest::Probe;
using testsupport::ModelTest;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ExpectVelocity(const std::vector<double>& actual, std::vector<double> expected) {
    ASSERT_EQ(actual.size(), 4u);
    EXPECT_EQ(actual[0], 0.0) << "lookup failed";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i + 1], expected[static_cast<size_t>(i)], 1e-4);
}

TEST(NetCDFFieldModel, GridLookupsAndSamplingFile) {
    ModelTest test("nc_grid");
    nctest::WriteTankGrid(test.File("tank.nc"), {0, 5, 10}, {-1, 0, 1}, {-1, 0, 1});
    const auto table = seatest::Run(
        test, EnvLib("NetCDFField", "Tank", "NetCDFFileName=\"tank.nc\" TestInputNE=\"0,0\"") +
                  Probe("In", "0.5,0.5,7") + Probe("Far", "5,5,20"));
    // Node at or below: (0, 0, 5) gives u = x + 10 y + 100 z; far away clamps to the last.
    ExpectVelocity(seatest::Values(table, "In", "NCFieldVelocity", 4), {500, -500, 250});
    ExpectVelocity(seatest::Values(table, "Far", "NCFieldVelocity", 4), {1011, -1011, 505.5});

    const auto lines = ReadLines(test.File("TestOutput.txt"));
    ASSERT_EQ(lines.size(), 2u + 9u + 1u + 9u);
    EXPECT_EQ(lines[0], "Bounds: -1,1,-1,1,0,10");
    EXPECT_EQ(lines[1], "");
    // The vertical line at (0, 0) from z 0 down in steps of 1.25 m.
    EXPECT_EQ(lines[2], "0,-0,0");
    EXPECT_EQ(lines[6], "500,-500,250");
    EXPECT_EQ(lines[11], "");
    // The circle of radius 0 at depth 0 is the node (0, 0, 0) nine times.
    EXPECT_EQ(lines[12], "0,-0,0");
}

TEST(NetCDFFieldModel, ProfileIgnoresXAndY) {
    ModelTest test("nc_profile");
    nctest::WriteProfile(test.File("profile.nc"), {0, 2, 4, 6});
    const auto table = seatest::Run(
        test, EnvLib("NetCDFField", "Tank", "NetCDFFileName=\"profile.nc\"") +
                  Probe("A", "100,-50,3") + Probe("B", "-7,9,3") + Probe("Top", "0,0,-5"));
    ExpectVelocity(seatest::Values(table, "A", "NCFieldVelocity", 4), {2, -2, 0});
    ExpectVelocity(seatest::Values(table, "B", "NCFieldVelocity", 4), {2, -2, 0});
    ExpectVelocity(seatest::Values(table, "Top", "NCFieldVelocity", 4), {1, -1, 0});
    const auto lines = ReadLines(test.File("TestOutput.txt"));
    ASSERT_EQ(lines.size(), 2u + 36u);
    EXPECT_EQ(lines[0], "Bounds: -999,999,-999,999,0,6");
    int entries = 0;
    for (size_t p = lines[2].find("; "); p != std::string::npos; p = lines[2].find("; ", p + 1))
        ++entries;
    EXPECT_EQ(entries, 36);
}

TEST(NetCDFFieldModel, UnusableFilesAreRefused) {
    ModelTest test("nc_refused");
    nctest::WriteSingleVariable(test.File("velocity.nc"), "velocity");
    nctest::WriteSingleVariable(test.File("other.nc"), "p");
    nctest::WriteTankGrid(test.File("descending.nc"), {0, 5, 10}, {1, 0, -1}, {-1, 0, 1});
    nctest::WriteTankGrid(test.File("thin.nc"), {0, 5, 10}, {0}, {-1, 0, 1});
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"velocity.nc", "no velocity grid or profile"},
        {"other.nc", "no velocity grid or profile"},
        {"descending.nc", "the coordinates of axis yc do not ascend"},
        {"thin.nc", "axis yc needs at least two nodes"},
        {"missing.nc", "NetCDF error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string error = seatest::BuildError(
            test, EnvLib("NetCDFField", "Tank", std::string("NetCDFFileName=\"") + c.file + "\""));
        EXPECT_NE(error.find("Simobject <Tank>: NetCDF file \"" + std::string(c.file) + "\": "),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
}

// A tank grid written by ncgen from CDL in each format and cut short: netCDF reads the
// missing values of a classic file as zeros without an error, and a netCDF-4 file fails in
// the read; either way the build ends naming the file and the variable.
TEST(NetCDFFieldModel, FilesCutShortAreRefused) {
    ModelTest test("nc_cut");
    testsupport::WriteFile(test.File("tank.cdl"), R"(netcdf tank {
dimensions: zc = 3 ; yc = 20 ; xc = 20 ;
variables: float zc(zc) ; float yc(yc) ; float xc(xc) ;
  float u(zc, yc, xc) ; float v(zc, yc, xc) ; float w(zc, yc, xc) ;
data: zc = 0, 5, 10 ;
  yc = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 ;
  xc = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 ;
}
)");
    struct Case {
        const char* format; // ncgen -k
        double kept;        // share of the file's bytes left
        const char* text;
    };
    const Case cases[] = {
        // u and v (1200 values each) come before w: the last 100 bytes lie within w.
        {"classic", -100, "the file is cut short: it ends within the values of variable \"w\""},
        {"64-bit offset", 0.5, "it ends within the values of variable \"v\""},
        {"cdf5", 0.5, "it ends within the values of variable \"v\""},
        {"nc4", 0.5, "NetCDF error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string whole = test.File("whole.nc"), cut = test.File("cut.nc");
        ASSERT_EQ(std::system(("ncgen -k '" + std::string(c.format) + "' -o " + whole + " " +
                               test.File("tank.cdl"))
                                  .c_str()),
                  0);
        const std::string bytes = testsupport::ReadFile(whole);
        const size_t kept = c.kept < 0 ? bytes.size() - static_cast<size_t>(-c.kept)
                                       : static_cast<size_t>(c.kept * bytes.size());
        testsupport::WriteFile(cut, bytes.substr(0, kept));
        // The whole file is read as before.
        EXPECT_EQ(
            seatest::BuildError(test, EnvLib("NetCDFField", "Tank", "NetCDFFileName=\"whole.nc\"")),
            "");
        const std::string error =
            seatest::BuildError(test, EnvLib("NetCDFField", "Tank", "NetCDFFileName=\"cut.nc\""));
        EXPECT_NE(error.find("Simobject <Tank>: NetCDF file \"cut.nc\": "), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
}

} // namespace
