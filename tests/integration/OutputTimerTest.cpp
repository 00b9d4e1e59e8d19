#include "CExceptions.h"
#include "FakeModel.h"
#include "IntegratorHarness.h"

#include <cfloat>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

using testmodels::FakeModel;
using testmodels::Harness;

std::vector<double> Multiples(double step, int count) {
    std::vector<double> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k * step);
    return times;
}

// The times of fixed steps from 0: each adds the step to the time before.
std::vector<double> StepTimes(double step, int count) {
    std::vector<double> times;
    double t = 0.0;
    for (int k = 0; k < count; ++k, t += step)
        times.push_back(t);
    return times;
}

// The set-up error of the decay model under Euler steps of 0.1 with the output times text.
std::string OutputTimesError(const std::string& text) {
    FakeModel model(testmodels::Decay());
    return testmodels::ConstructionError(model, testmodels::MakeOptions("Euler1", 0.1, text));
}

// The error that quotes the output times and says what is wrong with them.
std::string Malformed(const std::string& text, const std::string& detail) {
    return "Requested output times are not correctly formed. TOUTPUT \"" + text + "\": " + detail;
}

// Rows on y' = 1, whose state equals the time, so every interpolated row must read T.
TEST(OutputTimers, RowsAtTheRequestedTimes) {
    struct Case {
        const char* outputTimes;
        const char* method;
        double step; // 0: step control
        std::vector<double> times;
        double start, end;
        const char* selection;
    };
    const Case cases[] = {
        {"0,0:1:10,10", "Euler1", 0.3, Multiples(1.0, 11), 0, 10, "all"},
        // 3 * 0.1 lies just above 0.3: the last row is still due, and written at 0.3.
        {"0,0:0.1:0.3,0.3", "Euler1", 0.1, {0.0, 0.1, 0.2, 0.3}, 0, 0.3, "all"},
        {"0,0.5:1:3.5,4", "Euler1", 0.2, {0.5, 1.5, 2.5, 3.5}, 0, 4, "all"},
        {"1,1:1:3,3", "Heun", 0.3, {1.0, 2.0, 3.0}, 1, 3, "all"},
        {"0,0:0.25:2,2", "RKCK45", 0.0, Multiples(0.25, 9), 0, 2, "all"},
        // Per step: the start state, then every step's end within [first, last].
        {"0,0:10,10", "Euler1", 0.3, StepTimes(0.3, 34), 0, 10, "all"},
        {"0,2:3,10", "Euler1", 0.5, {2.0, 2.5, 3.0}, 0, 10, "all"},
        {"0,0.25,1.5,2.7,3", "Euler1", 0.1, {0.25, 1.5, 2.7}, 0, 3, "all"},
        {"0,1,2,3", "StableSolver", 0.1, {1.0, 2.0}, 0, 3, "all"},
        {"0,2.5,10", "Euler1", 0.5, {2.5}, 0, 10, "all"},
        {"5", "Euler1", 0.5, {}, 0, 5, "all"},
        {"0,5", "Euler1", 0.5, {}, 0, 5, "all"},
        {"0,0:1:10,10", "Euler1", 0.3, {}, 0, 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outputTimes) + " " + c.method);
        FakeModel model(testmodels::Ramp());
        Harness harness;
        auto options = testmodels::MakeOptions(c.method, c.step, c.outputTimes);
        options->outputSelection = c.selection;
        auto integrator = harness.Make(model, std::move(options));
        EXPECT_EQ(integrator->GetTime(), c.start);
        EXPECT_EQ(integrator->RunToEnd(), StepResult::kEnded);
        // The last step is not shortened: the run ends beyond the end, within one step.
        EXPECT_GT(integrator->GetTime(), c.end);
        if (c.step > 0.0) {
            EXPECT_LE(integrator->GetTime(), c.end + c.step + 1e-12);
        }
        EXPECT_EQ(integrator->Step(), StepResult::kEnded);

        ASSERT_EQ(model.rows.size(), c.times.size());
        for (size_t k = 0; k < c.times.size(); ++k) {
            EXPECT_EQ(model.rows[k].t, c.times[k]) << "row " << k;
            EXPECT_NEAR(model.rows[k].x[0], c.times[k] - c.start, 1e-12) << "row " << k;
        }
    }
}

TEST(OutputTimers, InfiniteEndNeverFinishes) {
    FakeModel model(testmodels::Ramp());
    Harness harness;
    auto integrator =
        harness.Make(model, testmodels::MakeOptions("Euler1", 0.01, "0,0:1:inf, INF"));
    // A thousand steps of 0.01 add up to just below 10.
    for (int k = 0; k < 1001; ++k)
        ASSERT_EQ(integrator->Step(), StepResult::kRunning);
    EXPECT_FALSE(integrator->IsFinished());
    ASSERT_EQ(model.rows.size(), 11u);
    EXPECT_EQ(model.rows.back().t, 10.0);
}

TEST(OutputTimers, MalformedOutputTimes) {
    const char* const cases[] = {
        "",            // nothing at all
        "0,1:0:5,5",   // interval step 0
        "0,5:1:2,10",  // first output above the last
        "0,3:2,10",    // per step, first above last
        "0,1,3,2,10",  // preset times not increasing
        "0,1,1,10",    // a preset time twice
        "0,0:1:3,4,5", // four pieces with a colon
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OutputTimesError(text), "Requested output times are not correctly formed.");
    }
}

// A piece that is no number used to read as 0 (or stop the run at set-up with a bare
// "invalid stod argument"); a NaN end never let the run end.
TEST(OutputTimers, PiecesThatAreNoNumbersNameTheSetting) {
    const struct {
        const char* text;
        const char* piece;
    } cases[] = {
        {"0,1,x,3", "x"},  {"0,0:1:10,ten", "ten"}, {"0,0:1:10,nan", "nan"},
        {"nan,10", "nan"}, {"0,0:1:x,10", "x"},     {"0,0:1:10,10s", "10s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputTimesError(c.text),
                  Malformed(c.text, std::string("'") + c.piece + "' is not a finite number."));
    }
}

// An output step that asks for rows without end is refused before the run starts.
TEST(OutputTimers, StepsThatNeverFinishTheRowsAreRefused) {
    const struct {
        const char* text;
        const char* detail;
    } cases[] = {
        {"0,0:1e-300:2,2", "the output step 1e-300 does not advance the time at 2."},
        {"0,0:1e-12:100,100",
         "the output step 1e-12 asks for 1e+14 rows from 0 to 100; at most 1e+10 are allowed."},
        {"1e6,1e6:1e-11:2e6,2e6", "the output step 1e-11 does not advance the time at 1e+06."},
        // Up to an endless last output time the end bounds the rows.
        {"0,0:1e-9:inf,100",
         "the output step 1e-09 asks for 1e+11 rows from 0 to 100; at most 1e+10 are allowed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputTimesError(c.text), Malformed(c.text, c.detail));
    }
}

// A run whose end lies before its start used to end at once, "successfully", with no step.
TEST(OutputTimers, EndBeforeStartIsRefused) {
    const struct {
        const char* text;
        const char* detail;
    } cases[] = {
        {"10,10:1:20,5", "the end time 5 lies before the start time 10."},
        {"10,5", "the end time 5 lies before the start time 10."},
        {"3,4,5,-1", "the end time -1 lies before the start time 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputTimesError(c.text), Malformed(c.text, c.detail));
    }
    // An end at the start is a run of one step.
    EXPECT_EQ(OutputTimesError("2,2"), "");
}

} // namespace
