// The neighbour search on its worker thread, driven as the population drives it: submit a
// snapshot, wait for the worker, swap the buffers and reorder the fish by the new order.
#include "fish/NeighbourIndex.h"

#include "ThreadCount.h"
#include "fish/FishIndividual.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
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

// The search written out over a table of all 2^21 buckets, step by step as the rules give
// it: prefix sums over every bucket, the 27-cell candidates from the bucket ends, the same
// generator draws. The index must give the same order and the same entries.
class DenseSearch {
public:
    DenseSearch(int n, uint32_t seed)
        : generator(seed), read(static_cast<size_t>(n)), order(static_cast<size_t>(n)) {}

    void Job(const std::vector<FishIndividual>& fish) {
        const uint32_t mask = NeighbourIndex::kBucketCount - 1;
        const int n = static_cast<int>(fish.size());
        std::vector<int32_t> ends(NeighbourIndex::kBucketCount, 0), starts;
        std::vector<uint32_t> keys(fish.size());
        for (int j = 0; j < n; ++j) {
            keys[j] = NeighbourIndex::CellKey(fish[j].Position);
            ++ends[keys[j] & mask];
        }
        int32_t offset = 0;
        for (uint32_t b = 0; b < NeighbourIndex::kBucketCount; ++b) {
            const int32_t count = ends[b];
            ends[b] = offset;
            if (count > 0)
                starts.push_back(offset);
            offset += count;
        }
        starts.push_back(n);
        std::vector<int32_t> inverse(fish.size());
        std::vector<const FishIndividual*> sorted(fish.size());
        std::vector<uint32_t> sortedKeys(fish.size());
        std::vector<NeighbourEntry> next(fish.size());
        for (int j = 0; j < n; ++j) {
            const int32_t p = ends[keys[j] & mask]++;
            sorted[p] = &fish[j];
            sortedKeys[p] = keys[j];
            order[p] = j;
            inverse[j] = p;
            next[p] = read[j];
        }
        for (auto& e : next)
            for (int k = 0; k < e.Count; ++k)
                e.Indices[k] = inverse[e.Indices[k]];
        for (size_t b = 0; b + 1 < starts.size(); ++b) {
            uint32_t c[3];
            NeighbourIndex::MortonDecode3(sortedKeys[starts[b]], c[0], c[1], c[2]);
            std::vector<int32_t> candidates;
            double sum[3] = {0, 0, 0};
            for (int k = 0; k < 27; ++k) {
                const int d[3] = {k % 3 - 1, (k / 3) % 3 - 1, k / 9 - 1};
                const uint32_t bucket =
                    NeighbourIndex::MortonEncode3(c[0] + d[0], c[1] + d[1], c[2] + d[2]) & mask;
                const int32_t from = bucket == 0 ? 0 : ends[bucket - 1], to = ends[bucket];
                for (int32_t q = from; q < to; ++q)
                    candidates.push_back(q);
                for (int a = 0; a < 3; ++a)
                    sum[a] += (to - from) * d[a];
            }
            const double g[3] = {sum[0] / 18, sum[1] / 18, sum[2] / 18};
            const double length =
                std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) + 2.220446049250313e-16;
            for (int32_t l = starts[b]; l < starts[b + 1]; ++l) {
                NeighbourEntry& e = next[l];
                std::vector<int32_t> list;
                if (candidates.size() < 5) {
                    for (int32_t q : candidates)
                        if (q != l)
                            list.push_back(q);
                } else {
                    std::vector<int32_t> pool(e.Indices, e.Indices + e.Count);
                    for (uint32_t pick : Sample(static_cast<uint32_t>(candidates.size())))
                        pool.push_back(candidates[pick]);
                    std::vector<std::pair<double, int32_t>> ranked;
                    for (int32_t f : pool)
                        if (f != l)
                            ranked.push_back({Effective(*sorted[l], *sorted[f]), f});
                    std::stable_sort(
                        ranked.begin(), ranked.end(),
                        [](const auto& x, const auto& y) { return x.first < y.first; });
                    for (const auto& r : ranked)
                        if (list.size() < 5 &&
                            std::find(list.begin(), list.end(), r.second) == list.end())
                            list.push_back(r.second);
                    for (int a = 0; a < 3; ++a)
                        e.Direction[a] = g[a] / length;
                }
                e.Count = static_cast<int32_t>(list.size());
                for (int k = 0; k < 5; ++k)
                    e.Indices[k] = k < e.Count ? list[k] : -1;
            }
        }
        read = next;
    }

    std::mt19937 generator;
    std::vector<NeighbourEntry> read; // the entries in the order the job gave
    std::vector<int32_t> order;

