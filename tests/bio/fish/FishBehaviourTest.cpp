// The behavioural responses of single fish in a small test context: a rigid cage, the
// parameter file and a neighbour index, without a population around them.
#include "CIntegratorOptions.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "fish/FishContext.h"
#include "fish/FishIndividual.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using basetest::TestCreator;
using Fish::FishIndividual;
typedef FishIndividual::Response Response;

namespace {

// A rigid behaviour cage (radius 8 m, wall 8 m, cone to 12 m) centred on the origin.
class FishLab {
public:
    explicit FishLab(int n, std::map<std::string, std::string> file = {},
                     std::map<std::string, std::string> parameters = {})
        : creator("Pop", Parameters(std::move(parameters))) {
        fishtest::WriteCageFiles("lab_nodes.txt", "lab_mesh.txt", fishtest::BehaviourCage());
        testsupport::WriteFile("lab.xml", fishtest::ParameterXml(file));
        options.stepSize = 0.1;
        creator.publishedResources["CIntegratorOptions"] = &options;
        Fish::FishParameters& p = context.ParameterSet;
        p.logger = &creator;
        p.Load("lab.xml", ".");
        context.BuildTemperatureTable(p);
        p.UpdateTimeStep = 0.1;
        p.InvSqrtUpdateTimeStep = 1.0 / std::sqrt(0.1);
        p.RelativeAvoidanceFactor = 1.0;
        p.FlowResponseAngleDeg = 90.0;
        p.FlowResponseDirLimVel[0] = p.FlowResponseDirLimVel[1] = -1.0;
        context.Cage.SetUp(&creator);
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        X = creator.InitialStates();
        context.FirstFishState = static_cast<int>(X.size());
        X.resize(X.size() + 10 * static_cast<size_t>(n), 0.0);
        dX.assign(X.size(), 0.0);
        context.Cage.NetDerivative(0.0, X.data(), dX.data());
        fish.assign(static_cast<size_t>(n), FishIndividual{});
        context.FishVector = &fish;
        context.Neighbours.Start(n, 9);
        std::mt19937 generator(1);
        for (int i = 0; i < n; ++i) {
            double* s = &X[static_cast<size_t>(context.FirstFishState + 10 * i)];
            s[2] = 4.0;
            s[7] = 2e6;
            s[8] = 800.0;
            fish[static_cast<size_t>(i)].Initialise(&context, generator, s);
        }
    }

