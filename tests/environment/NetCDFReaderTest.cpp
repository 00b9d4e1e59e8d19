// The NetCDF grid reader on files written by the fixtures, the synthetic land heights and
// the sea-bed colours.
#include "CPrintDuringExec.h"
#include "GridInfo.h"
#include "NcFixtures.h"
#include "NetCDFvarnel.h"
#include "Random15.h"
#include "SeabedColour.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using nctest::GridFile;

namespace {

// The expected texts in the cases are written without this prefix; Lines puts it in front of each
// message, and the query test adds it by hand.
const char kPrefix[] = "Error in NetCDF parser: ";

// The message of the reader's exception, or "" when Open succeeded.
std::string OpenError(NetCDFvarnel::GridReader& reader, const std::string& path) {
    // The reader throws its exception as a pointer, so this handler matches the pointer type.
    // Anything thrown by value, such as an exception of the netCDF library, passes through to the
    // calling test.
    try {
        reader.Open(path);
    } catch (NetCDFvarnel::Exception* e) {
        // Whoever catches the pointer must delete it. The returned string is built before owned
        // goes out of scope, so the message is still readable at that point.
        std::unique_ptr<NetCDFvarnel::Exception> owned(e);
        return e->GetMessage();
    }
    return "";
}

// Builds the text of an exception that reports several faults: one prefixed line per message,
// parted by a newline with none at the end. Lines({"a", "b"}) gives "Error in NetCDF parser: a", a
// newline, then "Error in NetCDF parser: b".
std::string Lines(std::initializer_list<std::string> messages) {
    std::string text;
    for (const std::string& m : messages)
        text += (text.empty() ? "" : "\n") + std::string(kPrefix) + m;
    return text;
}

TEST(GridReader, EachFaultGivesItsMessage) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; each works on
        // nothing but the GridFile it is handed.
        void (*change)(GridFile&);
        std::string expected;
    };
    const Case cases[] = {
        {"no W", [](GridFile& f) { f.withW = false; }, Lines({"variable <W> not found in file."})},
        {"extra dimension", [](GridFile& f) { f.uExtraDepthDim = true; },
         Lines({"[U] is illegally defined in dimension: depth"})},
        {"no time dimension on U", [](GridFile& f) { f.uWithoutTime = true; },
         Lines({"[U] is missing dimension: time"})},
        {"fill value of two", [](GridFile& f) { f.fillCount = 2; },
         Lines({"Attribute: _FillValue is of incorrect size"})},
        {"transposed depth", [](GridFile& f) { f.depthTransposed = true; },
         Lines({"[depth] has dimensions in the wrong order"})},
        {"empty time", [](GridFile& f) { f.nt = 0; }, Lines({"Dimension: time is empty"})},
        {"negative resolution",
         [](GridFile& f) {
             // The count must be one for the value to matter: the HorizontalResolution test
             // expects 32 for a count of none or two, whatever the value. A negative value is an
             // error, while zero falls back to 32.
             f.resolutionCount = 1;
             f.resolution = -3;
         },
         Lines({"Attribute: horizontal_resolution must be a positive number"})},
        {"several faults in order",
         [](GridFile& f) {
             // Two changes give ten messages, so Open has to collect the faults instead of
             // stopping at the first. Each of the four variables on the layer dimension adds a
             // pair, the unexpected zlevels and then the missing zc, and the comparison fixes the
             // order W, U, V, LayerDepths.
             f.withZc = false;
             f.sampleSize = 5;
         },
         Lines({"Dimension: zc is missing from the file.",
                "secondary time dimension is of incorrect size",
                "[W] is illegally defined in dimension: zlevels", "[W] is missing dimension: zc",
                "[U] is illegally defined in dimension: zlevels", "[U] is missing dimension: zc",
                "[V] is illegally defined in dimension: zlevels", "[V] is missing dimension: zc",
                "[LayerDepths] is illegally defined in dimension: zlevels",
                "[LayerDepths] is missing dimension: zc"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec per case keeps one fault from leaking into the next. The reader is declared
        // after the write and destroyed at the end of the pass, before the next case writes the
        // same file again.
        GridFile spec;
        c.change(spec);
        nctest::Write("fault.nc", spec);
        NetCDFvarnel::GridReader reader;
        EXPECT_EQ(OpenError(reader, "fault.nc"), c.expected);
        // A failed open leaves the reader closed.
        EXPECT_THROW(
            {
                try {
                    // The query has to throw here. The handler frees the reader's exception and
                    // throws an int in its place, because EXPECT_THROW on the pointer type would
                    // swallow the pointer without deleting it.
                    reader.GetGridInfo();
                } catch (NetCDFvarnel::Exception* e) {
                    delete e;
                    throw 1;
                }
            },
            int);
    }
}

TEST(GridReader, MissingFileAndQueriesWithoutFile) {
    NetCDFvarnel::GridReader reader;
    // Named as resolved, in the working folder.
    const std::string none = ShownPath("none.nc");
    // A file that cannot be opened gives two lines, the failed open first and the check of the
    // path second, both with the resolved path.
    EXPECT_EQ(OpenError(reader, "none.nc"),
              Lines({"Error in opening netcdf-file: " + none,
                     "File at path: [" + none + "] is not valid, or does not exist"}));
    struct Query {
        void (*call)(NetCDFvarnel::GridReader&);
        const char* text;
    };
    // The null buffers are deliberate: the test for a loaded file has to come before any use of
    // the arguments. The reader is the one whose Open has just failed, so these queries also cover
    // the state after a failure.
    const Query queries[] = {
        {[](NetCDFvarnel::GridReader& r) { r.GetGridInfo(); },
         "cannot retrieve grid info: no NetCDF file loaded"},
        {[](NetCDFvarnel::GridReader& r) { r.SetCurrentTime(0); },
         "cannot set current time: no NetCDF file loaded"},
        {[](NetCDFvarnel::GridReader& r) { r.GetStaticData(nullptr, nullptr); },
         "cannot retrieve static data: no NetCDF file loaded"},
        {[](NetCDFvarnel::GridReader& r) { r.GetDynamicData(nullptr, nullptr, nullptr); },
         "cannot retrieve dynamic data: no NetCDF file loaded"},
    };
    for (const Query& q : queries) {
        try {
            q.call(reader);
            // Reached when the query returned without throwing; without this line such a case
            // would pass unnoticed.
            ADD_FAILURE() << q.text;
        } catch (NetCDFvarnel::Exception* e) {
            std::unique_ptr<NetCDFvarnel::Exception> owned(e);
            EXPECT_EQ(e->GetMessage(), std::string(kPrefix) + q.text);
        }
    }
}

// A file without the fill value does not end in the reader's own message. The netCDF exception
// leaves Open by value, so a caller that catches just the reader's pointer type will not see it.
TEST(GridReader, MissingFillValueLeavesWithNetCDFsException) {
    GridFile spec;
    spec.withFill = false;
    nctest::Write("nofill.nc", spec);
    NetCDFvarnel::GridReader reader;
    EXPECT_THROW(reader.Open("nofill.nc"), netCDF::exceptions::NcNotAtt);
}

TEST(GridReader, ValuesLandAtTheirIndices) {
    GridFile spec;
    // The sizes of neighbouring axes differ, so swapped indices or a wrong stride would show up as
    // wrong values.
    spec.nx = 3;
    spec.ny = 4;
    spec.nz = 2;
    spec.nt = 3;
    // With three cells per row, dry cell 5 is row 1, column 2, and velocity cell 7 is row 2,
    // column 1 of the first layer.
    spec.dryCells = {5};
    spec.fillVelocityCells = {7};
    // Scale and offset are given to U alone, so V and W must come back as written, while U comes
    // back as raw * 2 + 0.5.
    spec.uScale = 2.0;
    spec.uOffset = 0.5;
    nctest::Write("grid.nc", spec);
    NetCDFvarnel::GridReader reader;
    ASSERT_EQ(OpenError(reader, "grid.nc"), "");
    const GridInfo info = reader.GetGridInfo();
    EXPECT_EQ(info.nx, 3);
    EXPECT_EQ(info.ny, 4);
    EXPECT_EQ(info.nz, 2);
    EXPECT_EQ(info.nt, 3);
    EXPECT_EQ(info.dx, 32.0);
    EXPECT_EQ(info.dy, 32.0);

    std::vector<double> tops(2), depths(12);
    reader.GetStaticData(tops.data(), depths.data());
    // The dry cell is reported as -1, the same mark for land that the FillMissingDepths tests
    // below feed in.
    EXPECT_EQ(tops, (std::vector<double>{0.0, 2.0}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(depths[i], i == 5 ? -1.0 : 10.0 + i) << i;

    const int n = 3 * 4 * 2;
    std::vector<double> u(n), v(n), w(n);
    struct Step {
        int set, expected;
    };
    // Time steps wrap around the three stored ones in both directions: -1 and -4 both give step 2,
    // and 3 gives step 0. The order jumps about, so data kept from the previous step would be
    // noticed.
    for (const Step s : {Step{-1, 2}, Step{3, 0}, Step{1, 1}, Step{-4, 2}}) {
        SCOPED_TRACE(s.set);
        reader.SetCurrentTime(s.set);
        reader.GetDynamicData(u.data(), v.data(), w.data());
        for (int k = 0; k < 2; ++k)
            for (int iy = 0; iy < 4; ++iy)
                for (int ix = 0; ix < 3; ++ix) {
                    // x runs fastest, then y, then the layer: k = 1, iy = 2, ix = 1 gives (4 + 2)
                    // * 3 + 1 = 19. That is the cell below cell 7, and it must keep its normal
                    // value.
                    const int i = (k * 4 + iy) * 3 + ix;
                    const double raw = GridFile::Velocity(0, s.expected, k, iy, ix);
                    // A filled velocity becomes exactly 0, not the 0.5 that applying the offset to
                    // a zero would give.
                    EXPECT_DOUBLE_EQ(u[i], i == 7 ? 0.0 : raw * 2.0 + 0.5);
                    EXPECT_DOUBLE_EQ(v[i], GridFile::Velocity(1, s.expected, k, iy, ix));
                    EXPECT_DOUBLE_EQ(w[i], GridFile::Velocity(2, s.expected, k, iy, ix));
                }
    }
}

TEST(GridReader, LayoutBHasNoVerticalVelocity) {
    GridFile spec;
    spec.layoutA = false;
    nctest::Write("layoutB.nc", spec);
    NetCDFvarnel::GridReader reader;
    ASSERT_EQ(OpenError(reader, "layoutB.nc"), "");
    const int n = spec.nx * spec.ny * spec.nz;
    // w starts at 5 so that the zeros expected below must have been written by the reader and are
    // not left over from the buffer.
    std::vector<double> u(n), v(n), w(n, 5.0);
    reader.SetCurrentTime(0);
    reader.GetDynamicData(u.data(), v.data(), w.data());
    // Element 4 is row 1, column 1 only on a grid three cells wide, so this line depends on the
    // default width of GridFile.
    EXPECT_EQ(u[4], GridFile::Velocity(0, 0, 0, 1, 1));
    EXPECT_EQ(w, std::vector<double>(n, 0.0));
}

TEST(GridReader, HorizontalResolution) {
    struct Case {
        int count;
        double value, expected;
    };
    // In order: no attribute value, one usable value, one zero and two values. Just the second
    // case is taken over; the others fall back to 32 for both dx and dy.
    const Case cases[] = {{0, 25, 32}, {1, 25, 25}, {1, 0, 32}, {2, 25, 32}};
    for (const Case& c : cases) {
        GridFile spec;
        spec.resolutionCount = c.count;
        spec.resolution = c.value;
        nctest::Write("res.nc", spec);
        NetCDFvarnel::GridReader reader;
        ASSERT_EQ(OpenError(reader, "res.nc"), "");
        EXPECT_EQ(reader.GetGridInfo().dx, c.expected);
        EXPECT_EQ(reader.GetGridInfo().dy, c.expected);
    }
}

// Takes the depths by value, since FillMissingDepths works in place; the caller's vector stays as
// it was and can be compared with the result.
std::vector<double> Filled(int nx, int ny, std::vector<double> depths, double spacing = 32) {
    GridInfo info;
    info.nx = nx;
    info.ny = ny;
    info.dx = info.dy = spacing;
    info.FillMissingDepths(depths.data());
    return depths;
}

TEST(FillMissingDepths, WetCellsStayAndLandRisesFromTheWater) {
    // No dry cells: unchanged.
    const std::vector<double> wet = {5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Filled(3, 2, wet), wet);

    // A 12 x 12 grid, water on the left four columns, land to the right.
    const int n = 12;
    std::vector<double> depths(n * n);
    for (int iy = 0; iy < n; ++iy)
        for (int ix = 0; ix < n; ++ix)
            depths[iy * n + ix] = ix < 4 ? 20.0 : -1.0;
    const std::vector<double> out = Filled(n, n, depths);
    for (int iy = 0; iy < n; ++iy)
        for (int ix = 0; ix < n; ++ix) {
            const double d = out[iy * n + ix];
            if (ix < 4) {
                EXPECT_EQ(d, 20.0);
            } else {
                // Heights are negative depths, so land may lie at 0 but never below the water
                // line.
                EXPECT_LE(d, 0.0);
                EXPECT_TRUE(std::isfinite(d));
            }
        }
    // Land far from the water stands higher (more negative) than land beside it.
    EXPECT_LT(out[6 * n + 11], out[6 * n + 4]);

    // Under 4 cells each way the slope is skipped; the land still gets finite heights.
    const std::vector<double> small = Filled(3, 3, {10, -1, -1, 10, -1, -1, 10, -1, -1});
    // Cells 0, 3 and 6, the left column, are water; these six are the land.
    for (int i : {1, 2, 4, 5, 7, 8}) {
        EXPECT_LE(small[i], 0.0);
        EXPECT_TRUE(std::isfinite(small[i]));
    }
}

TEST(FillMissingDepths, PlateausWrapInsideTheGrid) {
    // Over 1700 dry cells with plateaus near the end rows wrapping to the start.
    const int nx = 50, ny = 40;
    // Just the first row becomes water, which leaves 1950 of the 2000 cells to be filled.
    std::vector<double> depths(nx * ny, -1.0);
    for (int ix = 0; ix < nx; ++ix)
        depths[ix] = 15.0;
    const std::vector<double> out = Filled(nx, ny, depths, 10);
    for (int ix = 0; ix < nx; ++ix)
        EXPECT_EQ(out[ix], 15.0);
    for (double d : out)
        EXPECT_TRUE(std::isfinite(d));
}

TEST(SeabedColour, WaterLineIsSandOrVegetation) {
    // One generator serves all 200 passes, so the draw that picks the band varies and both
    // outcomes can occur.
    Random15 random;
    for (int i = 0; i < 200; ++i) {
        // At the water line: sand or vegetation, never the brown of the sea bed.
        const SeabedRgba c = SeabedColour(0.0, 100.0, random);
        // Green alone cannot part the two, as it reaches 0.9 for vegetation too. Red decides: at
        // least 0.8 for sand, at most 0.1 for vegetation.
        const bool sand = c.r >= 0.8f && c.g >= 0.8f && c.b <= 0.1f;
        const bool vegetation = c.r <= 0.1f && c.g >= 0.6f && c.b <= 0.1f;
        EXPECT_TRUE(sand || vegetation);
        EXPECT_EQ(c.a, 1.0f);
    }
}

// Colours worked out by hand from a fresh generator, whose first draws are those of the C
// standard's rand(): 16838, 5758, 10113, 17515, so u1 ... u4 = 16838 / 32767 and so on.
// Under water (v = z / D): red 0.7 - (v mod 0.2), green 0.3 + (v mod 0.08), blue
// 0.1 + (v mod 0.03) + 0.15 u1; v = 0.37 gives 0.53, 0.35, 0.11 + 0.15 u1. Above, the first
// draw picks the band at the height: 50 u1 = 25.69 (sand to 25.69 m, vegetation beyond),
// 300 + 300 u1 = 454.2 (vegetation to 454 m, rock beyond), 600 + 400 u1 = 805.5 (rock to
// 805 m, snow beyond); the next three draws colour it.
TEST(SeabedColour, HandWorkedColours) {
    // About 0.514, 0.176, 0.309 and 0.535. The divisor is a double, as an integer division would
    // give 0 for each.
    const double u1 = 16838 / 32767.0, u2 = 5758 / 32767.0, u3 = 10113 / 32767.0,
                 u4 = 17515 / 32767.0;
    // Rock builds all three channels on one draw: green is about 0.353, red lies above it at 0.513
    // and blue below it at 0.260.
    const double rockGreen = 0.3 + 0.3 * u2;
    struct Case {
        const char* label;
        double z, largestDepth;
        double r, g, b;
    };
    // z counts downwards, so heights are negative. The case with 70 of 200 shows that the ratio
    // matters and not the depth: v = 0.35 gives red 0.7 - 0.15, green 0.3 + 0.03 and blue 0.1 +
    // 0.02 before the random part.
    const Case cases[] = {
        {"water, v = 0.37", 37, 100, 0.53, 0.35, 0.11 + 0.15 * u1},
        {"water, v = 0.05", 5, 100, 0.65, 0.35, 0.12 + 0.15 * u1},
        {"water, v = 0.35", 70, 200, 0.55, 0.33, 0.12 + 0.15 * u1},
        {"sand at the water line", 0, 100, 0.8 + 0.1 * u4, 0.8 + 0.1 * u3, 0.1 * u2},
        {"sand 10 m up", -10, 100, 0.8 + 0.1 * u4, 0.8 + 0.1 * u3, 0.1 * u2},
        {"vegetation 40 m up", -40, 100, 0.1 * u4, 0.6 + 0.3 * u3, 0.1 * u2},
        {"vegetation 400 m up", -400, 100, 0.1 * u4, 0.6 + 0.3 * u3, 0.1 * u2},
        {"rock 500 m up", -500, 100, rockGreen + 0.3 * u4, rockGreen, rockGreen - 0.3 * u3},
        {"rock 700 m up", -700, 100, rockGreen + 0.3 * u4, rockGreen, rockGreen - 0.3 * u3},
        {"snow 900 m up", -900, 100, 0.8 + 0.1 * u4, 0.8 + 0.1 * u3, 0.8 + 0.2 * u2},
        // No band draw above 1000 m: the first three draws colour the snow.
        {"snow 1500 m up", -1500, 100, 0.8 + 0.1 * u3, 0.8 + 0.1 * u2, 0.8 + 0.2 * u1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a new generator; a shared one would go on from the previous case and u1
        // to u4 would no longer be its draws.
        Random15 random;
        const SeabedRgba colour = SeabedColour(c.z, c.largestDepth, random);
        EXPECT_NEAR(colour.r, c.r, 1e-6);
        EXPECT_NEAR(colour.g, c.g, 1e-6);
        EXPECT_NEAR(colour.b, c.b, 1e-6);
        EXPECT_EQ(colour.a, 1.0f);
    }
}

} // namespace
