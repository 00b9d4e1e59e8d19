// The neighbour search on its worker thread, driven as the population drives it: submit a
// snapshot, wait for the worker, swap the buffers and reorder the fish by the new order.
#include "fish/NeighbourIndex.h"

#include "fish/FishIndividual.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using Fish::FishIndividual;

namespace {

std::vector<FishIndividual> School(const std::vector<std::array<double, 3>>& positions) {
    std::vector<FishIndividual> fish(positions.size(), FishIndividual{});
    for (size_t i = 0; i < positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            fish[i].Position[k] = positions[i][k];
    return fish;
}

// One job; afterwards fish is in the worker's order and GetNeighbours answers for it.
void RunJob(NeighbourIndex& index, std::vector<FishIndividual>& fish) {
    ASSERT_TRUE(index.IsIdle());
    index.Submit(fish);
    index.WaitIdle();
    ASSERT_TRUE(index.IsIdle());
    const std::vector<int32_t>& order = index.SwapBuffers();
    std::vector<FishIndividual> copy = fish;
    for (size_t i = 0; i < fish.size(); ++i)
        fish[i] = copy[static_cast<size_t>(order[i])];
}

std::vector<int32_t> Neighbours(const NeighbourIndex& index, int i, double* direction = nullptr) {
    int32_t ids[5];
    double d[3];
    const int count = index.GetNeighbours(i, ids, direction != nullptr ? direction : d);
    return std::vector<int32_t>(ids, ids + count);
}

TEST(NeighbourIndex, CellKeys) {
    const uint32_t mask = NeighbourIndex::kBucketCount - 1;
    const double a[3] = {0.3, 0.5, 2.0}, b[3] = {128.3, 0.5, 2.0};
    EXPECT_EQ(NeighbourIndex::CellKey(a) & mask, NeighbourIndex::CellKey(b) & mask);
    EXPECT_NE(NeighbourIndex::CellKey(a), NeighbourIndex::CellKey(b));
    const double edge[3] = {-64.0, -64.0, -8.0}, outside[3] = {-64.5, -64.0, -8.0};
    EXPECT_EQ(NeighbourIndex::CellKey(edge), 0u);
    EXPECT_EQ(NeighbourIndex::CellKey(outside), 0u); // int(-0.5) = 0
    uint32_t x, y, z;
    NeighbourIndex::MortonDecode3(NeighbourIndex::MortonEncode3(5, 200, 77), x, y, z);
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 200u);
    EXPECT_EQ(z, 77u);
    EXPECT_EQ(NeighbourIndex::MortonEncode3(1, 0, 0), 1u);
    EXPECT_EQ(NeighbourIndex::MortonEncode3(0, 1, 0), 2u);
    EXPECT_EQ(NeighbourIndex::MortonEncode3(0, 0, 3), 4u + 32u);
}

TEST(NeighbourIndex, SmallGroups) {
    // One fish: never a neighbour.
    {
        NeighbourIndex index;
        auto fish = School({{0.5, 0.5, 5.5}});
        index.Start(1, 7);
        RunJob(index, fish);
        EXPECT_TRUE(Neighbours(index, 0).empty());
    }
    // Four fish in one cell and one alone far away.
    NeighbourIndex index;
    auto fish = School(
        {{0.1, 0.1, 5.1}, {20.5, 0.5, 5.5}, {0.4, 0.2, 5.3}, {0.8, 0.9, 5.9}, {0.6, 0.5, 5.2}});
    index.Start(5, 7);
    RunJob(index, fish);
    int alone = -1;
    for (int i = 0; i < 5; ++i) {
        const auto list = Neighbours(index, i);
        if (fish[static_cast<size_t>(i)].Position[0] > 10.0) {
            alone = i;
            EXPECT_TRUE(list.empty());
            continue;
        }
        // The other three in candidate (cell) order.
        std::vector<int32_t> others;
        for (int j = 0; j < 5; ++j)
            if (j != i && fish[static_cast<size_t>(j)].Position[0] < 10.0)
                others.push_back(j);
        EXPECT_EQ(list, others) << i;
    }
    EXPECT_GE(alone, 0);
    double direction[3] = {9, 9, 9};
    Neighbours(index, alone, direction);
    EXPECT_EQ(direction[0], 0.0); // an entry without five candidates keeps its direction
}

TEST(NeighbourIndex, ListsConvergeToTheFiveNearest) {
    // A line of fish 0.1 m apart inside one block of cells: each fish's five nearest are
    // found from random candidates and kept once found, each appearing once.
    std::vector<std::array<double, 3>> positions;
    for (int i = 0; i < 40; ++i)
        positions.push_back({0.05 + 0.07 * i, 0.5, 5.5});
    auto fish = School(positions);
    NeighbourIndex index;
    index.Start(40, 11);
    for (int job = 0; job < 150; ++job)
        RunJob(index, fish);
    for (int i = 0; i < 40; ++i) {
        const auto list = Neighbours(index, i);
        ASSERT_EQ(list.size(), 5u);
        std::vector<std::pair<double, int>> byDistance;
        for (int j = 0; j < 40; ++j)
            if (j != i)
                byDistance.push_back({std::abs(fish[static_cast<size_t>(j)].Position[0] -
                                               fish[static_cast<size_t>(i)].Position[0]),
                                      j});
        std::sort(byDistance.begin(), byDistance.end());
        std::set<int32_t> nearest, found(list.begin(), list.end());
        for (int k = 0; k < 5; ++k)
            nearest.insert(byDistance[static_cast<size_t>(k)].second);
        EXPECT_EQ(found.size(), 5u) << i;
        // Ties at equal distance may pick either fish; compare the farthest distance.
        double worst = 0;
        for (int32_t j : list)
            worst = std::max(worst, std::abs(fish[static_cast<size_t>(j)].Position[0] -
                                             fish[static_cast<size_t>(i)].Position[0]));
        EXPECT_NEAR(worst, byDistance[4].first, 1e-12) << i;
    }
    // The order sorts the fish by cell: the snapshot's keys ascend along the array.
    for (size_t i = 1; i < fish.size(); ++i)
        EXPECT_LE(NeighbourIndex::CellKey(fish[i - 1].Position) &
                      (NeighbourIndex::kBucketCount - 1),
                  NeighbourIndex::CellKey(fish[i].Position) & (NeighbourIndex::kBucketCount - 1));
}

TEST(NeighbourIndex, DensityDirectionPointsToTheCrowd) {
    // Five fish in a cell and twenty in the next cell along +y.
    std::vector<std::array<double, 3>> positions;
    for (int i = 0; i < 5; ++i)
        positions.push_back({0.5, 0.1 + 0.15 * i, 5.5});
    for (int i = 0; i < 20; ++i)
        positions.push_back({0.1 + 0.04 * i, 1.5, 5.5});
    auto fish = School(positions);
    NeighbourIndex index;
    index.Start(25, 3);
    RunJob(index, fish);
    for (int i = 0; i < 25; ++i)
        if (fish[static_cast<size_t>(i)].Position[1] < 1.0) {
            double d[3];
            Neighbours(index, i, d);
            EXPECT_NEAR(d[0], 0.0, 1e-12);
            EXPECT_NEAR(d[1], 1.0, 1e-12);
            EXPECT_NEAR(d[2], 0.0, 1e-12);
        }
}

TEST(NeighbourIndex, StopRightAfterSubmit) {
    std::vector<std::array<double, 3>> positions;
    for (int i = 0; i < 100000; ++i)
        positions.push_back({-60.0 + 1e-3 * i, 0.3 * (i % 7), 1.0 + 0.01 * (i % 1000)});
    const auto fish = School(positions);
    NeighbourIndex index;
    index.Start(static_cast<int>(fish.size()), 1);
    index.Submit(fish);
    index.Stop();
    EXPECT_FALSE(index.IsIdle());
    EXPECT_EQ(index.TakeError(), "");
}

} // namespace
