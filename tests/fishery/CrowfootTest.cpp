// The crowfoot's knot geometry and force split, and the crowfoot in a whole model.
#include "ModelTest.h"
#include "TestSupport.h"
#include "crowfoot/CCrowfootMath.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// An attachment point and the length of the line that runs from it to the knot.
struct Line {
    double p[3], length;
};

double Dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Every reachable geometry: the line forces balance the pull, a line carrying force is
// exactly its length from the knot and points from its attachment point to the knot, and
// a slack line carries nothing.
TEST(Crowfoot, ReachableGeometriesBalanceThePull) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        double F[3];
        int taut; // lines expected to carry force
    };
    // In "Symmetric" the knot is at (0, 0, 4), a 3-4-5 triangle on each side. "ThreeTaut" adds a
    // line from (0, 3, 0) that also reaches it at exactly 5: its y share gives 0.6 T = 60, so T =
    // 100, and the other two carry 100 each to make up 240 / 0.8 = 300. In "FirstReaches" the
    // first line alone puts the knot at (0, 0, 10), which is 10.05 from the second point and
    // within its 20, so the second hangs slack.
    const Case cases[] = {
        {"OneLine", {{{0, 0, 0}, 10}}, {0, 0, 5}, 1},
        {"FirstReaches", {{{0, 0, 0}, 10}, {{1, 0, 0}, 20}}, {0, 0, 100}, 1},
        {"SecondReaches", {{{1, 0, 0}, 2}, {{0, 0, 0}, 10}}, {0, 0, 100}, 1},
        {"Symmetric", {{{-3, 0, 0}, 5}, {{3, 0, 0}, 5}}, {0, 0, 100}, 2},
        {"Asymmetric", {{{0, 0, 0}, 3}, {{4, 0, 0}, 4.5}}, {1, 0.5, 20}, 2},
        {"PairOfThree", {{{-3, 0, 0}, 5}, {{3, 0, 0}, 5}, {{0, 0, -20}, 50}}, {0, 0, 100}, 2},
        {"ThreeTaut", {{{-3, 0, 0}, 5}, {{3, 0, 0}, 5}, {{0, 3, 0}, 5}}, {0, -60, 240}, 3},
        {"ThreeOneHangs", {{{0, 0, 0}, 10}, {{2, 0, 0}, 30}, {{0, 2, 0}, 30}}, {0, 0, 1e3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCrowfootMath math;
        // A line gets its index from AddLine, and its position and length are then set through
        // that index. Both must be set before Solve, and forces and tensions are read only after
        // it.
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const int index = math.AddLine();
            math.SetLinePos(c.lines[i].p, index);
            math.SetLineLength(c.lines[i].length, index);
        }
        double knot[3];
        math.Solve(c.F, knot);
        double sum[3] = {0, 0, 0};
        int taut = 0;
        for (int i = 0; i < math.LineCount(); ++i) {
            const Line& l = c.lines[static_cast<size_t>(i)];
            double f[3];
            math.GetLineForce(i, f);
            const double tension = math.GetLineTension(i);
            EXPECT_NEAR(tension, std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), 1e-9);
            for (int k = 0; k < 3; ++k)
                sum[k] += f[k];
            const double d = Dist(knot, l.p);
            EXPECT_LE(d, l.length + 1e-9) << "line " << i << " over-stretched";
            // A line counts as taut by the force it carries. The opposite check further down
            // starts only 1e-6 short of full length, which leaves a narrow band where rounding may
            // decide either way.
            if (tension > 1e-9) {
                ++taut;
                EXPECT_NEAR(d, l.length, 1e-9) << "line " << i;
                // The force points from the attachment point to the knot, as the pull does, so the
                // line forces add up to +F and not to -F.
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(f[k] / tension, (knot[k] - l.p[k]) / d, 1e-9) << "line " << i;
            }
            if (d < l.length - 1e-6) {
                EXPECT_EQ(tension, 0.0) << "slack line " << i;
            }
        }
        EXPECT_EQ(taut, c.taut);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sum[k], c.F[k], 1e-9 * (1 + std::fabs(c.F[k])));
    }
}

