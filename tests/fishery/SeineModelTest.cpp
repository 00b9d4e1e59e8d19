// The purse-seine example as a whole model: the vessel sails the phases, the net is held
// in the net bin and then pays out, and the operation writes its file.
#include "ModelTest.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ModelTest;

namespace {

TEST(SeineModel, ExampleSetRunsThroughItsPhases) {
    ModelTest test("seine_set");
    const std::string examples = testsupport::SourceDir() + "/examples/fishery/";
    testsupport::WriteFile(test.File("seine_net.xml"),
                           testsupport::ReadFile(examples + "seine_net.xml"));
    std::string model = testsupport::ReadFile(examples + "purse_seine.xml");
    const std::string end = "0,0:1:260,260";
    ASSERT_NE(model.find(end), std::string::npos);
    model.replace(model.find(end), end.size(), "0,0:1:80,80");
    ASSERT_EQ(test.Run(model), StepResult::kEnded);
    const auto table = test.Results();
    const auto time = table.times;
    const auto heading = table.Column("Vessel", "Heading_0");
    const auto x = table.Column("Vessel", "Pos_0"), y = table.Column("Vessel", "Pos_1");

    // The schedule of the example (WarpLength 100, AddedTrackLength 50, SpreadAngle 60,
    // SetSpeed 4, TowHeading 30): t1 = 10, t2 = 10 + 125 / 6, t3 = t2 + 250 / 12, and the
    // phase headings 180, 300 and 60 degrees, each approached the short way at 0.1 1/s.
    const double deg = 0.017453292519943295;
    const double t2 = 10 + 0.5 * (250 - 250.0 / 3) / 4, t3 = t2 + 250.0 / 3 / 4;
    auto wrap = [](double d) {
        while (!(d < M_PI))
            d -= 2 * M_PI;
        while (!(d >= -M_PI))
            d += 2 * M_PI;
        return d;
    };
    // The first heading is half a turn from the start: which way round depends on the last
    // bit of the computed angle, so the direction is taken from the run.
    const double first = heading[11] > 0 ? M_PI : -M_PI;
    for (size_t r = 0; r < time.size(); ++r) {
        SCOPED_TRACE(time[r]);
        if (time[r] < 10) {
            EXPECT_NEAR(heading[r], 0, 1e-9);
        } else if (time[r] > 10 && time[r] <= t2) {
            EXPECT_NEAR(heading[r], first * (1 - std::exp(-0.1 * (time[r] - 10))), 1e-3);
        } else if (r > 0 && time[r - 1] > t2 + 0.01 && time[r] < t3) {
            // Moving towards the second heading the short way.
            const double towards = wrap(300 * deg - heading[r - 1]);
            EXPECT_GT((heading[r] - heading[r - 1]) * towards, 0);
        }
    }
    // The first turn swings the track to the side it turns to.
    const size_t legEnd = static_cast<size_t>(t2);
    EXPECT_GT(y[legEnd] * first, 20 * std::fabs(first));

    // Held in the net bin at the start, the wing nodes are near the vessel; later they
    // are out in the water.
    auto distance = [&](size_t r, const char* node) {
        const double dx = table.Column("Net", std::string(node) + "_0")[r] - x[r];
        const double dy = table.Column("Net", std::string(node) + "_1")[r] - y[r];
        return std::hypot(dx, dy);
    };
    for (size_t r = 0; r <= 9; ++r)
        for (const char* node : {"Pos_1", "Pos_2"})
            EXPECT_LT(distance(r, node), 10) << node << " at " << time[r];
    EXPECT_GT(std::max(distance(60, "Pos_1"), distance(60, "Pos_2")), 40);

    // The file: the header with blanks, rows without, strictly more than a second apart.
    std::istringstream file(testsupport::ReadFile(test.File("PurseSeineOut.csv")));
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "Time; Phase; Speed; Heading; WingSpread; Bridlespread; BridleTensionSb; "
                    "BridleTensionPrt; NetNormalSpeed; NetTangentialSpeed");
    double previous = -1e9;
    int rows = 0;
    while (std::getline(file, line)) {
        EXPECT_EQ(line.find("; "), std::string::npos) << line;
        const double t = std::stod(line.substr(0, line.find(';')));
        // Times are written with six significant digits.
        EXPECT_GT(t - previous, 1.0 - 1e-5 * t) << line;
        previous = t;
        ++rows;
    }
    EXPECT_GT(rows, 60);
}

} // namespace