private:
    std::vector<uint32_t> Sample(uint32_t m) {
        std::vector<uint32_t> out;
        while (out.size() < 5) {
            const uint32_t v = static_cast<uint32_t>(generator()) % m;
            if (std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(v);
        }
        return out;
    }
    static double Effective(const FishIndividual& a, const FishIndividual& b) {
        double dp2 = 0, s = 0;
        for (int k = 0; k < 3; ++k) {
            const double dp = b.Position[k] - a.Position[k];
            dp2 += dp * dp;
            s += dp * (b.Velocity[k] - a.Velocity[k]);
        }
        return std::sqrt(dp2) + s / (s * s + 1);
    }
};

// Runs jobs on the index and on the dense search side by side, the fish drifting between
// jobs, and compares the order and every entry.
void ExpectSameAsDenseSearch(std::vector<FishIndividual> fish, int jobs, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int n = static_cast<int>(fish.size());
    NeighbourIndex index;
    index.Start(n, 21);
    DenseSearch dense(n, 21);
    for (int job = 0; job < jobs; ++job) {
        SCOPED_TRACE(job);
        for (auto& f : fish)
            for (int k = 0; k < 3; ++k) {
                f.Velocity[k] = 0.3 * unit(random);
                f.Position[k] += 0.4 * f.Velocity[k];
            }
        const std::vector<FishIndividual> before = fish;
        RunJob(index, fish);
        dense.Job(before);
        ASSERT_EQ(index.Order(), dense.order);
        for (int i = 0; i < n; ++i) {
            int32_t ids[5];
            double direction[3];
            const int count = index.GetNeighbours(i, ids, direction);
            const NeighbourEntry& e = dense.read[static_cast<size_t>(i)];
            ASSERT_EQ(count, e.Count) << i;
            for (int k = 0; k < 5; ++k)
                ASSERT_EQ(ids[k], e.Indices[k]) << i;
            ASSERT_EQ(std::memcmp(direction, e.Direction, sizeof direction), 0) << i;
        }
    }
}

TEST(NeighbourIndex, SameResultsAsTheFullBucketTable) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // A school in a 10 m cage, the same school shifted by 128 m (the same buckets), a few
    // fish alone, fish beyond -64 m where the cell numbers wrap, and fish deep down.
    std::vector<std::array<double, 3>> positions;
    for (int i = 0; i < 1500; ++i)
        positions.push_back({8 * unit(random), 8 * unit(random), 10 + 5 * unit(random)});
    for (int i = 0; i < 300; ++i)
        positions.push_back({128 + 8 * unit(random), 8 * unit(random), 10 + 5 * unit(random)});
    for (int i = 0; i < 40; ++i)
        positions.push_back({-66 - 3 * unit(random), 30 + 20 * unit(random), 100 + unit(random)});
    positions.push_back({40.5, -40.5, 2.5});
    positions.push_back({-40.5, 40.5, 60.5});
    {
        SCOPED_TRACE("school");
        ExpectSameAsDenseSearch(School(positions), 6, random);
    }
    // One fish in each cell of a 60 x 60 x 12 m block: more occupied buckets than a sort
    // of them is worth.
    positions.clear();
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 60; ++y)
            for (int z = 0; z < 12; ++z)
                positions.push_back({x - 30.5, y - 30.5, z + 0.5});
    SCOPED_TRACE("block");
    ExpectSameAsDenseSearch(School(positions), 2, random);
}

TEST(NeighbourIndex, NoFishNoWorker) {
    const int threads = ThreadCount();
    NeighbourIndex index;
    index.Start(0, 1);
    EXPECT_EQ(ThreadCount(), threads);
    index.Submit({});
    index.WaitIdle(); // returns: no job was taken
    EXPECT_TRUE(index.IsIdle());
    EXPECT_TRUE(index.SwapBuffers().empty());
    index.Stop();
    // With fish the worker runs.
    index.Start(3, 1);
    EXPECT_EQ(ThreadCount(), threads + 1);
}

} // namespace
