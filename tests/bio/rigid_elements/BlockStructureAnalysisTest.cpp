/*
 * Runs small link patterns and couplings through BlockStructureAnalysis::Analyse and compares the
 * chains, absorbed chains, triples, labels and group count with expected results. A table row's
 * links become one flag per element and its blocks become packed index entries; a new analysis
 * object with reach 10 then receives both. Order counts as well as content, so a changed sort
 * order fails too.
 */
#include "rigid_elements/BlockStructureAnalysis.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using ZoZiRaVizivevo::BlockStructureAnalysis;
typedef BlockStructureAnalysis::Range Range;

struct TripleCase {
    // The range is half-open and id is the group: {10, 31, 0} covers elements 10 to 30 in group 0.
    int start, end, id;
};

struct Case {
    const char* name;
    int n;
    std::set<int> links;                     // i: elements i and i + 1 are coupled
    std::vector<std::pair<int, int>> blocks; // general couplings (row, column)
    std::vector<Range> chains;               // longest first
    std::vector<Range> absorbed;
    std::vector<TripleCase> triples;
};

// n elements have n - 1 links, numbered 0 to n - 2. AllLinksBut(40, {14}) holds 38 of them and
// leaves two linked runs, 0-14 and 15-39.
std::set<int> AllLinksBut(int n, std::set<int> missing) {
    std::set<int> links;
    for (int i = 0; i + 1 < n; ++i)
        if (missing.count(i) == 0)
            links.insert(i);
    return links;
}

// With reach 10 a coupled element 20 in a fully linked run gives {10, 31}, while element 3 without
// links gives just {3, 4}. Chains of equal length stand in order of their start, as {0, 3} before
// {5, 8}.
const Case kCases[] = {
    {"all unlinked", 5, {}, {}, {{0, 5}}, {}, {}},
    {"linked pair rides with the unlinked run", 6, {2}, {}, {{2, 6}, {0, 2}}, {}, {}},
    // The cut at 1 skips position 2, where flags 1 and 2 differ again.
    {"cut skips the next position", 6, {1}, {}, {{1, 6}, {0, 1}}, {}, {}},
    {"two linked runs", 8, {0, 1, 3}, {}, {{0, 3}, {5, 8}, {3, 5}}, {}, {}},
    // Intervals of 21 elements at most, cut at the missing link 14-15 and at the end of the
    // range; the two touching intervals of one block become one, which absorbs the chain.
    {"intervals clipped at a missing link and the range end",
     40,
     AllLinksBut(40, {14}),
     {{17, 38}},
     {{0, 15}},
     {{15, 40}},
     {{15, 40, 0}}},
    {"long linked run keeps its chain",
     60,
     AllLinksBut(60, {}),
     {{20, 45}},
     {{0, 60}},
     {},
     {{10, 31, 0}, {35, 56, 0}}},
    // Blocks 0 and 1 share element 10 and form group 0; block 2 is group 1.
    {"overlapping intervals join their groups",
     60,
     {},
     {{3, 10}, {10, 20}, {30, 40}},
     {{0, 60}},
     {},
     {{3, 4, 0}, {10, 11, 0}, {20, 21, 0}, {30, 31, 1}, {40, 41, 1}}},
    {"short chain inside an interval is absorbed",
     12,
     {4, 5},
     {{5, 9}},
     {{7, 12}, {0, 4}},
     {{4, 7}},
     {{4, 7, 0}, {9, 10, 0}}},
};

TEST(BlockStructureAnalysis, ChainsGroupsAndAbsorption) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> flags(static_cast<size_t>(c.n), 0);
        for (int i : c.links)
            flags[static_cast<size_t>(i)] = 1;
        std::vector<BlockStructureAnalysis::IndexEntry> index;
        // The key holds the row in the low 16 bits and the column above it: (17, 38) becomes 17 +
        // 65536 * 38 = 2490385. Rows must stay below 65536 to keep keys distinct.
        for (const auto& b : c.blocks)
            index.push_back({b.first + 65536 * b.second, static_cast<int>(index.size())});
        BlockStructureAnalysis analysis;
        analysis.reach = 10;
        analysis.Analyse(flags.data(), c.n, index);
        EXPECT_TRUE(index.empty());
        EXPECT_EQ(c.chains, analysis.chains);
        EXPECT_EQ(c.absorbed, analysis.absorbedChains);
        // Fatal on a mismatch, because the loop below indexes both vectors with the same k.
        ASSERT_EQ(c.triples.size(), analysis.triples.size());
        for (size_t k = 0; k < c.triples.size(); ++k) {
            EXPECT_EQ(c.triples[k].start, analysis.triples[k].start) << "triple " << k;
            EXPECT_EQ(c.triples[k].end, analysis.triples[k].end) << "triple " << k;
            EXPECT_EQ(c.triples[k].id, analysis.triples[k].id) << "triple " << k;
        }
        // Relies on the expected ids ascending, so that the last triple has the highest one: a
        // final id of 1 means two groups.
        EXPECT_EQ(c.triples.empty() ? 0 : c.triples.back().id + 1, analysis.GroupCount());
        EXPECT_EQ(c.blocks.size(), analysis.labels.size());
    }
}

// With no elements the flags pointer may be null.
TEST(BlockStructureAnalysis, NoElementsGiveNoChains) {
    BlockStructureAnalysis analysis;
    analysis.reach = 10;
    std::vector<BlockStructureAnalysis::IndexEntry> index;
    analysis.Analyse(nullptr, 0, index);
    EXPECT_TRUE(analysis.chains.empty());
    EXPECT_EQ(0, analysis.GroupCount());
}

} // namespace