    // Puts fish i at a position with a velocity, in its record and its states.
    FishIndividual& Place(int i, std::array<double, 3> position, std::array<double, 3> velocity) {
        FishIndividual& f = fish[static_cast<size_t>(i)];
        double* s = &X[static_cast<size_t>(context.FirstFishState + 10 * i)];
        for (int k = 0; k < 3; ++k) {
            f.Position[k] = s[k] = position[k];
            f.Velocity[k] = s[3 + k] = velocity[k];
        }
        return f;
    }
    // One neighbour job; the fish then stand in the worker's order.
    void FindNeighbours() {
        context.Neighbours.Submit(fish);
        while (!context.Neighbours.IsIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto& order = context.Neighbours.SwapBuffers();
        const std::vector<FishIndividual> copy = fish;
        for (size_t i = 0; i < fish.size(); ++i)
            fish[i] = copy[static_cast<size_t>(order[i])];
    }

    TestCreator creator;
    CIntegratorOptions options;
    Fish::FishContext context;
    std::vector<FishIndividual> fish;
    std::vector<double> X, dX;

private:
    static std::map<std::string, std::string> Parameters(std::map<std::string, std::string> p) {
        p.emplace("CageNodeFile", "lab_nodes.txt");
        p.emplace("CageMeshFile", "lab_mesh.txt");
        p.emplace("CageDiameter", "16");
        p.emplace("RigidCage", "1");
        return p;
    }
};

const double kStill[3] = {0.0, 0.0, 0.0};

TEST(FishResponses, BoundaryTerms) {
    FishLab lab(1, {}, {{"IsSmallTank", "1"}});
    const double up = 2.0; // PrefDistanceUp
    const double bottom =
        lab.context.Cage.Geometry.BottomSurfaceDepth(0.0, 0.0); // the fitted quartic
    struct Case {
        const char* name;
        std::array<double, 3> position, velocity;
        double weight, directionZ;
        bool nearBoundary;
    };
    const Case cases[] = {
        {"at the preferred depth", {0, 0, up}, {0, 0, 0}, 0.0, 0.0, false},
        {"half way up", {0, 0, 0.5 * up}, {0, 0, 0}, 0.5, 1.5, false},
        {"rising towards the surface", {0, 0, up}, {0, 0, -0.1}, 0.4, 1.4 + 0.0, false},
        {"above the surface", {0, 0, -0.5}, {0, 0, 0}, 1.0, 2.25, true},
        {"near the bottom", {0, 0, bottom - 1.0}, {0, 0, 0}, 0.5, -1.5, false},
        {"below the bottom", {0, 0, bottom + 1.0}, {0, 0, 0}, 1.0, NAN, true}, // and the net
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FishIndividual& f = lab.Place(0, c.position, c.velocity);
        double cosine = 9, distance = 0;
        const Response r = f.BoundaryResponse(kStill, 0.0, cosine, distance);
        const double own = c.velocity[2] / f.CharVelocity();
        EXPECT_NEAR(r.Weight, c.weight, 1e-3);
        if (!std::isnan(c.directionZ)) {
            EXPECT_NEAR(r.Direction[2] - own, c.directionZ, 2e-3);
        }
        EXPECT_EQ(f.NearBoundary, c.nearBoundary);
        EXPECT_EQ(cosine, 0.0); // still water
    }

    // Just inside the wall's margin, swimming out along the net normal at 0.25 m/s: the
    // boundary alone steers, away from the net.
    FishIndividual& f = lab.Place(0, {8.0 - 1.4, 0, 8.0 / 3}, {0.25, 0, 0});
    double cosine, distance;
    const Response wall = f.BoundaryResponse(kStill, 0.0, cosine, distance);
    EXPECT_NEAR(distance, 1.4, 1e-12);
    EXPECT_EQ(wall.Weight, 1.0);
    EXPECT_LT(wall.Direction[0], -1.0);
    EXPECT_FALSE(f.NearBoundary);
    // Only the boundary response runs: the stochastic and feed responses draw nothing.
    std::mt19937 generator(5), before = generator;
    std::vector<int> captures;
    int flag = 0;
    f.UpdateBehaviour(0, 100.0, lab.X.data(), lab.dX.data(), generator, captures, flag);
    EXPECT_EQ(generator, before);
    EXPECT_LT(lab.dX[static_cast<size_t>(lab.context.FirstFishState + 3)], 0.0);
    // The switches W and S remove the wall and surface terms.
    lab.context.Effects[Fish::kWall] = false;
    EXPECT_LT(f.BoundaryResponse(kStill, 0.0, cosine, distance).Weight, 1e-12);
    lab.context.Effects[Fish::kSurface] = false;
    lab.Place(0, {0, 0, -0.5}, {0, 0, 0});
    EXPECT_EQ(f.BoundaryResponse(kStill, 0.0, cosine, distance).Weight, 0.0);
}

TEST(FishResponses, RampsAndTheWaterColumnAbsent) {
    FishLab lab(2, {}, {});
    lab.context.ParameterSet.DirectionVarianceStochastic = 1.0;
    FishIndividual& f = lab.Place(0, {0, 0, 4}, {0.2, 0.1, 0.05});
    // No stochastic rotation at t = 0: the flattened swimming direction.
    std::mt19937 generator(3);
    const Response still = f.StochasticResponse(generator, 0.0);
    const double n = std::sqrt(0.04 + 0.01 + 0.000025);
    EXPECT_NEAR(still.Direction[0], 0.2 / n, 1e-12);
    EXPECT_NEAR(still.Direction[2], 0.005 / n, 1e-12);
    const Response turned = f.StochasticResponse(generator, 60.0);
    EXPECT_NEAR(std::sqrt(turned.Direction[0] * turned.Direction[0] +
                          turned.Direction[1] * turned.Direction[1] +
                          turned.Direction[2] * turned.Direction[2]),
                1.0, 1e-9);
    EXPECT_GT(std::abs(turned.Direction[2] - still.Direction[2]), 1e-3);
    const double C0 = 1 - std::sqrt(0.04 + 0.01 + 0.0025) / f.CharVelocity();
    const double C1 = 0.9 * C0 * C0 + 0.1;
    EXPECT_NEAR(turned.Weight, std::max(C1 / (C1 + 0.1), 0.05 / f.CharVelocity()), 1e-12);
    // Far beyond a unit rotation the response stays finite.
    lab.context.ParameterSet.DirectionVarianceStochastic = 1e6;
    for (int k = 0; k < 100; ++k) {
        const Response wild = f.StochasticResponse(generator, 100.0);
        for (double d : wild.Direction)
            ASSERT_TRUE(std::isfinite(d));
    }

    // The avoidance radius grows over the first minute.
    lab.Place(1, {0.6, 0, 4}, {0.2, 0.1, 0.05}); // alike: the effective distance is 0.6 m
    lab.FindNeighbours();
    const int self = lab.fish[0].Position[0] == 0.0 ? 0 : 1;
    FishIndividual& g = lab.fish[static_cast<size_t>(self)];
    EXPECT_LT(g.AvoidanceResponse(self, 0.0).Weight, 1e-9);
    const double atHalf = g.AvoidanceResponse(self, 30.0).Weight;
    const double full = g.AvoidanceResponse(self, 60.0).Weight;
    EXPECT_EQ(atHalf, 0.0);        // radius 0.5 m < 0.6 m
    EXPECT_NEAR(full, 0.4, 1e-12); // (1 - 0.6 / 1) with no velocity spread
    EXPECT_EQ(g.AvoidanceResponse(self, 120.0).Weight, full);

    // Without a water column: 0 degC is too cold, 0 light too dark.
    const Response cold = g.TemperatureResponse(0.0, 0.0, 0.0);
    const double low = g.PrefTemperatureLowValue();
    EXPECT_EQ(cold.Direction[2], 1.0);
    EXPECT_NEAR(cold.Weight, std::abs(low / (low - 1.0)), 1e-12); // TempRespSteepnessFactorLow 1
    const Response dark = g.LightResponse(0.0, 0.0, 0.0);
    EXPECT_EQ(dark.Direction[2], 0.0);
    EXPECT_NEAR(dark.Weight, 1.0 / (1.0 - 0.1), 1e-12);
    // Warmer water below: a too cold fish swims down; too warm, up.
    EXPECT_EQ(g.TemperatureResponse(3.0, -1.0, 1.0).Direction[2], 1.0);
    EXPECT_EQ(g.TemperatureResponse(25.0, -1.0, 1.0).Direction[2], -1.0);
    EXPECT_EQ(g.TemperatureResponse(12.0, -1.0, 1.0).Weight, 0.0);
    // Too dark under a brighter layer above: up.
    EXPECT_EQ(g.LightResponse(0.5, 2.0, -0.4).Direction[2], -1.0);
}

TEST(FishResponses, NeighboursRepelAndAlign) {
    // A fish with five neighbours beyond the avoidance radius and inside the parallel one,
    // all swimming alike.
    FishLab lab(6);
    const std::array<double, 3> along{0.3, 0.0, 0.0};
    lab.Place(0, {0, 0, 4}, {0.0, 0.2, 0.0});
    const double offsets[5][3] = {
        {0.35, 0, 0}, {-0.35, 0, 0}, {0, 0.35, 0}, {0, -0.35, 0}, {0, 0, 0.35}};
    for (int k = 0; k < 5; ++k)
        lab.Place(k + 1, {offsets[k][0], offsets[k][1], 4 + offsets[k][2]}, along);
    for (int job = 0; job < 20; ++job) // until every fish holds the other five
        lab.FindNeighbours();
    int self = 0;
    for (int i = 0; i < 6; ++i)
        if (lab.fish[static_cast<size_t>(i)].Velocity[1] > 0.1)
            self = i;
    FishIndividual& f = lab.fish[static_cast<size_t>(self)];
    const Fish::FishParameters& p = lab.context.ParameterSet;
    const double ra = p.AvoidanceBoundaryFactor * f.BodyLength;
    const double rp = p.ParallelBoundaryFactor * f.BodyLength;
    ASSERT_GT(0.35, ra);
    ASSERT_LT(0.35, rp);
    // The alignment weight from its formula, computed here.
    double sumW = 0, mean[3] = {0, 0.2 / 6, 0}, spread = 0;
    mean[0] = 5 * 0.3 / 6;
    for (const FishIndividual& other : lab.fish) {
        if (&other == &f)
            continue;
        double dp[3], s = 0, d = 0;
        for (int k = 0; k < 3; ++k) {
            dp[k] = other.Position[k] - f.Position[k];
            s += dp[k] * (other.Velocity[k] - f.Velocity[k]);
            d += dp[k] * dp[k];
        }
        sumW += (rp - (std::sqrt(d) + s / (s * s + 1))) / (rp - ra);
    }
    for (const FishIndividual& k : lab.fish)
        for (int a = 0; a < 3; ++a)
            spread += (k.Velocity[a] - mean[a]) * (k.Velocity[a] - mean[a]);
    spread = std::sqrt(spread / 6) / f.CharVelocity();
    const double o = sumW / (5 * spread + 1);
    const Response school = f.SchoolResponse(self);
    EXPECT_NEAR(school.Weight, o / (o + 1), 1e-12);
    EXPECT_NEAR(school.Direction[0], 0.3 / f.CharVelocity(), 1e-9);
    EXPECT_NEAR(school.Direction[1], 0.0, 1e-9);
    EXPECT_FLOAT_EQ(f.SchoolDiagnostics[2], static_cast<float>(o / (o + 1)));
    EXPECT_EQ(f.SchoolDiagnostics[0], 0.0f);

    // Two fish closing in on each other inside the avoidance radius turn apart.
    FishLab pair(2);
    pair.Place(0, {-0.2, 0, 4}, {0.2, 0, 0});
    pair.Place(1, {0.2, 0, 4}, {-0.2, 0, 0});
    pair.FindNeighbours();
    for (int i = 0; i < 2; ++i) {
        FishIndividual& g = pair.fish[static_cast<size_t>(i)];
        const Response away = g.AvoidanceResponse(i, 100.0);
        EXPECT_GT(away.Weight, 0.0);
        // Pushed back along -x for the fish on the left, +x for the one on the right.
        EXPECT_GT((away.Direction[0] - g.Velocity[0] / g.CharVelocity()) * g.Position[0], 0.0);
    }

    // A fish without neighbours: no repulsion, no alignment, its own velocity.
    FishLab lone(1);
    FishIndividual& h = lone.Place(0, {1, 1, 4}, {0.1, 0, 0});
    const Response alone = h.SchoolResponse(0);
    EXPECT_EQ(alone.Weight, 0.0);
    EXPECT_EQ(h.AvoidanceResponse(0, 100.0).Weight, 0.0);
    EXPECT_NEAR(alone.Direction[0], 0.0, 1e-12); // no weight behind any direction
    // Neighbour indices beyond the fish array count as none.
    lab.fish.resize(3);
    for (int i = 0; i < 3; ++i) {
        const Response r = lab.fish[static_cast<size_t>(i)].SchoolResponse(i);
        EXPECT_TRUE(std::isfinite(r.Weight));
    }
}

TEST(FishResponses, ObstacleAndTheResponsesThatRun) {
    FishLab lab(1);
    FishIndividual& f = lab.Place(0, {1, 0, 4}, {0, 0, 0});
    lab.context.PrefDistanceObstacle = 2.0;
    lab.context.ObstaclePosition[2] = 4.0;
    lab.context.ObstacleVelocity[0] = 0.5; // approaching
    int flag = 0;
    const Response r = f.ObstacleResponse(flag);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(f.InObstacleZone);
    const double h = 0.5 * (0.5 / f.CharVelocity() + 1);
    EXPECT_NEAR(r.Weight, std::min(h, 1.0), 1e-12);
    EXPECT_NEAR(r.Direction[0], h + 1, 1e-12);

    // Without obstacles the obstacle response does not run, and the avoidance response
    // only runs with a non-negative RelativeAvoidanceFactor.
    std::mt19937 generator(2);
    std::vector<int> captures;
    flag = 0;
    f.InObstacleZone = false;
    f.UpdateBehaviour(0, 100.0, lab.X.data(), lab.dX.data(), generator, captures, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(f.InObstacleZone);
    lab.context.NumberOfObstacles = 1;
    f.UpdateBehaviour(0, 100.0, lab.X.data(), lab.dX.data(), generator, captures, flag);
    EXPECT_EQ(flag, 1);
}

TEST(FishResponses, FeedingStateMachine) {
    FishLab lab(1);
    FishIndividual& f = lab.Place(0, {0, 0, 4}, {0, 0, 0});
    const double maxGut = 0.05 * f.StructuralVolume, m = 0.5;
    std::mt19937 generator(7);
    typedef FishIndividual::FeedSample Feed;
    const Feed plenty{1e9, m, 1e12, {0, 3, 4}}, none{0.004, m, 0, {0, 0, 0}};
    f.GutContent = 0.0;
    // Feed noticed and appetite full: searching, up the gradient with the appetite's weight.
    Response r = f.FeedStateMachine(plenty, 10.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Searching);
    EXPECT_NEAR(r.Direction[1], 0.6, 1e-12);
    EXPECT_NEAR(r.Direction[2], 0.8, 1e-12);
    EXPECT_EQ(r.Weight, 1.0);
    // A cell full of feed: captured, then handled until the handling time has passed.
    f.FeedStateMachine(plenty, 11.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Capturing);
    f.FeedStateMachine(plenty, 12.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Handling);
    EXPECT_EQ(f.CaptureTime, 12.0f);
    f.FeedStateMachine(plenty, 12.0 + 0.5 * f.ManipulateTimeValue(), generator);
    EXPECT_EQ(f.FeedingState, Fish::Handling);
    f.FeedStateMachine(plenty, 12.1 + f.ManipulateTimeValue(), generator);
    EXPECT_EQ(f.FeedingState, Fish::Searching);
    // A gut that cannot hold one more pellet: waiting, no response.
    f.GutContent = maxGut - 0.5 * m;
    r = f.FeedStateMachine(plenty, 20.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Waiting);
    EXPECT_EQ(r.Weight, 0.0);
    // With room again, the appetite is re-checked once the wait has passed.
    f.GutContent = 0.0;
    f.LastSatiationCheckTime = 20.0f;
    f.FeedStateMachine(plenty, 20.0 + 100.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Waiting); // MinSatiationWaitTime 300 s
    f.FeedStateMachine(plenty, 20.0 + 301.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::Searching);
    EXPECT_EQ(f.LastSatiationCheckTime, 321.0f);
    // No feed in the cage: not motivated, whatever the state; no capture where there is none.
    r = f.FeedStateMachine(none, 400.0, generator);
    EXPECT_EQ(f.FeedingState, Fish::NotMotivated);
    EXPECT_EQ(r.Weight, 0.0);
    f.FeedingState = Fish::Searching;
    const Feed empty{1e9, m, 0.0, {0, 0, 0}};
    for (int k = 0; k < 20; ++k)
        f.FeedStateMachine(empty, 500.0 + k, generator);
    EXPECT_EQ(f.FeedingState, Fish::Searching);
}

} // namespace
