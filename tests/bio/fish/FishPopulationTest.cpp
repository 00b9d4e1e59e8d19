// The fish population driven through a test creator: construction, ports and states, the
// initial fish cloud, the update gate and the given-state set-up.
#include "fish/FishPopulation.h"

#include "CDefaultEnvironment.h"
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CNCField.h"
#include "CPrintDuringExec.h"
#include "CageLab.h"
#include "FishTestSupport.h"
#include "IStateUpdater.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "fish/PelletField.h"

#include <array>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

using basetest::TestCreator;
using ::testing::HasSubstr;

namespace {

// Fills the output vector handed to the initial-condition set-up, so that an entry still NaN
// afterwards shows that the set-up left that state alone.
const double kNaN = std::nan("");

using fishtest::Population;

// Builds a population and gives back the text of the CExceptions its constructor throws, or "no
// error" if it builds. The map is taken by value, so a caller can change one entry and try again.
// Exceptions of other types are not caught here and fail the test that called.
std::string ConstructionError(std::map<std::string, std::string> parameters, double stepSize = 0.1,
                              const char* integrator = "Engine") {
    try {
        Population p(std::move(parameters), stepSize, integrator);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

// Writes into a copy of the state vector, as the engine's updater does.
struct Updater final : IStateUpdater {
    // Keeps a reference, so the vector must outlive the updater; a write through the updater shows
    // at once in the caller's vector.
    explicit Updater(std::vector<double>& states_) : states(states_) {}
    void SetStates(int first, const double* values, int count) override {
        // The range is not checked: first + count must not pass the end of the vector.
        std::copy(values, values + count, states.begin() + first);
    }
    std::vector<double>& states;
};

// Rewrites the standard input files before each test, because building a population reads files
// named by its parameters. This SetUp is the fixture's hook and is separate from
// Population::SetUp, which the tests call themselves to get a state vector.
class FishPopulationTest : public ::testing::Test {
protected:
    void SetUp() override { fishtest::WriteStandardFiles(); }
};

TEST_F(FishPopulationTest, FishCountStatesPortsAndInfo) {
    auto parameters = fishtest::PopulationParameters(10);
    parameters["SuperIndividualBasedNumber"] = "3";
    parameters["ExternalTopConnection"] = "1";
    parameters["OutputCageNode"] = "1";
    parameters["NumNetOutPos"] = "1";
    parameters["RadNetOut"] = "1";
    parameters["DepthNetOut"] = "2";
    Population p(parameters);
    EXPECT_EQ(p.population->FishCount(), 4); // ceil(10 / 3)
    const auto& states = p.creator.states;
    // Ten states per individual, so 4 x 10 = 40. As the tests below use them, 0 to 2 are the
    // position, 3 to 5 the velocity, 6 the gut content, 7 the energy and 8 the structural volume.
    EXPECT_EQ(states.at("FishStateArray").count, 40);
    // The array is registered without an initial value; its numbers come from the
    // initial-condition set-up or are given from outside.
    EXPECT_FALSE(states.at("FishStateArray").hasInitial);
    EXPECT_EQ(states.at("PelletsEaten").count, 1);
    // The fish follow the cage's states.
    EXPECT_GT(states.at("FishStateArray").first, states.at("NetVelocity").first);
    EXPECT_EQ(states.at("PelletsEaten").first, states.at("FishStateArray").first + 40);
    EXPECT_TRUE(p.creator.Logged("Simobject <Pop>: 4 fish initialised"));

    const std::pair<const char*, int> ports[] = {
        {"DragForceNet", 3},     {"DragForceSkirt", 3},    {"DragForceDepth", 3},
        {"TopOutForceNet1", 3},  {"TopOutForceNet8", 3},   {"CageVolume", 3},
        {"BotOutPos", 3},        {"BotOutVel", 3},         {"RingOutPos", 3},
        {"NetOutPos", 3},        {"NetOutPos1", 3},        {"CageTopCentre", 3},
        {"CageWakePosition", 3}, {"FishMeanPosition", 3},  {"NetTrackOutPosition", 12},
        {"Ingestion", 2},        {"FishSwimmingSpeed", 3}, {"FishSwimmingSpeedRelative", 3},
        {"NetCDFOutput", 3},     {"CageNodePos1", 3},      {"CageNodePos33", 3}};
    for (const auto& [port, width] : ports) {
        SCOPED_TRACE(port);
        ASSERT_EQ(p.creator.outputs.count(port), 1u);
        EXPECT_EQ(p.creator.outputs.at(port).width, width);
    }
    // Numbered ports start at 1, so several of these names lie one past the last valid number: 8
    // top connections, 1 net output position and 33 nodes. The others belong to options that this
    // parameter set does not switch on.
    for (const char* absent : {"TopOutForceNet9", "TopBodyForce", "PortOutCD1", "NetOutPos2",
                               "ChainOutForce1", "RingOutForce1", "CageNodePos34"})
        EXPECT_EQ(p.creator.outputs.count(absent), 0u) << absent;
    // The cage's inputs belong to the population too.
    for (const char* input : {"WinchLength", "WinchSpeed", "WinchTime", "TopInPos8", "TopInVel8"})
        EXPECT_EQ(p.creator.inputs.count(input), 1u) << input;
    // The population is shared under its own name, and the pointer must be that of the population
    // itself.
    EXPECT_EQ(p.creator.sharedResources.at("Pop"), p.population.get());

    std::vector<double> X = p.SetUp();
    // Zero-based index of the node whose port is numbered 33. With three values per node its
    // position starts 3 x 32 = 96 states after the first net position.
    const int node = 32;
    const auto pos = p.creator.Read(*p.population, "CageNodePos33", 0.0, X.data());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pos[static_cast<size_t>(k)],
                  X[static_cast<size_t>(p.creator.states.at("NetPosition").first + 3 * node + k)]);
    const auto wake = p.creator.Read(*p.population, "CageWakePosition", 0.0, X.data());
    EXPECT_EQ(wake, (std::vector<double>{0.0, 0.0, 8.0})); // top centre x, y; apex depth
    EXPECT_EQ(p.creator.Read(*p.population, "Ingestion", 0.0, X.data()),
              (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(X[static_cast<size_t>(p.creator.states.at("PelletsEaten").first)], 0.0);
}

TEST_F(FishPopulationTest, InitialCloudWeightsAndTraits) {
    // Many fish keep the statistical bounds tight: the tolerance on the mean weight below is 4 x
    // 300 / sqrt(2000), about 27.
    const int n = 2000;
    auto parameters = fishtest::PopulationParameters(n);
    parameters["MeanWeight"] = "2000";
    parameters["StdDevWeight"] = "300";
    parameters["GutContentRatio"] = "0.4";
    parameters["InitialFishPosition"] = "1,-2,5,4";
    Population p(parameters);
    const std::vector<double> X = p.SetUp();
    const int first = p.population->FirstFishState();
    // Read from the parameter file rather than written here, so the expected lengths follow the
    // file's value.
    const double delta = fishtest::ParameterValue("ShapeCoefficient");
    double sum = 0, sumSquares = 0;
    for (int i = 0; i < n; ++i) {
        const double* s = &X[static_cast<size_t>(first + 10 * i)];
        // The initial position "1,-2,5,4" gives the centre (1, -2), the depth 5 and the radius 4,
        // so the distance is taken from (1, -2) and not from the origin.
        const double r = std::hypot(s[0] - 1.0, s[1] + 2.0);
        // The bounds are fractions of the disc's area, hence the square roots: 5 % of the area
        // lies within 0.894 m of the centre and 95 % within 3.90 m. The depth is bounded directly,
        // from 0.25 to 4.75 m.
        EXPECT_GE(r, std::sqrt(0.05) * 4.0 - 1e-12);
        EXPECT_LE(r, std::sqrt(0.95) * 4.0 + 1e-12);
        EXPECT_GE(s[2], 0.05 * 5.0 - 1e-12);
        EXPECT_LE(s[2], 0.95 * 5.0 + 1e-12);
        for (int k = 3; k < 6; ++k)
            EXPECT_LE(std::abs(s[k]), 0.1);
        // The gut starts at the given ratio, 0.4, of its largest content, which is proportional to
        // the structural volume. The tolerance is relative to the gut content, so a content of
        // zero would fail.
        EXPECT_NEAR(s[6], 0.4 * s[8] * fishtest::ParameterValue("VolumeToMaxGutVolumeRatio"),
                    1e-12 * s[6]);
        EXPECT_EQ(s[9], 0.0);
        // The weight back from the structural volume.
        const double w = 11200.0 * std::pow(std::cbrt(s[8]) / (100 * delta), 1.0 / 0.333);
        // StatesFromWeight fills both values. V is not compared, since the weight was just derived
        // from the volume state; E checks that the energy state belongs to the same weight.
        double V, E;
        fishtest::StatesFromWeight(w, V, E);
        EXPECT_NEAR(s[7], E, 1e-6 * E);
        sum += w;
        sumSquares += w * w;
    }
    // The standard deviation comes from the mean square less the squared mean, with division by n;
    // for 2000 fish the difference from n - 1 is far below the tolerance.
    const double mean = sum / n, sd = std::sqrt(sumSquares / n - mean * mean);
    EXPECT_NEAR(mean, 2000.0, 4 * 300.0 / std::sqrt(n));
    // Four standard errors again; that of a standard deviation is about sd / sqrt(2n), which makes
    // the tolerance about 19.
    EXPECT_NEAR(sd, 300.0, 4 * 300.0 / std::sqrt(2.0 * n));

    // Traits decode inside their ranges; the speed factors scatter about their means.
    double charSum = 0;
    for (const auto& f : p.population->Records()) {
        // Each record holds a pointer to the one context inside the population, so the address is
        // compared and not the content.
        EXPECT_EQ(f.Context, &p.population->Context());
        EXPECT_EQ(f.FeedingState, Fish::NotMotivated);
        EXPECT_GE(f.ManipulateTimeValue(), 2.0 - 1e-3);
        EXPECT_LE(f.ManipulateTimeValue(), 10.0);
        EXPECT_GE(f.PrefTemperatureLowValue(), 6.0 - 1e-3);
        EXPECT_LE(f.PrefTemperatureLowValue(), 10.0);
        EXPECT_GE(f.PrefTemperatureHighValue(), 14.0 - 1e-3);
        EXPECT_LE(f.PrefTemperatureHighValue(), 18.0);
        // The length is derived from the volume, as cbrt(V) / (100 delta), and is kept in the
        // record; it must agree with the volume in the same record.
        EXPECT_NEAR(f.BodyLength, std::cbrt(f.StructuralVolume) / (100 * delta), 1e-12);
        EXPECT_EQ(f.InitialEnergyStates[2], f.StructuralVolume);
        charSum += f.CharVelocity() / f.BodyLength;
    }
    // The speed factor in body lengths per second is expected to scatter about 0.8 with a
    // deviation of 0.1, so the mean of 2000 fish must lie within about 0.009.
    EXPECT_NEAR(charSum / n, 0.8, 4 * 0.1 / std::sqrt(n));
}

TEST_F(FishPopulationTest, UpdateGateAndUpdatePeriod) {
    auto parameters = fishtest::PopulationParameters(3);
    // Ten integration steps of 0.1 s make one fish update of 1 s, so that evaluations between two
    // updates can be told from those that update.
    parameters["UpdateStepSize"] = "1";
    // S and W switch off the surface and wall responses. The X matches no effect: it prints no
    // message, as the exact text compared at the end shows, and leaves the other effects on.
    parameters["DeactivatedEffects"] = "SWX";
    testsupport::CoutCapture capture;
    std::string printed;
    {
        Population p(parameters, 0.1);
        // Taken straight after construction, so nothing printed by the later evaluations can enter
        // the comparison.
        printed = capture.Text();
        const auto& context = p.population->Context();
        EXPECT_FALSE(context.Effects[Fish::kSurface]);
        EXPECT_FALSE(context.Effects[Fish::kWall]);
        for (int e = Fish::kFeed; e < Fish::kEffectCount; ++e)
            EXPECT_TRUE(context.Effects[e]) << e;
        EXPECT_EQ(context.ParameterSet.UpdateTimeStep, 1.0);
        EXPECT_EQ(context.ParameterSet.InvSqrtUpdateTimeStep, 1.0);

        std::vector<double> X = p.SetUp();
        const int first = p.population->FirstFishState();
        // Fish derivatives are written only at evaluations with t >= UpdateCounter s, and
        // the counter grows with flagged update evaluations only.
        struct Step {
            double t;
            // Passed as the last argument of OdeFcn; it marks an evaluation that may advance the
            // update counter.
            bool flag;
            bool written;
            int counterAfter;
        };
        // With a period of 1 s the fish are due once t reaches the counter. At t = 0 the unflagged
        // call writes and leaves the counter at 0, and the flagged one moves it to 1. Then 0.1 and
        // 0.95 come too early, while 1.0 is due and the flagged call makes it 2. 1.5 is early
        // again, and 2.05 is due and gives 3.
        const Step steps[] = {{0.0, false, true, 0},  {0.0, true, true, 1},  {0.1, true, false, 1},
                              {0.95, true, false, 1}, {1.0, false, true, 1}, {1.0, true, true, 2},
                              {1.5, true, false, 2},  {2.05, true, true, 3}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.t);
            // The filler 123 is a value the fish derivatives do not take here, so an entry that
            // still holds it was not written.
            std::vector<double> dX(X.size(), 123.0);
            p.population->OdeFcn(s.t, X.data(), dX.data(), s.flag);
            // The tenth fish state has a zero derivative whenever the fish are written, so
            // comparing with 0 tells a written entry from the filler.
            EXPECT_EQ(dX[static_cast<size_t>(first + 9)] == 0.0, s.written);
            EXPECT_EQ(p.population->UpdateSteps(), s.counterAfter);
            // The cage's derivatives are written at every evaluation.
            EXPECT_EQ(dX[0], 0.0);
        }
    }
    EXPECT_EQ(printed, "surface response deactivated\r\nwall response deactivated\r\n");

    // Under a controlled step without UpdateStepSize the fish update every 0.2 s; a short
    // period limits the stochastic scale.
    parameters.erase("UpdateStepSize");
    parameters["Tau"] = "1"; // required without a fixed step
    {
        Population p(parameters, 0.0);
        EXPECT_EQ(p.population->Context().ParameterSet.UpdateTimeStep, 0.2);
        EXPECT_NEAR(p.population->Context().ParameterSet.InvSqrtUpdateTimeStep, 1 / std::sqrt(0.2),
                    1e-15);
    }
    parameters["UpdateStepSize"] = "0.01";
    Population p(parameters, 0.0);
    // The period itself is kept at 0.01 s; the limit applies to the stochastic scale alone.
    EXPECT_EQ(p.population->Context().ParameterSet.UpdateTimeStep, 0.01);
    // Unlimited, the scale would be 1 / sqrt(0.01) = 10. It stops at 4.472 = 1 / sqrt(0.05), the
    // value that belongs to a period of 0.05 s.
    EXPECT_EQ(p.population->Context().ParameterSet.InvSqrtUpdateTimeStep, 4.47213595499958);
}

TEST_F(FishPopulationTest, ConstructionErrors) {
    auto parameters = fishtest::PopulationParameters(3);
    parameters["ParameterFilePath"] = "empty/";
    EXPECT_EQ(ConstructionError(parameters), "Simobject <Pop>: Indicated fish parameter file " +
                                                 ShownPath("empty/FishParameters.xml") +
                                                 " not found");
    // Starts again from a full set, because the wrong folder would otherwise raise its own error
    // first.
    parameters = fishtest::PopulationParameters(3);
    EXPECT_THAT(ConstructionError(parameters, 0.1, "Sundials"),
                HasSubstr("cannot run under the Sundials integrator"));
    // The map has no other fault here: the Sundials error came from the integrator argument, which
    // is back at its default in the next call.
    parameters["SuperIndividualBasedNumber"] = "0";
    EXPECT_EQ(ConstructionError(parameters),
              "Simobject <Pop>, Parameter <SuperIndividualBasedNumber>: must be at least 1, got 0");
    parameters = fishtest::PopulationParameters(3);
    parameters.erase("CageNodeFile");
    EXPECT_EQ(ConstructionError(parameters),
              "Simobject <Pop>, Parameter <CageNodeFile>: requested but not found");
}

TEST_F(FishPopulationTest, GivenStatesStillInitialiseEveryRecord) {
    auto parameters = fishtest::PopulationParameters(3);
    parameters["UpdateStepSize"] = "0.5";
    // The second value, the period, is 0 and so out of range. Construction accepts it; the error
    // comes from the set-up calls below.
    parameters["SchoolVarianceParameter"] = "1,0";
    Population p(parameters);
    std::vector<double> X = p.creator.InitialStates();
    const int first = p.population->FirstFishState();
    for (int i = 0; i < 3; ++i) {
        // Zero velocity, a gut content of 0.5, an energy of 1e6 and volumes of 800, 801 and 802,
        // so that a record filled from the wrong fish would show in its body length.
        const double given[10] = {1.0 * i, 0, 3, 0, 0, 0, 0.5, 1e6, 800.0 + i, 0};
        std::copy(given, given + 10, X.begin() + first + 10 * i);
    }
    // The engine calls the initial-condition set-up only while a state is unset (here
    // "PelletsEaten"), which must then check its parameters as well.
    std::vector<double> values(X.size(), kNaN);
    try {
        p.population->InitialConditionSetup(0.0, X.data(), values.data(), &p.creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()), "Simobject <Pop>, Parameter <SchoolVarianceParameter>: "
                                         "the period (second value) must be above 0, got 0");
    }
    // The set-up reads the parameter from the creator at each call, so the same population can be
    // tried again once the value is corrected.
    p.creator.parameters["SchoolVarianceParameter"] = "1,30";
    p.population->InitialConditionSetup(0.0, X.data(), values.data(), &p.creator);
    // The unset state receives its start value, while the fish states, which were given, get none:
    // the first of them is still NaN.
    EXPECT_EQ(values[static_cast<size_t>(p.creator.states.at("PelletsEaten").first)], 0.0);
    EXPECT_TRUE(std::isnan(values[static_cast<size_t>(first)]));
    const double delta = fishtest::ParameterValue("ShapeCoefficient");
    for (int i = 0; i < 3; ++i) {
        const auto& f = p.population->Records()[static_cast<size_t>(i)];
        EXPECT_EQ(f.Context, &p.population->Context());
        EXPECT_NEAR(f.BodyLength, std::cbrt(800.0 + i) / (100 * delta), 1e-12);
        EXPECT_EQ(f.InitialEnergyStates[1], 1e6);
        // Zero would mean that the traits were not drawn; a fish whose states are given needs them
        // as much as one placed by the set-up.
        EXPECT_GT(f.MaxSustVelocityFactor, 0);
    }
}

TEST_F(FishPopulationTest, AllStatesGivenInitialiseInFinalSetup) {
    auto parameters = fishtest::PopulationParameters(2);
    // The letters of all eight effects, so that no response adds to the derivatives checked below.
    parameters["DeactivatedEffects"] = "SWFTLNRV";
    Population p(parameters);
    std::vector<double> X = p.creator.InitialStates();
    const int first = p.population->FirstFishState();
    // Runs to the end of the vector and so fills the pellet counter as well. With no state left
    // unset the initial-condition set-up is not called, and FinalSetup has to prepare the records
    // by itself.
    std::fill(X.begin() + first, X.end(), 0.25);
    // Puts the tenth state of both fish, at offsets 9 and 19, back to zero.
    X[static_cast<size_t>(first + 9)] = X[static_cast<size_t>(first + 19)] = 0.0;
    p.population->FinalSetup(0.0, X.data(), &p.creator);
    for (const auto& f : p.population->Records()) {
        EXPECT_EQ(f.Context, &p.population->Context());
        EXPECT_NEAR(f.BodyLength, std::cbrt(0.25) / 20.0, 1e-12);
    }
    // The behaviour runs on the records now: the velocity relaxes towards rest.
    std::vector<double> dX(X.size(), 0.0);
    p.population->OdeFcn(0.0, X.data(), dX.data(), true);
    // Without any response the velocity decays towards zero with a time constant of 8 s: 0.25 / 8
    // = 0.03125 m/s^2, against the motion.
    EXPECT_NEAR(dX[static_cast<size_t>(first + 3)], -0.25 / 8, 1e-15);
    // A state update with the reorder and the energy hold keeps the states as they were.
    std::vector<double> after = X;
    // Works on a copy, so X remains the reference for the comparison.
    Updater updater(after);
    p.population->StateUpdate(0.1, X.data(), &updater);
    EXPECT_EQ(after, X);
}

// Each thread's generator is seeded once, when the population is built, and its stream runs
// on from one evaluation to the next: two evaluations at one state turn the fish by
// different random amounts, and a second population of the same seed repeats both.
TEST_F(FishPopulationTest, SeededDrawsRunOnFromEvaluationToEvaluation) {
    // Must stand before the two populations, as their generators are seeded when they are built.
    const fishtest::ScopedFishSeed seed("7");
    auto parameters = fishtest::PopulationParameters(6);
    parameters["DeactivatedEffects"] = "SWFTLNV"; // only the stochastic response
    Population a(parameters), b(parameters);
    const std::vector<double> X = a.SetUp();
    // Both start states must agree, since the same X drives both populations from here on; a
    // difference would make the comparison of the rates meaningless, so the test stops.
    ASSERT_EQ(b.SetUp(), X);
    const int first = a.population->FirstFishState();
    // The fish velocity rates of two successive evaluations at t = 100 s (the stochastic
    // response is ramped in over the first minute).
    const auto rates = [&](Population& p) {
        std::vector<std::vector<double>> out;
        for (int evaluation = 0; evaluation < 2; ++evaluation) {
            std::vector<double> dX(X.size(), 0.0);
            // Unflagged, so the update counter stays at 0 and the fish are due in both
            // evaluations.
            p.population->OdeFcn(100.0, X.data(), dX.data(), false);
            std::vector<double> v;
            for (int i = 0; i < 6; ++i)
                for (int k = 3; k < 6; ++k)
                    v.push_back(dX[static_cast<size_t>(first + 10 * i + k)]);
            out.push_back(v);
        }
        return out;
    };
    const auto fromA = rates(a), fromB = rates(b);
    // Holds for both evaluations in order. As the streams belong to threads, it also needs the two
    // populations to give the same fish to the same threads.
    EXPECT_EQ(fromA, fromB);
    int differing = 0;
    for (size_t k = 0; k < fromA[0].size(); ++k)
        differing += fromA[0][k] != fromA[1][k];
    // All 18 rates, three for each of six fish, must change from the first evaluation to the
    // second; a generator seeded afresh at each evaluation would change none.
    EXPECT_EQ(differing, static_cast<int>(fromA[0].size()));
}

// A velocity field that knows the velocity only east of x = 0.
class HalfField : public CNCField {
public:
    explicit HalfField(ISimObjectCreator* creator) : CNCField("Field", creator) {}
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}
    // Fills the output even where it reports failure with 1, so a caller that ignores the return
    // value would pick up wrong numbers. The time goes into the first component, which shows
    // whether the caller's time arrives.
    std::int32_t GetVelocity(double T, const double*, const double* pos, double* out) override {
        out[0] = T;
        out[1] = pos[1];
        out[2] = pos[2];
        return pos[0] > 0.0 ? 0 : 1;
    }
};

// Still water that fails for fish far from the cage's axis, as an environment may.
class FailingEnvironment : public CDefaultEnvironment {
public:
    explicit FailingEnvironment(ISimObjectCreator* creator) : CDefaultEnvironment("Sea", creator) {}
    FluidState GetFluidState(double T, const double* X, const Vec3& pos) override {
        // The message carries x cut to a whole number, so 150.0 reads "150" and the test can
        // compare the complete text.
        if (pos.x > 100.0)
            throw CExceptions("no water at x = " + std::to_string(static_cast<int>(pos.x)));
        return CDefaultEnvironment::GetFluidState(T, X, pos);
    }
};

TEST_F(FishPopulationTest, CurrentSampleAndEnvironmentFailures) {
    auto parameters = fishtest::PopulationParameters(40);
    parameters["NetCDFInput"] = "2,3,4";
    Population p(parameters);
    TestCreator fieldCreator("Field"), seaCreator("Sea", {{"Seadepth", "50"}});
    HalfField field(&fieldCreator);
    FailingEnvironment sea(&seaCreator);
    // Both resources are published after construction and before p.SetUp(), by whose end the
    // population must hold the environment.
    p.creator.publishedResources["NCField"] = &field;
    p.creator.publishedResources["CSeaEnvironment"] = &sea;
    std::vector<double> X = p.SetUp();
    EXPECT_EQ(p.population->Context().Cage.Dynamics.Environment, &sea);
    // Read at t = 5 for the point (2, 3, 4): the field returns the time, then y and z.
    EXPECT_EQ(p.creator.Read(*p.population, "NetCDFOutput", 5.0, X.data()),
              (std::vector<double>{5.0, 3.0, 4.0}));
    {
        // A population whose sampling point lies where the field fails keeps (0, 0, 0).
        auto q = fishtest::PopulationParameters(1);
        // West of x = 0 the field fails, yet it has filled its output with (5, 3, 4); the zeros
        // show that the population discards it.
        q["NetCDFInput"] = "-2,3,4";
        Population r(q);
        r.creator.publishedResources["NCField"] = &field;
        std::vector<double> Y = r.SetUp();
        EXPECT_EQ(r.creator.Read(*r.population, "NetCDFOutput", 5.0, Y.data()),
                  (std::vector<double>{0.0, 0.0, 0.0}));
    }

    // The failure of one fish in the parallel loop reaches the caller, once, and the
    // population evaluates again afterwards.
    const int first = p.population->FirstFishState();
    std::vector<double> dX(X.size(), 0.0);
    // The x position of fish 17, far enough out to make the environment throw for that fish.
    X[static_cast<size_t>(first + 10 * 17)] = 150.0;
    try {
        // An exception that escaped from a worker thread would end the program, so the loop has to
        // hold it back and throw it again on the calling thread.
        p.population->OdeFcn(0.0, X.data(), dX.data(), false);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()), "no water at x = 150");
    }
    // Back inside the limit, the position rate must equal the velocity again, which shows that
    // nothing of the failure was kept.
    X[static_cast<size_t>(first + 10 * 17)] = 1.0;
    p.population->OdeFcn(0.0, X.data(), dX.data(), false);
    EXPECT_EQ(dX[static_cast<size_t>(first + 10 * 17)],
              X[static_cast<size_t>(first + 10 * 17 + 3)]);
}