TEST(Crowfoot, SpecialCases) {
    // NaN compares unequal to everything, itself included, so the check loop recognises a free
    // coordinate with isnan and skips it.
    const double kFree = NAN; // a knot coordinate the case does not fix
    struct Case {
        const char* label;
        std::vector<std::array<double, 3>> points; // empty: one line given a null position
        double length;
        std::array<double, 3> F, knotStart, knot;
        std::vector<double> tensions;
        // Zero asks for an exact match, since EXPECT_NEAR then accepts no difference at all.
        double tolerance;
        int outOfRange; // a line index set after the solve, or -1
        std::string output;
    };
    // In the symmetric pair the points lie 3 to either side of the middle, so 5 m lines reach 4
    // below z = 2, and each carries 100 / (2 * 0.8) = 62.5. Four lines are more than Solve
    // handles: it prints a message, leaves the knot at its start values and the tensions stay
    // zero. Index 4 is then one past the last line and brings the second message.
    const Case cases[] = {
        {"one line straight down",
         {},
         10,
         {0, 0, 5},
         {0, 0, 0},
         {kFree, kFree, 10},
         {5},
         0,
         -1,
         ""},
        {"symmetric pair",
         {{-3, 1, 2}, {3, 1, 2}},
         5,
         {0, 0, 100},
         {0, 0, 0},
         {0, kFree, 6},
         {62.5, 62.5},
         1e-12,
         -1,
         ""},
        // Towards +x the first line hangs at (2, 0, 0), within reach of the second.
        {"zero pull",
         {{-3, 0, 0}, {3, 0, 0}},
         5,
         {0, 0, 0},
         {0, 0, 0},
         {2, kFree, kFree},
         {0, 0},
         0,
         -1,
         ""},
        {"four lines",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
         5,
         {0, 0, 100},
         {7, 8, 9},
         {7, kFree, 9},
         {0, 0, 0, 0},
         0,
         4,
         "CCrowfoot: Too many lines are defined!\n"
         "CCrowfoot::EnsureLineIndexOk() called with lineindex out of range! Index was 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CCrowfootMath math;
        // No points means one line whose position is given as null; the expected knot at z = 10 is
        // a 10 m line hanging from z = 0.
        if (c.points.empty()) {
            math.AddLine();
            math.SetLinePos(nullptr, 0);
            math.SetLineLength(c.length, 0);
        }
        for (const auto& p : c.points) {
            const int i = math.AddLine();
            math.SetLinePos(p.data(), i);
            math.SetLineLength(c.length, i);
        }
        std::array<double, 3> knot = c.knotStart;
        // Capturing starts after the lines are added, so the expected text covers only Solve and
        // the out-of-range call.
        testsupport::CoutCapture out;
        math.Solve(c.F.data(), knot.data());
        if (c.outOfRange >= 0)
            math.SetLineLength(1, c.outOfRange);
        EXPECT_EQ(out.Text(), c.output);
        for (int k = 0; k < 3; ++k) {
            if (!std::isnan(c.knot[size_t(k)])) {
                EXPECT_NEAR(knot[size_t(k)], c.knot[size_t(k)], c.tolerance) << k;
            }
        }
        for (size_t i = 0; i < c.tensions.size(); ++i)
            EXPECT_NEAR(math.GetLineTension(int(i)), c.tensions[i], c.tolerance) << i;
    }
}

// Two bridles from (-3, 0, 0) and (3, 0, 0), 5 m each, under a constant pull: the knot
// hangs at (0, 0, 4) and each bridle carries 62.5 N; tensions are the force lengths.
TEST(CrowfootModel, ConstantPullInAWholeModel) {
    ModelTest test("crowfoot_model");
    ASSERT_EQ(test.Run(ModelXml(
                  "TOUTPUT=\"0,0:0.5:2,2\" STEPSIZE=\"0.1\" FILEOUTPUT=\"objects:ports\"",
                  "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/Crowfoot\" Name=\"Knot\" "
                  "NumLines=\"2\"/>",
                  "<Connection Knot.ExternalForce=\"0,0,100\" Knot.LinePos1=\"-3,0,0\" "
                  "Knot.LinePos2=\"3,0,0\" Knot.LineLength1=\"5\" Knot.LineLength2=\"5\"/>")),
              StepResult::kEnded);
    const auto table = test.Results();
    // Guards the loop below, which would otherwise pass without checking anything if the run had
    // written too few rows.
    ASSERT_GE(table.rows.size(), 4u);
    // The first row, at the start time, is left out of the checks.
    for (size_t r = 1; r < table.rows.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        for (int line = 1; line <= 2; ++line) {
            double f2 = 0;
            for (int k = 0; k < 3; ++k) {
                // Result columns are named after the port plus "_" and the component, and a scalar
                // port such as the tension still ends in "_0".
                const double f = table.rows[r][table.ColumnIndex(
                    "Knot", "LineForce" + std::to_string(line) + "_" + std::to_string(k))];
                f2 += f * f;
            }
            const double t =
                table.rows[r]
                          [table.ColumnIndex("Knot", "LineTension" + std::to_string(line) + "_0")];
            EXPECT_NEAR(t, std::sqrt(f2), 1e-5);
            EXPECT_NEAR(t, 62.5, 1e-5);
        }
        // The y position is not checked; x and z are enough to place the knot midway between the
        // bridles and 4 below them.
        EXPECT_NEAR(table.rows[r][table.ColumnIndex("Knot", "ExternalPos_2")], 4, 1e-6);
        EXPECT_NEAR(table.rows[r][table.ColumnIndex("Knot", "ExternalPos_0")], 0, 1e-6);
    }
}

} // namespace
