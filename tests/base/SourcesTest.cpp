/*
 * Builds source blocks from parameter lists and compares what their ports return with expected
 * values. The time-driven blocks run from kSources, which pairs parameters with samples of Out and
 * OutDot, while kErrors lists parameters, some of them for the random source, that must make
 * construction fail. Random output has no fixed expected values, so those tests check limits,
 * repeatability within a step and the derivative, and advance the block themselves with FinalSetup
 * and RunStateUpdate. The generator Rand15 is tested alone against a known sequence.
 */
#include "BlockTestSupport.h"
#include "sources/Rand15.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace basetest;

namespace {

const double kPi = 3.141592653589793;

// Expected value of Out and of its time derivative OutDot at time t, for a block with a single
// signal.
struct Sample {
    double t, out, outDot;
};

// Reads Out and then OutDot at each sample's time, strictly in list order. Times may go backwards:
// the rows about earlier times rely on this to show that a read is not bound to the latest time
// asked for.
void ExpectSamples(Built& b, const std::vector<Sample>& samples, double tol = 1e-12) {
    for (const auto& s : samples) {
        SCOPED_TRACE("t = " + std::to_string(s.t));
        ExpectValues({s.out}, b.creator.Read(*b.object, "Out", s.t), tol);
        ExpectValues({s.outDot}, b.creator.Read(*b.object, "OutDot", s.t), tol);
    }
}

struct SourceCase {
    const char* what;
    const char* key;
    // Parameters left out take the block's defaults, so an empty list tests the defaults alone.
    Params params;
    std::vector<Sample> samples; // read in this order
};

// Sine time counts from StartTime: in the first row t = 1.5 is 0.5 s after the start, so Out = 2 *
// sin(pi * 0.5 + pi / 2) + 1 = 1. StopTime 0 differs by block: it freezes the sine that starts at
// 0, but gives the step no end. A ramp with equal times passes through the midpoint, (0 + 4) / 2 =
// 2. In "pulse edges" the fall takes 0.1 s and ends at 0.25, so t = 0.2 is halfway down, at 1.0,
// with slope -1 / 0.1 = -10.
const SourceCase kSources[] = {
    // w = pi rad/s, phase pi/2 from degrees, held before the start and after the stop.
    {"sine with start and stop",
     "Src/Sine",
     {{"Amplitude", "2"},
      {"FHz", "0.5"},
      {"PhaseDeg", "90"},
      {"Bias", "1"},
      {"StartTime", "1"},
      {"StopTime", "3"}},
     {{0.5, 3, 0}, {1.0, 3, 0}, {1.5, 1, -2 * kPi}, {2.0, -1, 0}, {4.0, 3, 0}}},
    {"sine from a period in radians",
     "Src/Sine",
     {{"PeriodS", "4"}, {"PhaseRad", "0.5"}},
     {{0.0, std::sin(0.5), kPi / 2 * std::cos(0.5)},
      {3.0, std::sin(1.5 * kPi + 0.5), kPi / 2 * std::cos(1.5 * kPi + 0.5)}}},
    {"sine with start and stop at 0 is constant",
     "Src/Sine",
     {{"FHz", "1"}, {"PhaseRad", "0.3"}, {"Amplitude", "2"}, {"Bias", "-1"}, {"StopTime", "0"}},
     {{-1, 2 * std::sin(0.3) - 1, 0},
      {0, 2 * std::sin(0.3) - 1, 0},
      {5, 2 * std::sin(0.3) - 1, 0}}},
    {"step with defaults, both ends included",
     "Src/Step",
     {},
     {{-0.5, 0, 0}, {0.0, 1, 0}, {1.0, 1, 0}, {1.0001, 0, 0}}},
    {"step without end",
     "Src/Step",
     {{"StartValue", "-1"}, {"StopValue", "3"}, {"StartTime", "2"}, {"StopTime", "0"}},
     {{1.9, -1, 0}, {2.0, 3, 0}, {1000, 3, 0}}},
    {"step read at an earlier time gives that time's value",
     "Src/Step",
     {},
     {{2.0, 0, 0}, {0.5, 1, 0}, {-0.5, 0, 0}}},
    {"ramp",
     "Src/Ramp",
     {{"StartValue", "1"}, {"StopValue", "5"}, {"StartTime", "1"}, {"StopTime", "3"}},
     {{0.5, 1, 0}, {1.0, 1, 2}, {2.0, 3, 2}, {3.0, 5, 2}, {3.5, 5, 0}}},
    {"ramp whose start and stop coincide",
     "Src/Ramp",
     {{"StartValue", "0"}, {"StopValue", "4"}, {"StartTime", "2"}, {"StopTime", "2"}},
     {{1.0, 0, 0}, {2.0, 2, 0}, {2.5, 4, 0}}},
    {"ramp read at an earlier time gives that time's value",
     "Src/Ramp",
     {},
     {{2.0, 1, 0}, {0.5, 0.5, 1}, {0.25, 0.25, 1}}},
    {"pulse with defaults",
     "Src/Pulse",
     {},
     {{0.0, 1, 0}, {0.25, 1, 0}, {0.26, 0, 0}, {0.74, 0, 0}, {0.75, 1, 0}, {1.2, 1, 0}}},
    {
        "pulse edges",
        "Src/Pulse",
        {{"RiseTime", "0.1"}, {"Bias", "0.5"}},
        {{0.1, 1.5, 0}, {0.2, 1.0, -10}, {0.5, 0.5, 0}, {0.8, 1.0, 10}, {0.9, 1.5, 0}},
    },
    {"chirp in hertz with defaults",
     "Src/Chirpsignal",
     {},
     {{0.0, 0, 2 * kPi},
      {0.5, std::sin(2 * kPi * 1.625), 2 * kPi * 5.5 * std::cos(2 * kPi * 1.625)},
      {2.0, std::sin(2 * kPi * 15.5), 2 * kPi * 10 * std::cos(2 * kPi * 15.5)}}},
    {"chirp in radians",
     "Src/Chirpsignal",
     {{"StartFrequencyRads", "1"}, {"StopFrequencyRads", "3"}, {"TargetTime", "2"}},
     {{1.0, std::sin(1.5), 2 * std::cos(1.5)}, {3.0, std::sin(7.0), 3 * std::cos(7.0)}}},
};

// Each row gets a fresh block, so no state carries over from one row to the next. These sources
// depend on time alone, hence the check that they register neither inputs nor states.
TEST(TimedSources, ValuesAndDerivatives) {
    for (const auto& c : kSources) {
        SCOPED_TRACE(c.what);
        Built b(c.key, c.params);
        EXPECT_TRUE(b.creator.inputs.empty());
        EXPECT_TRUE(b.creator.states.empty());
        ExpectSamples(b, c.samples, 1e-9);
    }
}

// With Width 0.2 and Delay 0.3 the high part must last until 0.3 + 0.2 / 2 = 0.4 in each period,
// and it must already be high at the period's start. Three periods show that the pattern repeats.
TEST(TimedSources, DelayedPulseIsHighAtTheStartOfEachPeriod) {
    Built b("Src/Pulse", {{"Width", "0.2"}, {"Delay", "0.3"}});
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        for (double f : {0.0, 0.2, 0.4})
            ExpectValues({1}, b.creator.Read(*b.object, "Out", k + f));
        for (double f : {0.41, 0.7, 0.99})
            ExpectValues({0}, b.creator.Read(*b.object, "Out", k + f));
    }
}

