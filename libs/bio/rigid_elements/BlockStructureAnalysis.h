#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ZoZiRaVizivevo {

// Cuts the preconditioner of the rigid-element system into independent pieces. From the
// link flags between consecutive elements it cuts the element range into chains for the
// block-tridiagonal solver; around the elements of every general (non-consecutive)
// coupling it builds intervals that follow the links at most `reach` elements to each
// side, and merges overlapping intervals into connection groups for the local sparse
// solves. Chains lying wholly inside an interval are taken out of the chain list (they are
// absorbed: the group's solve covers them).
class BlockStructureAnalysis {
public:
    typedef std::pair<int, int> Range; // half-open element range [first, second)

    struct Triple {
        int start; // first element of the interval
        int end;   // one past its last element
        int id;    // connection group
    };

    // One general block of the system: key = row + 65536 * column (row < column - 1), and
    // its position in the builder's storage.
    struct IndexEntry {
        int32_t key;
        int32_t slot;
    };

    // Recomputes chains, absorbed chains, triples and labels from the link flags (flag i
    // set when elements i and i + 1 are coupled) of n elements and a copy of the general-
    // block index in ascending key order, which is emptied at the end.
    void Analyse(const unsigned char* linkFlags, int n, std::vector<IndexEntry>& index);

    // The group count: the last triple's group + 1, or 0 without triples.
    int GroupCount() const { return triples.empty() ? 0 : triples.back().id + 1; }

    std::vector<Range> chains;         // longest first, after Analyse
    std::vector<Range> absorbedChains; // zeroed in every preconditioning
    std::vector<Triple> triples;       // ascending by group, then start
    std::vector<int> labels;           // one per general block
    int reach = 0;

private:
    void CutChains(const unsigned char* flags, int n);
    void BuildIntervals(const unsigned char* flags, int n, const std::vector<IndexEntry>& index);
    void MergeOverlaps();
    void MergeTouching();
    void Compact();
    void NumberGroups();
    void AbsorbChains();
};

} // namespace ZoZiRaVizivevo
