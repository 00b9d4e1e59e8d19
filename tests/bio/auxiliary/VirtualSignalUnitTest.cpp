// Virtual time, wave-height adaptation and signal conditioning driven directly: inputs from
// test ports, evaluations at chosen times, and each rule checked against values computed
// here.
#include "CExceptions.h"
#include "ObjectRig.h"
#include "TestCreator.h"
#include "auxiliary/IntegratorRemoveMean.h"
#include "auxiliary/PreprocessData.h"
#include "auxiliary/VirtualTime.h"
#include "auxiliary/VirtualWave.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;

namespace {

// Sets TZ for the test's lifetime and restores it.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld)
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadOld)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld = false;
    std::string previous;
};

std::vector<double> Calendar(ObjectRig<VirtualTime>& rig) {
    std::vector<double> values;
    for (const char* port : {"Year", "Month", "Day", "Hour", "Minute", "Second"})
        values.push_back(rig.Out(port));
    return values;
}

TEST(VirtualTime, CalendarOfTheStampInLocalTime) {
    struct Case {
        const char* zone;
        double stamp;
        std::vector<double> calendar;
    };
    const Case cases[] = {
        {"UTC0", 1700000000, {2023, 11, 14, 22, 13, 20}},
        // Whole seconds toward zero.
        {"UTC0", 1700000000.9, {2023, 11, 14, 22, 13, 20}},
        {"UTC0", -0.5, {1970, 1, 1, 0, 0, 0}},
        {"KST-9", 1700000000, {2023, 11, 15, 7, 13, 20}},
        {"EST5", 0, {1969, 12, 31, 19, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.stamp));
        TimeZone zone(c.zone);
        ObjectRig<VirtualTime> rig({});
        EXPECT_EQ(Calendar(rig), std::vector<double>(6, 0.0)) << "before the first step";
        rig.Set("InTimeStamp", {c.stamp});
        rig.Ode(0.0, false);
        EXPECT_EQ(Calendar(rig), std::vector<double>(6, 0.0)) << "a stage evaluation";
        rig.Ode(0.0);
        EXPECT_EQ(Calendar(rig), c.calendar);
        // A stamp no calendar holds keeps the last values.
        for (double bad : {std::nan(""), 1e300}) {
            rig.Set("InTimeStamp", {bad});
            rig.Ode(1.0);
            EXPECT_EQ(Calendar(rig), c.calendar);
        }
    }
}

TEST(VirtualTime, WallClockBeforeMinusTwoSeconds) {
    ObjectRig<VirtualTime> rig({});
    rig.Set("InTimeStamp", {0});
    rig.Ode(-3.0);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::vector<double> calendar = Calendar(rig);
    EXPECT_EQ(calendar[0], local.tm_year + 1900);
    EXPECT_EQ(calendar[2], local.tm_mday);
    EXPECT_EQ(rig.Out("TimeKvSim"), 0.0);
    EXPECT_EQ(rig.creator.Read(*rig.object, "TimeKvSim", 4.5)[0], 4.5);
}

// A duration that holds leaves the deviation alone, so the adapted time runs with T; a
// change makes it the new duration plus the time since the last step.
TEST(VirtualTime, AdaptedTimeFollowsTheDuration) {
    ObjectRig<VirtualTime> rig(
        {{"AdaptiveTime", "1"}, {"CalTimeVeuze", "1"}, {"DeviationVeusz", "100"}});
    struct Step {
        double T, duration, adapted, deviation;
    };
    const Step steps[] = {{1, 0, 1, 0},
                          {2, 0, 2, 0},
                          {3, 10, 11, 8},
                          {4, 10, 12, 8},
                          {4.5, 10.0000005, 12.5, 8},
                          {5, 20, 20.5, 15.5}};
    for (const Step& s : steps) {
        rig.Set("InTimeDuration", {s.duration});
        rig.Ode(s.T);
        EXPECT_DOUBLE_EQ(rig.Out("TimeAdapted", s.T), s.adapted) << s.T;
        EXPECT_DOUBLE_EQ(rig.Out("TimeDeviation", s.T), s.deviation) << s.T;
        EXPECT_DOUBLE_EQ(rig.Out("TimeStampVeusz", s.T), s.adapted + 100) << s.T;
        // Within the step the adapted time runs with the time of the read.
        EXPECT_DOUBLE_EQ(rig.Out("TimeAdapted", s.T + 0.25), s.adapted + 0.25) << s.T;
    }
}