// The frequency rises linearly up to TargetTime and is constant afterwards, so two formulas meet
// there. Both must give (0.3 + 2.1) / 2 * 1.7 = 2.04 cycles at 1.7 s; a formula that used the
// final frequency from time 0 would jump.
TEST(TimedSources, ChirpPhaseIsContinuousAtTheTargetTime) {
    Built b("Src/Chirpsignal",
            {{"StartFrequencyHz", "0.3"}, {"StopFrequencyHz", "2.1"}, {"TargetTime", "1.7"}});
    const double before = b.creator.Read(*b.object, "Out", 1.7 - 1e-9)[0];
    const double after = b.creator.Read(*b.object, "Out", 1.7 + 1e-9)[0];
    // At 2.1 Hz the sine changes by at most about 13.2 per second, so 2e-9 s apart the reads
    // differ by under 3e-8, well inside the tolerance.
    EXPECT_NEAR(before, after, 1e-7);
}

// Lists of three values go to the signals one by one, while a single value is shared by all of
// them and announced in the log. Parameters that are not given are logged with the default used.
TEST(TimedSources, EverySignalHasItsOwnValues) {
    Built b("Src/Sine",
            {{"PortWidth", "3"}, {"FHz", "0, 0.25, 0.5"}, {"PhaseDeg", "90"}, {"Amplitude", "2"}});
    EXPECT_TRUE(b.creator.Logged("Simobject <B>, Parameter <Amplitude>: Only one value found. "
                                 "This will be used for all signals."));
    EXPECT_TRUE(b.creator.Logged(
        "Simobject <B>, Parameter <Bias>: Not found. Default value 0 will be used."));
    EXPECT_TRUE(b.creator.Logged(
        "Simobject <B>, Parameter <StopTime>: Not found. Default value -1 will be used."));
    // At 1 s the phases are 90, 180 and 270 degrees, so 2 * sin gives 2, 0 and -2.
    ExpectValues({2, 0, -2}, b.creator.Read(*b.object, "Out", 1.0), 1e-12);
    // The middle signal turns at pi / 2 rad/s, so its derivative is 2 * pi / 2 * cos(pi) = -pi.
    // The first has frequency 0, and the third is at an extreme.
    ExpectValues({0, -kPi, 0}, b.creator.Read(*b.object, "OutDot", 1.0), 1e-12);
}

