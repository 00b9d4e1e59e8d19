// Fish populations as whole models through the engine, with the fish-farm library loaded as
// a plug-in, against an independent integration of the energy budget and the exact lag of
// the swimming speed.
#include "FishTestSupport.h"
#include "ModelTest.h"
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

std::string Integration(double start, double step, double end, const std::string& extra = "") {
    const auto text = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    return "TOUTPUT=\"" + text(start) + "," + text(start) + ":" + text(step) + ":" + text(end) +
           "," + text(end) + "\" " + extra;
}

// The ten states of fish i in a results row, read from the population's state columns.
std::array<double, 10> FishRow(const testsupport::ResultsTable& table, size_t row,
                               const std::string& population, int i) {
    std::array<double, 10> s{};
    for (int k = 0; k < 10; ++k)
        s[static_cast<size_t>(k)] = table.rows[row][table.ColumnIndex(
            population, "FishStateArray_" + std::to_string(10 * i + k))];
    return s;
}

// Gut, reserve and structure of one fish integrated on their own (RK4).
std::array<double, 3> IntegrateBudget(std::array<double, 3> y, double t) {
    double kappa = fishtest::ParameterValue("kappa");
    const double h = 5.0;
    const auto f = [&kappa](const std::array<double, 3>& s) {
        double out[3];
        fishtest::BudgetRates(s[0], s[1], s[2], kappa, out);
        return std::array<double, 3>{out[0], out[1], out[2]};
    };
    for (double done = 0; done < t - 1e-9; done += h) {
        const double dt = std::min(h, t - done);
        std::array<double, 3> k1 = f(y), y2, y3, y4;
        for (int k = 0; k < 3; ++k)
            y2[k] = y[k] + 0.5 * dt * k1[k];
        const auto k2 = f(y2);
        for (int k = 0; k < 3; ++k)
            y3[k] = y[k] + 0.5 * dt * k2[k];
        const auto k3 = f(y3);
        for (int k = 0; k < 3; ++k)
            y4[k] = y[k] + dt * k3[k];
        const auto k4 = f(y4);
        for (int k = 0; k < 3; ++k)
            y[k] += dt / 6 * (k1[k] + 2 * k2[k] + 2 * k3[k] + k4[k]);
    }
    return y;
}

std::string SpeedConnections(const std::string& name, const std::string& north,
                             const std::string& east, const std::string& down) {
    return "<Connection " + name + ".InputFishSpeedNorth=\"" + north + "\" " + name +
           ".InputFishSpeedEast=\"" + east + "\" " + name + ".InputFishSpeedDown=\"" + down +
           "\" " + name + ".InputFishSpeedCenter=\"0,0,0\"/>";
}