TEST_F(FishPopulationTest, CapturedPelletsGoFromTheFieldIntoTheGut) {
    // One fish in a cell full of feed: it notices the feed, searches and captures; the
    // state update takes one pellet from the field into its gut.
    Population p(fishtest::PopulationParameters(1));
    std::map<std::string, std::string> grid = {{"numThreads", "1"},
                                               {"dx", "1"},
                                               {"imax", "10"},
                                               {"jmax", "10"},
                                               {"kmax", "8"},
                                               {"feedingLevel", "1"},
                                               {"diffKappaXY", "0"},
                                               {"diffKappaZ", "0"},
                                               {"cageRad", "5"},
                                               {"cageCylDepth", "6"},
                                               {"cageTotDepth", "8"},
                                               {"feederCenterX", "5"},
                                               {"feederCenterY", "5"},
                                               {"feederType", "0"},
                                               {"feederTilt", "1"},
                                               {"feederAirSpeed", "10"},
                                               {"feederAngle", "0"},
                                               {"pelletWeight", "0.25"},
                                               {"sinkingSpeed", "0"},
                                               {"visParticleSize", "0.1"},
                                               {"visParticleMultiplier", "1"},
                                               {"visSinkingSpeedMultiplier", "1"},
                                               {"visParticleTimeToLive", "1"},
                                               {"visParticleColor", "ffffff"},
                                               {"visParticleFadeRate", "0"},
                                               {"visParticleQuota", "1"},
                                               {"visAngleSpread", "0"}};
    // The field's states are numbered after the population's, so that both can share one state
    // vector.
    TestCreator fieldCreator("Feed", grid, static_cast<int>(p.creator.totalStates));
    PelletField field("Feed", &fieldCreator);
    fieldCreator.EndConstruction();
    p.creator.publishedResources["PelletField"] = &field;
    std::vector<double> X = p.SetUp();
    // Adds the field's cells and the three states that follow them. All pointers into X are taken
    // after this, as the resize may move the data.
    X.resize(X.size() + static_cast<size_t>(field.CellCount()) + 3, 0.0);
    field.FinalSetup(0.0, X.data(), &fieldCreator);
    const int first = p.population->FirstFishState();
    const double at[3] = {0.5, 0.5, 3.5};
    for (int k = 0; k < 3; ++k)
        X[static_cast<size_t>(first + k)] = at[k];
    // The grid's 10 x 10 columns of 1 m are centred on the axis, so the fish at (0.5, 0.5, 3.5) is
    // in cell (5, 5, 3). With x running fastest that is 5 + 10 x (5 + 30) = 355.
    const int cell = field.FirstState() + 5 + 10 * (5 + 10 * 3);
    X[static_cast<size_t>(cell)] = 1e9;
    std::vector<double> dX(X.size(), 0.0);
    Updater updater(X);
    const double gut = X[static_cast<size_t>(first + 6)];
    // Each round is a state update followed by a flagged evaluation. Two rounds are needed for the
    // fish to reach the capturing state; the pellet itself moves in the state update after them.
    for (int k = 0; k < 2; ++k) {
        p.population->StateUpdate(0.1 * k, X.data(), &updater);
        p.population->OdeFcn(0.1 * k, X.data(), dX.data(), true);
    }
    ASSERT_EQ(p.population->Records()[0].FeedingState, Fish::Capturing);
    // The counter's rate is already set by the evaluation, before the feed has moved.
    EXPECT_EQ(dX[static_cast<size_t>(p.creator.states.at("PelletsEaten").first)], 1.0);
    p.population->StateUpdate(0.2, X.data(), &updater);
    // One pellet weighs 0.25. Gut, cell and the field's last state change by this same amount, so
    // the feed is conserved; 1e9 - 0.25 is exact in a double, which allows the equality.
    EXPECT_EQ(X[static_cast<size_t>(first + 6)], gut + 0.25);
    EXPECT_EQ(X[static_cast<size_t>(cell)], 1e9 - 0.25);
    EXPECT_EQ(X[static_cast<size_t>(field.FirstState() + field.CellCount() + 2)], 0.25);
    EXPECT_EQ(p.creator.Read(*p.population, "Ingestion", 0.2, X.data()),
              (std::vector<double>{1.0, 1.0}));
}