TEST(TimedSources, RampTellsOnceThatItsDerivativeIsZero) {
    Built b("Src/Ramp", {{"PortWidth", "2"}, {"StartTime", "2"}, {"StopTime", "2"}});
    // The tabs belong to the message, because std::count compares whole log lines.
    const std::string line = "Simobject <B>: Start time and stop time is very close, and "
                             "derivative output\t\t\tport will always be set to zero.";
    // One line for the block, although two signals are affected.
    EXPECT_EQ(1, std::count(b.creator.log.begin(), b.creator.log.end(), line));
}

// A block key, the parameters that must be refused, and the full text of the error, prefix
// included.
struct ErrorCase {
    const char* key;
    Params params;
    const char* message;
};

// The rows also pin down where limits lie. The sine refuses equal start and stop times when they
// are not 0, while the step and the ramp refuse only an earlier stop. RiseTime 0.3 fails because
// the default Width is 0.5, and half of that is 0.25.
const ErrorCase kErrors[] = {
    {"Src/Sine",
     {{"PortWidth", "0"}, {"FHz", "1"}, {"PhaseRad", "0"}},
     "Simobject <B>: The port size needs to be at least 1."},
    {"Src/Pulse", {{"PortWidth", "-1"}}, "Simobject <B>: The port size needs to be at least 1."},
    {"Src/Sine", {{"PhaseRad", "0"}}, "Simobject <B>: Neither PeriodS or FHz are specified."},
    {"Src/Sine",
     {{"PeriodS", "1"}, {"FHz", "1"}, {"PhaseRad", "0"}},
     "Simobject <B>: Both PeriodS and FHz are specified,"},
    {"Src/Sine", {{"FHz", "1"}}, "Simobject <B>: Neither PhaseDeg or PhaseRad are specified."},
    {"Src/Sine",
     {{"PeriodS", "0"}, {"PhaseRad", "0"}},
     "Simobject <B>, Parameter <PeriodS>: Must not be zero"},
    {"Src/Sine",
     {{"PortWidth", "3"}, {"FHz", "1"}, {"PhaseRad", "0"}, {"Amplitude", "1,2"}},
     "Simobject <B>, Parameter <Amplitude>: The port size and the number of start values "
     "differs."},
    {"Src/Sine",
     {{"FHz", "1"}, {"PhaseRad", "0"}, {"StartTime", "2"}, {"StopTime", "2"}},
     "Simobject <B>: Stop time must be higher than start time or less than zero (to specify no "
     "infinity duration."},
    {"Src/Step",
     {{"StartTime", "2"}, {"StopTime", "1"}},
     "Simobject <B>: Stop time must be higher than or equal to start time."},
    {"Src/Ramp",
     {{"StartTime", "2"}, {"StopTime", "1"}},
     "Simobject <B>: Stop time must be higher than or equal to start time."},
    {"Src/Chirpsignal",
     {{"StartFrequencyHz", "1"}, {"StopFrequencyRads", "3"}},
     "Simobject <B>: Radians and Hertz cannot be mixed for start end end frequency"},
    {"Src/Chirpsignal",
     {{"TargetTime", "0"}},
     "Simobject <B>, Parameter <TargetTime>: Must be greater than zero!"},
    {"Src/Pulse",
     {{"Period", "0"}},
     "Simobject <B>, Parameter <Period>: Must be greater than zero"},
    {"Src/Pulse",
     {{"Period", "-1"}},
     "Simobject <B>, Parameter <Period>: Must be greater than zero"},
    {"Src/Pulse",
     {{"Width", "-0.1"}},
     "Simobject <B>, Parameter <Width>: Must be greater than zero"},
    {"Src/Pulse",
     {{"RiseTime", "-0.1"}},
     "Simobject <B>, Parameter <RiseTime>: Must be greater than zero"},
    {"Src/Pulse",
     {{"RiseTime", "0.3"}},
     "Simobject <B>, Parameter <RiseTime>: Must smaller than Width/2"},
    {"Src/Random",
     {{"RandomType", "Gaussian"}},
     "Simobject <B>, Parameter <RandomType>: The variable must be <ConstRandom> or "
     "<VariableRandom>"},
    {"Src/Random",
     {{"RandomMin", "2"}, {"RandomMax", "1"}},
     "Simobject <B>, Parameter <RandomMax>: RandomMax is less than RandomMin!"},
};