TEST(FishModel, GrowthFollowsTheEnergyBudget) {
    ModelTest test("fish_growth");
    fishtest::WriteStandardFiles(fishtest::BehaviourCage());
    struct Case {
        const char* name;
        double weight;   // [g]
        double debStart; // [s]
    };
    const Case cases[] = {{"Small", 800, -1}, {"Large", 3000, -1}, {"Held", 1500, 1800}};
    const double h = 10.0; // [s], Heun: the budget's rates are per day
    std::string objects, selection, connections;
    for (const Case& c : cases) {
        auto p = fishtest::PopulationParameters(2, fishtest::BehaviourCage());
        p["MeanWeight"] = std::to_string(c.weight);
        p["StdDevWeight"] = "0";
        p["GutContentRatio"] = "0.5";
        p["DEBStartTime"] = std::to_string(c.debStart);
        // Every response off; a slow steady swimming speed through the cage, so that no
        // velocity decays into subnormal numbers. An update period below the first stage
        // of a step keeps every evaluation an update evaluation.
        p["DeactivatedEffects"] = "SWFTLNRV";
        p["InitialFishPosition"] = "-6,0,4,1";
        p["UpdateStepSize"] = "0.2";
        p["InputFishSwimmingSpeed"] = "1";
        p["InputFishSpeedDepth"] = "10000,10000,10000";
        objects += fishtest::PopulationObject(c.name, p);
        connections += fishtest::WinchConnections(c.name) +
                       SpeedConnections(c.name, "0.05,0,0", "0.03,0,0", "0.01,0,0");
        selection += std::string(selection.empty() ? "" : ",") + "object." + c.name + ":states";
    }
    const double end = 2 * 3600;
    ASSERT_EQ(
        test.Run(ModelXml(Integration(0, 600, end,
                                      "STEPSIZE=\"10\" INTEGRATORMETHOD=\"4\" FILEOUTPUT=\"union(" +
                                          selection + ")\""),
                          objects, connections)),
        StepResult::kEnded)
        << test.Log();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 13u);
    const double ratio = fishtest::ParameterValue("VolumeToMaxGutVolumeRatio");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double V0, E0;
        fishtest::StatesFromWeight(c.weight, V0, E0);
        const double G0 = 0.5 * V0 * ratio;
        for (size_t row = 0; row < table.times.size(); ++row) {
            const double t = table.times[row];
            // Held before DEBStartTime: every state update before it resets the energy
            // states, so each row shows one step of the budget, until the last reset a step
            // before DEBStartTime.
            const double budgetTime =
                c.debStart > 0 ? std::min(t, std::max(h, t - c.debStart + h)) : t;
            const auto expected = IntegrateBudget({G0, E0, V0}, budgetTime);
            const double tolerance = 2e-6;
            for (int i = 0; i < 2; ++i) {
                const auto s = FishRow(table, row, c.name, i);
                EXPECT_NEAR(s[6], expected[0], tolerance * G0) << t;
                EXPECT_NEAR(s[7], expected[1], tolerance * E0) << t;
                EXPECT_NEAR(s[8], expected[2], tolerance * V0) << t;
                EXPECT_EQ(s[9], 0.0);
                if (c.debStart < 0) {
                    const double a1 = fishtest::ParameterValue("a1_G");
                    EXPECT_NEAR(s[6], G0 * std::exp(-5.8 * a1 * t / 86400), 2e-6 * G0);
                }
            }
        }
        EXPECT_GT(FishRow(table, table.times.size() - 1, c.name, 0)[8], V0); // grown
    }
}

// Six fish in three speed layers, from given states at rest.
struct LayerRun {
    static constexpr int kFish = 6;
    const double north[3] = {0.05, -0.05, 0.02}; // [m/s] per layer
    const double east[3] = {0.0, 0.02, -0.02};
    const double depth[3] = {1.0, 3.0, 5.0}; // of the fish in each layer [m]

    double X0(int k) const { return 0.3 * k; }
    int Layer(int k) const { return k % 3; }

    std::string Model(double start, double end, const std::string& extra) const {
        auto p = fishtest::PopulationParameters(kFish, fishtest::BehaviourCage());
        p["DeactivatedEffects"] = "SWFTLNRV"; // the fish far from the net's bottom
        p["UpdateStepSize"] = "0.02";         // below the first stage of the step
        p["InputFishSwimmingSpeed"] = "1";
        p["InputFishSpeedDepth"] = "2,4,6";
        p["FishPosOutputTimeInterval"] = "10";
        p["FishPosOutputFile"] = "pos";
        std::string states;
        for (int k = 0; k < kFish; ++k) {
            const double s[10] = {X0(k), 0.5, depth[Layer(k)], 0, 0, 0, 0, 2e6, 700, 0};
            for (double v : s)
                states += (states.empty() ? "" : ",") + std::to_string(v);
        }
        const auto list = [](const double* v) {
            return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]);
        };
        // A step of 1/8 s adds up to the position-file times exactly.
        return ModelXml(
            Integration(start, 10, end,
                        "STEPSIZE=\"0.125\" FILEOUTPUT=\"object.Fish:states\" " + extra),
            fishtest::PopulationObject("Fish", p),
            fishtest::WinchConnections("Fish") +
                SpeedConnections("Fish", list(north), list(east), "0,0,0"),
            "<InitialCondition Fish.FishStateArray=\"" + states + "\"/>");
    }
    // Position and velocity of fish k at time t: the velocity lags its layer's speed with
    // a time constant of 8 s.
    std::array<double, 6> Exact(int k, double t) const {
        const double lag = 1.0 - std::exp(-t / 8.0), travel = t - 8.0 * lag;
        const int l = Layer(k);
        return {X0(k) + north[l] * travel,
                0.5 + east[l] * travel,
                depth[l],
                north[l] * lag,
                east[l] * lag,
                0.0};
    }
};