std::map<std::string, std::string> WaveParameters(std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> p = {{"UpdateInterval", "2"},  {"UpdateTolerance", "0.2"},
                                            {"InputInterval", "0.5"}, {"InitialHs", "0.7"},
                                            {"InitialTm", "4"},       {"InitialDirection", "0.3"}};
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

TEST(VirtualWave, InitialValuesThenThePassThrough) {
    ObjectRig<VirtualWave> rig(WaveParameters({}));
    rig.Set("InHs", {2});
    rig.Set("InTm", {6});
    rig.Set("InDir", {1});
    rig.StepStart(0.05);
    EXPECT_EQ(rig.Out("OutHs"), 0.7);
    EXPECT_EQ(rig.Out("OutTm"), 4);
    EXPECT_EQ(rig.Out("OutDir"), 0.3);
    for (double T : {0.1, 1.9}) {
        rig.Set("InHs", {T});
        rig.StepStart(T);
        EXPECT_EQ(rig.Out("OutHs"), T);
        EXPECT_EQ(rig.Out("OutTm"), 6);
        EXPECT_EQ(rig.Out("OutDir"), 1);
    }
}

// The first update at T = 2 s: samples at 0, 0.5, 1 and 1.5 s fill each window in the
// start-up phase, and the one at 2 s replaces the oldest. Each case gives the sensors'
// vertical positions at those five times and their measured deviations. The moving sensor's
// last four samples 0, 2, 0, 2 have mean 1 and standard deviation 1, so it adds m - 1 to the
// sum; a flat sensor adds nothing but counts. The pass-through left OutHs = H, the target is
// H (1 + sum / N), clamped into H (1 -+ 0.2) (or H -+ 0.3 when absolute), and
// OutTm = sqrt(1 + rho) P within [1, 20].
TEST(VirtualWave, UpdateFromTheWindowStatistics) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> extra;
        std::vector<std::vector<double>> z; // per sensor, at 0, 0.5, 1, 1.5, 2 s
        std::vector<double> measured;
        double H, P;
        double hs, tm, delta; // worked out by hand
    };
    const std::vector<double> wave = {9, 0, 2, 0, 2};
    const std::vector<double> flat = {3, 3, 3, 3, 3};
    const Case cases[] = {
        {"within the band", {}, {wave}, {1.1}, 2, 6, 2.2, std::sqrt(1.1) * 6, 0.1},
        {"above the relative band", {}, {wave}, {3.0}, 2, 6, 2.4, std::sqrt(1.2) * 6, 0.2},
        {"below the relative band", {}, {wave}, {0.2}, 2, 6, 1.6, std::sqrt(0.8) * 6, -0.2},
        {"absolute band",
         {{"RelativeTolerance", "0"}, {"UpdateTolerance", "0.3"}},
         {wave},
         {3.0},
         2,
         6,
         2.3,
         std::sqrt(1.15) * 6,
         0.3},
        {"a flat window adds nothing but counts",
         {{"InDispNum", "2"}},
         {wave, flat},
         {1.3, 7},
         2,
         6,
         2.3, // sum 0.3 over two sensors
         std::sqrt(1.15) * 6,
         0.15},
        {"no input height", {}, {wave}, {3.0}, 0, 30, 0, 20, 0},
        {"a short period", {}, {wave}, {0.2}, 2, 0.5, 1.6, 1, -0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ObjectRig<VirtualWave> rig(WaveParameters(c.extra));
        const size_t n = c.z.size();
        rig.Set("InHs", {c.H});
        rig.Set("InTm", {c.P});
        rig.Set("InDir", {0.4});
        for (size_t i = 0; i < n; ++i)
            rig.Set("InDispMeaStd" + std::to_string(i + 1), {c.measured[i]});
        const double times[5] = {0, 0.5, 1, 1.5, 2};
        for (int k = 0; k < 5; ++k) {
            for (size_t i = 0; i < n; ++i)
                rig.Set("InDispSim" + std::to_string(i + 1), {0, 0, c.z[i][size_t(k)]});
            rig.StepStart(times[k]);
        }
        EXPECT_NEAR(rig.Out("OutHs"), c.hs, 1e-12);
        EXPECT_NEAR(rig.Out("OutTm"), c.tm, 1e-12);
        EXPECT_NEAR(rig.Out("OutDelta"), c.delta, 1e-12);
        EXPECT_EQ(rig.Out("OutDir"), 0.4);
    }
}