TEST(TimedSources, ConstructionErrors) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.message, ConstructionError(c.key, c.params));
    }
}

// The third signal has equal limits and must therefore stay exactly at 7, which also covers a
// range of zero width.
TEST(RandomSource, StaysWithinItsLimits) {
    Built b("Src/Random",
            {{"PortWidth", "3"}, {"RandomMin", "-0.3, 5, 7"}, {"RandomMax", "0.1, 5.5, 7"}});
    // The block is set up at time 0 before the loop starts its steps at 0.01.
    b.object->FinalSetup(0.0, nullptr, &b.creator);
    bool moved = false;
    std::vector<double> first = b.creator.Read(*b.object, "Out", 0.0);
    for (int i = 1; i < 2000; ++i) {
        b.object->RunStateUpdate(0.01 * i, nullptr, nullptr);
        const auto v = b.creator.Read(*b.object, "Out", 0.01 * i);
        ASSERT_TRUE(v[0] >= -0.3 && v[0] <= 0.1) << v[0];
        ASSERT_TRUE(v[1] >= 5 && v[1] <= 5.5) << v[1];
        ASSERT_EQ(7.0, v[2]);
        // Without this check a source stuck at one value inside its limits would pass.
        moved = moved || v[0] != first[0];
    }
    EXPECT_TRUE(moved);
}

TEST(RandomSource, DrawsOncePerStepWithTheChangeSinceTheStepBefore) {
    Built b("Src/Random", {{"RandomMin", "10"}, {"RandomMax", "20"}});
    b.object->FinalSetup(1.0, nullptr, &b.creator);
    const double first = b.creator.Read(*b.object, "Out", 1.0)[0];
    b.object->RunStateUpdate(1.5, nullptr, nullptr);
    const double drawn = b.creator.Read(*b.object, "Out", 1.5)[0];
    EXPECT_GE(drawn, 10.0);
    EXPECT_LE(drawn, 20.0);
    // Every read within the step, at any of its times, sees the step's sample.
    for (double t : {1.5, 1.8, 1.6, 2.0}) {
        EXPECT_EQ(drawn, b.creator.Read(*b.object, "Out", t)[0]);
        // The divisor is the step from 1.0 to 1.5, whatever time is read. A change from 12 to 15,
        // for example, gives 3 / 0.5 = 6 at all four times.
        EXPECT_NEAR((drawn - first) / 0.5, b.creator.Read(*b.object, "OutDot", t)[0], 1e-12);
    }
    // A step started again at the same time draws anew with no time between: derivative 0.
    b.object->RunStateUpdate(1.5, nullptr, nullptr);
    EXPECT_EQ(0.0, b.creator.Read(*b.object, "OutDot", 1.7)[0]);
}

// The samples exist right after construction, as this test reads them without FinalSetup or a
// state update. The comparison is exact, since held values must not change at all.
TEST(RandomSource, ConstantModeHoldsItsFirstSamples) {
    Built b("Src/Random", {{"RandomType", "ConstRandom"}, {"PortWidth", "2"}});
    const auto first = b.creator.Read(*b.object, "Out", 0.0);
    for (double t : {0.5, 1.0, 7.0}) {
        EXPECT_EQ(first, b.creator.Read(*b.object, "Out", t));
        ExpectValues({0, 0}, b.creator.Read(*b.object, "OutDot", t));
    }
}

// An unseeded generator must behave as one seeded with 1, just as rand() does before any call to
// srand.
TEST(Rand15, FollowsTheStandardReferenceSequence) {
    baselib::Rand15 unseeded;
    baselib::Rand15 seeded;
    seeded.Seed(1);
    // rand() of the C standard's example implementation after srand(1).
    for (int expected : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419}) {
        EXPECT_EQ(expected, unseeded.Next());
        EXPECT_EQ(expected, seeded.Next());
    }
    baselib::Rand15 g;
    // This seed is above the largest signed 32-bit value, so the loop also covers seeds with the
    // top bit set. Results must stay within 15 bits, 0 to 32767.
    g.Seed(0xDEADBEEF);
    for (int i = 0; i < 100000; ++i) {
        const int r = g.Next();
        ASSERT_TRUE(r >= 0 && r <= 32767) << r;
    }
}

} // namespace