std::vector<std::array<double, 10>> SortedFish(const testsupport::ResultsTable& table, size_t row) {
    std::vector<std::array<double, 10>> fish;
    for (int i = 0; i < LayerRun::kFish; ++i)
        fish.push_back(FishRow(table, row, "Fish", i));
    std::sort(fish.begin(), fish.end());
    return fish;
}

TEST(FishModel, LayerSpeedsLagByEightSecondsAndPositionLinesKeepTheirFish) {
    const LayerRun run;
    {
        ModelTest test("fish_layers");
        fishtest::WriteStandardFiles(fishtest::BehaviourCage());
        ASSERT_EQ(test.Run(run.Model(0, 60, "")), StepResult::kEnded) << test.Log();
        // Line k of every position file is fish k of the initial states, wherever the
        // neighbour order has moved it in the state vector meanwhile.
        for (int t = 0; t <= 60; t += 10) {
            SCOPED_TRACE(t);
            std::ifstream file(test.File("pos" + std::to_string(t) + ".dat"));
            ASSERT_TRUE(file.is_open());
            for (int k = 0; k < LayerRun::kFish; ++k) {
                std::array<double, 6> line{};
                for (double& v : line)
                    file >> v;
                const auto exact = run.Exact(k, t);
                for (int a = 0; a < 6; ++a)
                    EXPECT_NEAR(line[a], exact[a], 1e-5 * (1 + std::abs(exact[a])))
                        << k << " " << a;
            }
            double centre[6];
            for (double& v : centre)
                file >> v;
            EXPECT_EQ(centre[0], 0.0);
            std::string rest;
            EXPECT_FALSE(file >> rest);
        }
    }

    // Half the run, its final states, then the second half from that file: the fish go on
    // as the exact solution says, whichever order the file holds them in.
    ModelTest first("fish_restart_first");
    fishtest::WriteStandardFiles(fishtest::BehaviourCage());
    ASSERT_EQ(first.Run(run.Model(0, 30, "FINALSTATESFILE=\"half.bin\"")), StepResult::kEnded)
        << first.Log();
    const std::string states = first.File("half.bin");
    ModelTest second("fish_restart_second");
    fishtest::WriteStandardFiles(fishtest::BehaviourCage());
    ASSERT_EQ(second.Run(run.Model(30, 60, "INITIALSTATESFILE=\"" + states + "\"")),
              StepResult::kEnded)
        << second.Log();
    const auto table = second.Results();
    const size_t row = table.times.size() - 1;
    const double t = table.times[row];
    ASSERT_GT(t, 50.0);
    const auto restarted = SortedFish(table, row);
    std::vector<std::array<double, 6>> exact;
    for (int k = 0; k < LayerRun::kFish; ++k)
        exact.push_back(run.Exact(k, t));
    std::sort(exact.begin(), exact.end());
    const auto energy = IntegrateBudget({0.0, 2e6, 700.0}, t);
    for (int i = 0; i < LayerRun::kFish; ++i) {
        for (int a = 0; a < 6; ++a)
            EXPECT_NEAR(restarted[i][a], exact[i][a], 1e-5 * (1 + std::abs(exact[i][a]))) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(restarted[i][6 + k], energy[k], 1e-6 * (1 + energy[k])) << i;
    }
}

TEST(FishModel, ExamplePopulationRuns) {
    ModelTest test("fish_example");
    const std::string folder = testsupport::SourceDir() + "/examples/bio/";
    std::string xml = testsupport::ReadFile(folder + "fish_population.xml");
    for (size_t at = xml.find("../../examples/bio/"); at != std::string::npos;
         at = xml.find("../../examples/bio/"))
        xml.replace(at, 19, folder);
    xml.replace(xml.find("0,0:60:600,600"), 14, "0,0:10:30,30"); // half a minute of it
    ASSERT_EQ(test.Run(xml), StepResult::kEnded) << test.Log();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 4u);
    for (const auto& row : table.rows)
        for (double v : row)
            EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::ifstream(test.File("salmon_positions_0.dat")).is_open());
}

