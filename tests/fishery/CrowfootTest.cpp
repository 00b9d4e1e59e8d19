// The crowfoot's knot geometry and force split, and the crowfoot in a whole model.
#include "ModelTest.h"
#include "TestSupport.h"
#include "crowfoot/CCrowfootMath.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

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
            if (tension > 1e-9) {
                ++taut;
                EXPECT_NEAR(d, l.length, 1e-9) << "line " << i;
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
    {
        SCOPED_TRACE("one line straight down");
        CCrowfootMath math;
        math.AddLine();
        math.SetLinePos(nullptr, 0);
        math.SetLineLength(10, 0);
        const double F[3] = {0, 0, 5};
        double knot[3];
        math.Solve(F, knot);
        EXPECT_EQ(knot[2], 10);
        EXPECT_EQ(math.GetLineTension(0), 5);
    }
    {
        SCOPED_TRACE("symmetric pair");
        CCrowfootMath math;
        for (double x : {-3.0, 3.0}) {
            const double p[3] = {x, 1, 2};
            const int i = math.AddLine();
            math.SetLinePos(p, i);
            math.SetLineLength(5, i);
        }
        const double F[3] = {0, 0, 100};
        double knot[3];
        math.Solve(F, knot);
        EXPECT_NEAR(knot[0], 0, 1e-12);
        EXPECT_NEAR(knot[2], 6, 1e-12);
        EXPECT_NEAR(math.GetLineTension(0), 62.5, 1e-9);
        EXPECT_NEAR(math.GetLineTension(1), 62.5, 1e-9);
    }
    {
        SCOPED_TRACE("zero pull");
        CCrowfootMath math;
        for (double x : {-3.0, 3.0}) {
            const double p[3] = {x, 0, 0};
            const int i = math.AddLine();
            math.SetLinePos(p, i);
            math.SetLineLength(5, i);
        }
        const double F[3] = {0, 0, 0};
        double knot[3];
        math.Solve(F, knot);
        // Towards +x the first line hangs at (2, 0, 0), within reach of the second.
        EXPECT_EQ(knot[0], 2);
        EXPECT_EQ(math.GetLineTension(0), 0);
        EXPECT_EQ(math.GetLineTension(1), 0);
    }
    {
        SCOPED_TRACE("four lines");
        CCrowfootMath math;
        for (int i = 0; i < 4; ++i) {
            const double p[3] = {double(i), 0, 0};
            math.AddLine();
            math.SetLinePos(p, i);
            math.SetLineLength(5, i);
        }
        const double F[3] = {0, 0, 100};
        double knot[3] = {7, 8, 9};
        testsupport::CoutCapture out;
        math.Solve(F, knot);
        math.SetLineLength(1, 4);
        EXPECT_EQ(out.Text(), "CCrowfoot: Too many lines are defined!\n"
                              "CCrowfoot::EnsureLineIndexOk() called with lineindex out of range! "
                              "Index was 4\n");
        EXPECT_EQ(knot[0], 7);
        EXPECT_EQ(knot[2], 9);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(math.GetLineTension(i), 0);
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
    ASSERT_GE(table.rows.size(), 4u);
    for (size_t r = 1; r < table.rows.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        for (int line = 1; line <= 2; ++line) {
            double f2 = 0;
            for (int k = 0; k < 3; ++k) {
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
        EXPECT_NEAR(table.rows[r][table.ColumnIndex("Knot", "ExternalPos_2")], 4, 1e-6);
        EXPECT_NEAR(table.rows[r][table.ColumnIndex("Knot", "ExternalPos_0")], 0, 1e-6);
    }
}

} // namespace