// Fish states of a population: n fish at the given positions with one velocity.
void PlaceFish(std::vector<double>& X, int first, const std::vector<std::array<double, 3>>& at,
               std::array<double, 3> velocity) {
    // Sets the six motion states of each fish and leaves the other four, gut content and energy
    // states among them, as the set-up made them. X must hold ten states for each position given.
    for (size_t i = 0; i < at.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            X[static_cast<size_t>(first) + 10 * i + k] = at[i][k];
            X[static_cast<size_t>(first) + 10 * i + 3 + k] = velocity[k];
        }
}

TEST_F(FishPopulationTest, ObstacleGuidanceAlongTheNet) {
    auto parameters = fishtest::PopulationParameters(2);
    parameters.insert({{"NumberOfObstacles", "1"},
                       {"ObstacleCircumferentialRate", "0.5"},
                       {"ObstacleDistanceToKeep", "2"},
                       {"ObstacleDepthToKeep", "3"},
                       {"ObstacleInitialPosition", "1,2,3"}});
    Population p(parameters);
    const double at[3] = {3.5, 0.3, 3.5};
    // The creator owns the port, so it stays alive for as long as the population reads it.
    p.creator.ownedPorts.push_back(
        std::make_unique<basetest::TestPort>(std::vector<double>(at, at + 3)));
    p.creator.Connect("PosObstacle", p.creator.ownedPorts.back().get());
    std::vector<double> X = p.SetUp();
    // No evaluation has run yet, so the port gives the configured initial position and not the
    // connected obstacle.
    EXPECT_EQ(p.creator.Read(*p.population, "ObstacleOutGuidance", 0.0, X.data()),
              (std::vector<double>{1, 2, 3}));
    std::vector<double> dX(X.size(), 0.0);
    const auto read = [&](const char* port) {
        return p.creator.Read(*p.population, port, 0.0, X.data());
    };
    // Before t = 1: the initial values, the targets on the obstacle.
    p.population->OdeFcn(0.5, X.data(), dX.data(), false);
    EXPECT_EQ(read("ObstacleOutPosition"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(read("ObstacleOutNormal"), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(read("ObstacleOutDistance"), (std::vector<double>{0}));
    EXPECT_EQ(read("ObstacleOutGuidance"), (std::vector<double>{3.5, 0.3, 3.5}));
    EXPECT_EQ(read("ObstacleOutEtaReference"), (std::vector<double>{3.5, 0.3, 3.5, 0}));
    EXPECT_EQ(read("ObstacleOutVertical"), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(p.population->Context().Cage.Track.ObstacleNetDistance, 0.0);
    // Then: 1.5 m inside the net at column 0 (normal +x), kept 2 m away at 3 m depth, facing
    // the net; the guidance steps 0.5 m along it.
    p.population->OdeFcn(2.0, X.data(), dX.data(), false);
    // The net stands at x = 5 here, so the obstacle at 3.5 is at -1.5; the distance is negative
    // inside the cage.
    EXPECT_NEAR(read("ObstacleOutDistance")[0], -1.5, 1e-12);
    const auto n = read("ObstacleOutNormal");
    EXPECT_NEAR(n[0], 1.0, 1e-12);
    const auto guidance = read("ObstacleOutGuidance");
    EXPECT_NEAR(std::hypot(guidance[0] - 3.5, guidance[1] - 0.3), 0.5, 1e-12);
    EXPECT_GT(guidance[1], 0.3); // towards increasing angle
    const auto eta = read("ObstacleOutEtaReference");
    // The target is 1.5 m to the net plus the 2 m to keep beyond it, 3.5 m in all along the
    // normal.
    EXPECT_NEAR(eta[0], guidance[0] + 3.5, 1e-12); // 2 m out through the net
    // The configured depth counts, not the obstacle's own 3.5 m.
    EXPECT_NEAR(eta[2], 3.0, 1e-12);
    // From outside, looking back at the net means heading towards -x, against the normal.
    EXPECT_NEAR(eta[3], M_PI, 1e-12);
    EXPECT_NEAR(p.population->Context().Cage.Track.ObstacleNetDistance, -1.5, 1e-12);
}

TEST_F(FishPopulationTest, CrowdedObstacleTurnsItsWayOnlyFromTenFish) {
    for (int crowd : {9, 10}) {
        SCOPED_TRACE(crowd);
        auto parameters = fishtest::PopulationParameters(12);
        parameters.insert({{"NumberOfObstacles", "1"},
                           {"ObstacleCircumferentialRate", "-0.5"},
                           {"PrefDistanceObstacle", "2"},
                           {"DeactivatedEffects", "R"}});
        Population p(parameters);
        const std::vector<double> obstacle = {0.0, 0.2, 3.0};
        p.creator.ownedPorts.push_back(std::make_unique<basetest::TestPort>(obstacle));
        p.creator.Connect("PosObstacle", p.creator.ownedPorts.back().get());
        std::vector<double> X = p.SetUp();
        std::vector<std::array<double, 3>> at;
        // The crowd stands within 0.5 m of the obstacle, well inside the preferred 2 m. The
        // remaining fish are more than 7 m away and must not count, so 9 and 10 fall on either
        // side of the threshold.
        for (int i = 0; i < 12; ++i)
            at.push_back(i < crowd ? std::array<double, 3>{0.1 * i - 0.5, 0.2, 3.0}
                                   : std::array<double, 3>{-2.0, -2.5 - 0.5 * i, 3.0});
        PlaceFish(X, p.population->FirstFishState(), at, {0.2, 0.0, 0.0});
        std::vector<double> dX(X.size(), 0.0);
        p.population->OdeFcn(2.0, X.data(), dX.data(), true);
        // From ten fish: the base rate's size times their mean horizontal speed, its sign
        // set against their drift.
        const double rate = p.population->WorkingCircumferentialRate();
        // Below ten fish the configured rate stays as given, sign included. From ten on its size
        // is 0.5 x 0.2 = 0.1; only the size is checked.
        if (crowd < 10)
            EXPECT_EQ(rate, -0.5);
        else
            EXPECT_NEAR(std::abs(rate), 0.5 * 0.2, 1e-12);
    }
}

TEST_F(FishPopulationTest, DensitySpeedsAndMeanPosition) {
    auto parameters = fishtest::PopulationParameters(6);
    // The cage volume is switched on because the overall density divides by it.
    parameters.insert({{"OutputFishDensityGridSize", "2"}, {"CalculateCageVolume", "1"}});
    Population p(parameters);
    std::vector<double> X = p.SetUp();
    // nx = ny = ceil(2 * 5 * 1.5 / 2) = 8 cells of 2 m round the top centre, nz = ceil(13.2 / 2).
    const std::vector<std::array<double, 3>> at = {{0.5, 0.5, 2.5},   {0.7, 0.2, 3.5},
                                                   {-1.0, 3.0, 5.0}, // two in one cell
                                                   {0.5, 0.5, -3.0}, // above the water: first layer
                                                   {-40.0, 0.5, 1.0},   // left of the grid
                                                   {40.0, 40.0, 40.0}}; // beyond its far edges
    PlaceFish(X, p.population->FirstFishState(), at, {0.3, 0.4, 0.0});
    std::vector<double> dX(X.size(), 0.0);
    p.population->OdeFcn(0.0, X.data(), dX.data(), true);
    const auto density = p.creator.Read(*p.population, "FishDensity", 0.0, X.data());
    // A cell of 2 m holds 8 m^3, so one fish in it makes 1000 / 8 = 125 fish per 1000 m^3.
    const double V = p.population->Context().Cage.CageVolume, w = 1000.0 / 8.0;
    EXPECT_NEAR(density[0], 6 * 1000.0 / V, 1e-12);
    // Five occupied cells: one holding two fish, four holding one.
    const double mean = 6.0 / 5, spread = std::sqrt((0.8 * 0.8 + 4 * 0.2 * 0.2) / 5);
    // The mean is taken over occupied cells: 6 / 5 x 125 = 150, with a maximum of 2 x 125 = 250.
    // Fish outside the grid are counted too, in cells at its edge, or the sum would not be 6.
    EXPECT_NEAR(density[1], mean * w, 1e-12);
    EXPECT_NEAR(density[2], 2 * w, 1e-12);
    // The deviations are 0.8 once and -0.2 four times, so the spread is sqrt(0.8 / 5) = 0.4 fish,
    // or 50 per 1000 m^3.
    EXPECT_NEAR(density[3], spread * w, 1e-12);
    EXPECT_NEAR(p.creator.Read(*p.population, "FishSwimmingSpeed", 0.0, X.data())[0], 0.5, 1e-12);
    const auto position = p.creator.Read(*p.population, "FishMeanPosition", 0.0, X.data());
    // All six depths enter the mean, even that of the fish above the water at -3 and those outside
    // the grid.
    EXPECT_NEAR(position[2], (2.5 + 3.5 + 5 - 3 + 1 + 40) / 6.0, 1e-12);

    // One fish keeps the previous values: nothing has been computed yet.
    Population one(fishtest::PopulationParameters(1));
    std::vector<double> Y = one.SetUp();
    // The fish moves at 0.5 m/s, so the zeros read below cannot come from its own speed or
    // position.
    PlaceFish(Y, one.population->FirstFishState(), {{1, 1, 1}}, {0.3, 0.4, 0.0});
    std::vector<double> dY(Y.size(), 0.0);
    one.population->OdeFcn(0.0, Y.data(), dY.data(), true);
    EXPECT_EQ(one.creator.Read(*one.population, "FishSwimmingSpeed", 0.0, Y.data()),
              (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(one.creator.Read(*one.population, "FishMeanPosition", 0.0, Y.data()),
              (std::vector<double>{0, 0, 0}));
}

} // namespace