TEST(FishModel, FishStayInTheirCage) {
    // 300 fish with every response in a rigid cage (radius 8 m, wall 8 m, cone to 12 m) in
    // still water for ten minutes.
    ModelTest test("fish_in_cage");
    const auto cage = fishtest::BehaviourCage();
    fishtest::WriteStandardFiles(cage);
    const int n = 300;
    auto p = fishtest::PopulationParameters(n, cage);
    p["MeanWeight"] = "1500";
    p["UpdateStepSize"] = "0.2";
    ASSERT_EQ(test.Run(ModelXml(Integration(0, 10, 600,
                                            "STEPSIZE=\"0.2\" INTEGRATORMETHOD=\"0\" "
                                            "FILEOUTPUT=\"object.Fish:states\""),
                                fishtest::PopulationObject("Fish", p),
                                fishtest::WinchConnections("Fish"))),
              StepResult::kEnded)
        << test.Log();
    const auto table = test.Results();
    const double up = fishtest::ParameterValue("PrefDistanceUp");
    const double side = fishtest::ParameterValue("PrefDistanceSide");
    const double down = fishtest::ParameterValue("PrefDistanceDown");
    const double delta = fishtest::ParameterValue("ShapeCoefficient");
    double shallowest = 1e9, widest = 0, deepest = 0, fastest = 0;
    int outside = 0, samples = 0;
    for (size_t row = 0; row < table.times.size(); ++row)
        for (int i = 0; i < n; ++i) {
            const auto s = FishRow(table, row, "Fish", i);
            for (double v : s)
                ASSERT_TRUE(std::isfinite(v));
            const double r = std::hypot(s[0], s[1]);
            // The net's bottom below a fish at radius r: the cone, or the wall's foot.
            const double floor = cage.depth + cage.cone * std::max(0.0, 1.0 - r / cage.radius);
            shallowest = std::min(shallowest, s[2]);
            widest = std::max(widest, r - cage.radius);
            deepest = std::max(deepest, s[2] - floor);
            // No fish is faster than its speed limit, at most 4 body lengths a second, apart
            // from its start (at most 0.1 m/s per component).
            const double length = std::cbrt(s[8]) / (100 * delta);
            const double speed = std::sqrt(s[3] * s[3] + s[4] * s[4] + s[5] * s[5]);
            fastest = std::max(fastest, speed / (4 * length + 0.18));
            ++samples;
            outside += s[2] < 0 || r > cage.radius || s[2] > floor ? 1 : 0;
        }
    // Excursions stay within the preferred distances and are rare.
    EXPECT_GT(shallowest, -up);
    EXPECT_LT(widest, side);
    EXPECT_LT(deepest, down);
    EXPECT_LT(fastest, 1.0);
    EXPECT_LT(outside, samples / 10);
}

// Steps of 0.1 s add up to times a hair off the whole seconds (1.9999999999999998 after
// twenty of them): the position and node files due every second up to 2 s still come at 0, 1
// and 2 s, each named by its second, and the fish update at each of those steps.
TEST(FishModel, OutputFilesDueEverySecondOverStepsOfATenth) {
    ModelTest test("fish_output_times");
    fishtest::WriteStandardFiles();
    auto p = fishtest::PopulationParameters(3);
    p.insert({{"UpdateStepSize", "0.1"},
              {"FishPosOutputTimeInterval", "1"},
              {"FishPosOutputFile", "pos_"},
              {"FishPosOutputTimeStop", "2"},
              {"CageNodeOutputTimeInterval", "1"},
              {"CageNodeOutputFile", "nodes_"},
              {"CageNodeOutputTimeStop", "2"}});
    ASSERT_EQ(test.Run(ModelXml(Integration(0, 1, 3, "STEPSIZE=\"0.1\" INTEGRATORMETHOD=\"0\""),
                                fishtest::PopulationObject("Fish", p),
                                fishtest::WinchConnections("Fish"))),
              StepResult::kEnded)
        << test.Log();
    const std::vector<int> seconds = {0, 1, 2};
    EXPECT_EQ(fishtest::NumberedFiles(test.Dir(), "pos_"), seconds);
    EXPECT_EQ(fishtest::NumberedFiles(test.Dir(), "nodes_"), seconds);
}

} // namespace