// With U = 0 no start-up phase fills the windows, and with N = 0 there is nothing to average:
// both update with δ = 0.
TEST(VirtualWave, EmptyWindowsAndNoSensors) {
    for (const char* sensors : {"1", "0"}) {
        SCOPED_TRACE(sensors);
        ObjectRig<VirtualWave> rig(
            WaveParameters({{"UpdateInterval", "0"}, {"InDispNum", sensors}}));
        rig.Set("InHs", {1});
        rig.Set("InTm", {5});
        rig.StepStart(0.0);
        EXPECT_NEAR(rig.Out("OutHs"), 0.8, 1e-12); // "InitialHs" 0.7 clamped into [0.8, 1.2]
        EXPECT_NEAR(rig.Out("OutTm"), std::sqrt(0.8) * 5, 1e-12); // rho = -0.2
    }
}

TEST(IntegratorRemoveMean, MeanStartUpPullAndDeadBand) {
    // A constant input: from the first step start on the mean is the input, the rate 0,
    // at every time of the step.
    {
        ObjectRig<IntegratorRemoveMean> rig({{"PortWidth", "2"}, {"InitialTime", "-1"}});
        rig.Set("In", {1.5, -2});
        rig.StepStart(0.0);
        for (double T : {0.0, 0.1, 0.3}) {
            rig.Ode(T, false);
            EXPECT_EQ(rig.dXdT, (std::vector<double>{0, 0}));
            EXPECT_EQ(rig.creator.Read(*rig.object, "OutMean", T, rig.X.data()),
                      (std::vector<double>{1.5, -2}));
        }
    }
    // Start-up: the pull (target - x)·rate towards "InitialCondition"; then the dead band
    // blends it with the de-meaned input by d = (noise - |r|)/noise.
    ObjectRig<IntegratorRemoveMean> rig({{"InitialCondition", "1"},
                                         {"InitialTime", "5"},
                                         {"InitialRate", "2"},
                                         {"NoiseValue", "0.5"}});
    EXPECT_EQ(rig.X[0], 1.0);
    rig.X[0] = 3;
    rig.Set("In", {0.2});
    rig.StepStart(5);
    rig.Ode(5);
    EXPECT_DOUBLE_EQ(rig.dXdT[0], (1 - 3) * 2.0);
    rig.Set("In", {0.6}); // mean 0.4, r = 0.2, d = 0.6
    rig.StepStart(6);
    rig.Ode(6);
    EXPECT_DOUBLE_EQ(rig.dXdT[0], (1 - 3) * 2.0 * 0.6 + 0.4 * 0.2);
    rig.Set("In", {2.4}); // mean 1.0667, r = 1.3333 beyond the band
    rig.StepStart(7);
    rig.Ode(7);
    EXPECT_DOUBLE_EQ(rig.dXdT[0], 2.4 - (0.2 + 0.6 + 2.4) / 3);
}

TEST(PreprocessData, SoftensSmallValues) {
    struct Case {
        const char* tol;
        const char* pow;
        double in, out;
    };
    const Case cases[] = {
        {"0", "0", 0.3, 0.3},    {"1", "0", 0.3, 0.3}, {"1", "1", 0.5, 0.25}, {"1", "1", 2, 2},
        {"1", "1", -0.5, -0.25}, {"2", "2", 1, 0.25},  {"1e-7", "1", 0, 0},
    };
    for (const Case& c : cases) {
        ObjectRig<PreprocessData> rig({{"DataDecTol", c.tol}, {"DataDecPow", c.pow}});
        rig.Set("In1", {c.in});
        rig.Ode(0, false);
        EXPECT_DOUBLE_EQ(rig.Out("Out1"), c.out) << c.tol << " " << c.pow << " " << c.in;
    }
    TestCreator creator("Obj", {{"InDataNum", "0"}});
    EXPECT_THROW(PreprocessData("Obj", &creator), CExceptions);
}

} // namespace
