#include "rigid_elements/BlockStructureAnalysis.h"

#include <algorithm>

namespace ZoZiRaVizivevo {

namespace {

// Both halves of a key are read back as signed 16-bit numbers: the builder admits element
// indices below 32768 only.
int RowOf(int32_t key) {
    return static_cast<int16_t>(static_cast<uint32_t>(key) & 0xFFFFu);
}

int ColumnOf(int32_t key) {
    return static_cast<int16_t>((static_cast<uint32_t>(key) >> 16) & 0xFFFFu);
}

} // namespace

void BlockStructureAnalysis::Analyse(const unsigned char* linkFlags, int n,
                                     std::vector<IndexEntry>& index) {
    chains.clear();
    absorbedChains.clear();
    triples.clear();
    labels.clear();
    if (n <= 0) {
        index.clear();
        return;
    }
    CutChains(linkFlags, n);
    BuildIntervals(linkFlags, n, index);
    std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.id < b.id;
    });
    MergeOverlaps();
    Compact();
    MergeTouching();
    Compact();
    std::sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        if (a.id != b.id)
            return a.id < b.id;
        if (a.start != b.start)
            return a.start < b.start;
        return a.end < b.end;
    });
    NumberGroups();
    AbsorbChains();
    // Longest first; equal lengths keep ascending starts, so the task order is repeatable.
    std::sort(chains.begin(), chains.end(), [](const Range& a, const Range& b) {
        const int la = a.second - a.first, lb = b.second - b.first;
        return la != lb ? la > lb : a.first < b.first;
    });
    index.clear();
}

// Every cut lies between elements j - 1 and j with flag[j - 1] = 0, so no link crosses a
// chain boundary. After a cut the next position is skipped: a two-element linked run
// followed by unlinked elements stays one chain with them.
void BlockStructureAnalysis::CutChains(const unsigned char* flags, int n) {
    chains.emplace_back(0, n);
    int i = 1;
    while (i < n - 1) {
        if (flags[i] != flags[i - 1]) {
            const int cut = flags[i] == 1 ? i : i + 1;
            chains.back().second = cut;
            chains.emplace_back(cut, n);
            i += 2;
        } else {
            ++i;
        }
    }
}

// Each coupled element's interval follows the links at most R elements to each side and
// stops at the first missing link or at either end of the element range.
void BlockStructureAnalysis::BuildIntervals(const unsigned char* flags, int n,
                                            const std::vector<IndexEntry>& index) {
    const int r = reach;
    auto lo = [&](int x) {
        if (r <= 0)
            return x - r;
        for (int j = 0; j < r; ++j)
            if (j == x || flags[x - j - 1] == 0)
                return x - j;
        return x - r;
    };
    auto hi = [&](int x) {
        if (r <= 0)
            return x + r + 1;
        for (int j = 0; j < r; ++j)
            if (x + j == n - 1 || flags[x + j] == 0)
                return x + j + 1;
        return x + r + 1;
    };
    const int blocks = static_cast<int>(index.size());
    for (int k = 0; k < blocks; ++k) {
        labels.push_back(k);
        const int row = RowOf(index[static_cast<size_t>(k)].key);
        const int column = ColumnOf(index[static_cast<size_t>(k)].key);
        triples.push_back({lo(row), hi(row), k});
        triples.push_back({lo(column), hi(column), k});
    }
}

// A following triple that starts strictly before the base's end joins the base; the label
// of the two blocks becomes the smaller of the two. Intervals that only touch stay apart.
void BlockStructureAnalysis::MergeOverlaps() {
    if (triples.empty())
        return;
    size_t base = 0;
    for (size_t m = 1; m < triples.size(); ++m) {
        Triple& b = triples[base];
        Triple& t = triples[m];
        if (t.start < b.end) {
            const int la = labels[static_cast<size_t>(b.id)];
            const int lb = labels[static_cast<size_t>(t.id)];
            if (la < lb)
                labels[static_cast<size_t>(t.id)] = la;
            else
                labels[static_cast<size_t>(b.id)] = lb;
            b.end = std::max(b.end, t.end);
            t.id = -1;
        } else {
            base = m;
        }
    }
}

// Touching intervals of one group become one. A triple that cannot be merged is skipped as
// a base: the next base is the triple after it.
void BlockStructureAnalysis::MergeTouching() {
    size_t base = 0;
    size_t m = 1;
    while (m < triples.size()) {
        Triple& b = triples[base];
        Triple& t = triples[m];
        if (t.id == b.id && t.start == b.end) {
            b.end = std::max(b.end, t.end);
            t.id = -1;
            ++m;
        } else {
            base = m + 1;
            m += 2;
        }
    }
}

void BlockStructureAnalysis::Compact() {
    triples.erase(
        std::remove_if(triples.begin(), triples.end(), [](const Triple& t) { return t.id == -1; }),
        triples.end());
    for (Triple& t : triples)
        t.id = labels[static_cast<size_t>(t.id)];
}

// Consecutive numbers, from 0 when the smallest label is 0 and from 1 otherwise (group 0
// then stays empty).
void BlockStructureAnalysis::NumberGroups() {
    int u = 0;
    int previous = 0;
    for (Triple& t : triples) {
        const int former = t.id;
        if (former != previous)
            ++u;
        t.id = u;
        previous = former;
    }
}

void BlockStructureAnalysis::AbsorbChains() {
    for (const Triple& t : triples) {
        size_t j = 0;
        while (j < chains.size() && chains[j].first < t.end) {
            if (t.start <= chains[j].first && chains[j].second <= t.end) {
                absorbedChains.push_back(chains[j]);
                chains.erase(chains.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
}

} // namespace ZoZiRaVizivevo
