/*
 * Finds near neighbours for a whole fish population in the background, trading exactness for
 * speed: lists improve from job to job instead of being searched in full. A job starts with a
 * snapshot, which the worker sorts by cell before it refreshes the lists in the write buffer. The
 * state variable, guarded by the mutex, decides who owns the shared arrays: the worker while a job
 * runs, the caller when idle. Because list entries are positions in the sorted order, the caller
 * has to swap the buffers, reorder its fish and only then submit again.
 */
#include "NeighbourIndex.h"

#include "FishIndividual.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The spacing of doubles at 1, added to a length so that dividing a zero vector by it gives zero
// and not NaN.
const double kEpsilon = 2.220446049250313e-16;

// Spreads the 8 low bits of v to every third bit.
uint32_t Spread3(uint32_t v) {
    uint32_t out = 0;
    for (int b = 0; b < 8; ++b)
        out |= ((v >> b) & 1u) << (3 * b);
    return out;
}

// The inverse of Spread3: collects every third bit from bit 0 on and ignores the bits between, so
// a shifted key yields the other axes.
uint32_t Compact3(uint32_t key) {
    uint32_t out = 0;
    for (int b = 0; b < 8; ++b)
        out |= ((key >> (3 * b)) & 1u) << b;
    return out;
}

// A possible neighbour, by its position in the sorted order, with the effective distance it is
// ranked by.
struct PoolMember {
    int32_t fish;
    double distance;
};

} // namespace

NeighbourIndex::NeighbourIndex() : generator(5489u) {}

NeighbourIndex::~NeighbourIndex() {
    Stop();
}

// Three 8-bit coordinates fill 24 bits. Cell (3, 1, 0) gives 9 from x (bits 0 and 3) and 2 from y
// (bit 1), so the key is 11.
uint32_t NeighbourIndex::MortonEncode3(uint32_t cx, uint32_t cy, uint32_t cz) {
    return Spread3(cx & 0xFFu) | (Spread3(cy & 0xFFu) << 1) | (Spread3(cz & 0xFFu) << 2);
}

void NeighbourIndex::MortonDecode3(uint32_t key, uint32_t& cx, uint32_t& cy, uint32_t& cz) {
    cx = Compact3(key);
    cy = Compact3(key >> 1);
    cz = Compact3(key >> 2);
}

uint32_t NeighbourIndex::CellKey(const double* p) {
    // Truncation toward zero, as the cell rule wants: int(-0.5) = 0.
    const auto cell = [](double v) {
        // The signed step makes negative cells wrap instead of being undefined: x = -65.5 gives
        // -1.5, truncated to -1 and masked to 255.
        return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
    };
    return MortonEncode3(cell(p[0] + 64.0), cell(p[1] + 64.0), cell(p[2] + 8.0));
}

// The velocity term stays within plus or minus 0.5, reached at s = 1 and s = -1, so motion only
// reorders fish at similar distances. The result can be negative for close fish that approach each
// other.
double NeighbourIndex::EffectiveDistance(const WorkerFish& a, const WorkerFish& b) {
    double dp[3], s = 0.0;
    for (int k = 0; k < 3; ++k) {
        dp[k] = b.Position[k] - a.Position[k];
        s += dp[k] * (b.Velocity[k] - a.Velocity[k]);
    }
    return std::sqrt(dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2]) + s / (s * s + 1.0);
}

// Can be called again on a running index: the old worker is joined before its arrays are resized.
// The new thread starts last, when the buffers, the state and the generator are ready for it.
void NeighbourIndex::Start(int count, uint32_t seed) {
    Stop();
    n = std::max(0, count);
    const size_t size = static_cast<size_t>(n);
    order.resize(size);
    inverse.assign(size, 0);
    snapshot.assign(size, WorkerFish{});
    sorted.assign(size, WorkerFish{});
    for (auto& buffer : entries)
        buffer.assign(size, NeighbourEntry{});
    // The bucket table only with fish to sort; its pages are touched as fish reach them.
    bucketRuns.assign(n > 0 ? kBucketCount : 0, 0);
    // The table was just zeroed, so no bucket is left for the first job to clear.
    usedBuckets.clear();
    usedBuckets.reserve(size);
    cursor.assign(size, 0);
    nonEmptyBuckets.clear();
    nonEmptyBuckets.reserve(size + 1);
    candidates.clear();
    candidates.reserve(size);
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    state = kIdle;
    error.clear();
    generator.seed(seed);
    readBuffer = &entries[0];
    writeBuffer = &entries[1];
    if (n > 0)
        worker = std::thread(&NeighbourIndex::WorkerLoop, this);
}

// The worker looks at the state only between jobs, so a running one is completed first. The state
// stays at kStop afterwards, and Submit and SwapBuffers have no effect until the next Start.
void NeighbourIndex::Stop() {
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = kStop;
    }
    wake.notify_all();
    worker.join();
}

bool NeighbourIndex::IsIdle() {
    std::lock_guard<std::mutex> lock(mutex);
    return state == kIdle;
}

void NeighbourIndex::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    // Also returns after a stop request, since only a running job is waited for.
    finished.wait(lock, [this] { return state != kJob; });
}

// The worker rewrites order during a job, so the result may be read only while it is idle. A
// second call without a job in between would bring the old lists back.
const std::vector<int32_t>& NeighbourIndex::SwapBuffers() {
    std::lock_guard<std::mutex> lock(mutex);
    if (state == kIdle)
        std::swap(readBuffer, writeBuffer);
    return order;
}

void NeighbourIndex::Submit(const std::vector<Fish::FishIndividual>& fish) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != kIdle || !worker.joinable())
            return;
        const int count = std::min(n, static_cast<int>(fish.size()));
        for (int j = 0; j < count; ++j) {
            WorkerFish& w = snapshot[static_cast<size_t>(j)];
            const Fish::FishIndividual& f = fish[static_cast<size_t>(j)];
            for (int k = 0; k < 3; ++k) {
                w.Position[k] = f.Position[k];
                w.Velocity[k] = f.Velocity[k];
            }
            // The worker computes the key in Rebuild, which keeps the caller's share of the work
            // to a copy.
            w.Key = 0;
            w.Source = j;
        }
        state = kJob;
    }
    wake.notify_all();
}

// i is a position in the order of the last swapped job and must lie in 0 to n - 1. Slots from the
// returned count on hold -1.
int NeighbourIndex::GetNeighbours(int i, int32_t indices[5], double direction[3]) const {
    const NeighbourEntry& e = (*readBuffer)[static_cast<size_t>(i)];
    for (int k = 0; k < 5; ++k)
        indices[k] = e.Indices[k];
    for (int k = 0; k < 3; ++k)
        direction[k] = e.Direction[k];
    return e.Count;
}

std::string NeighbourIndex::TakeError() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    text.swap(error);
    return text;
}

// The lock is released during the job, so that the caller can ask for the state without waiting.
// Setting the state back under the lock is what makes the worker's results visible to the next
// swap.
void NeighbourIndex::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return state != kIdle; });
        if (state == kStop)
            return;
        lock.unlock();
        std::string failure;
        // Nothing may leave the worker thread: a failed job is reported to the population,
        // which raises it at its next state update.
        try {
            Rebuild();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        lock.lock();
        // The first failure is kept until TakeError collects it; later ones do not overwrite it.
        if (!failure.empty() && error.empty())
            error = "neighbour search failed: " + failure;
        // A stop requested during the job must survive it, or the loop would wait again and the
        // join would never return.
        if (state != kStop)
            state = kIdle;
        finished.notify_all();
    }
}

// Draws again on a repeat, so it ends only if m is at least k. Draws of 7, 2, 7, 4 give 7, 2, 4.
void NeighbourIndex::SampleDistinct(int k, uint32_t m, uint32_t* out) {
    int drawn = 0;
    while (drawn < k) {
        const uint32_t v = static_cast<uint32_t>(generator()) % m;
        bool seen = false;
        for (int i = 0; i < drawn; ++i)
            seen = seen || out[i] == v;
        if (!seen)
            out[drawn++] = v;
    }
}

// A counting sort by bucket, then a refresh of the lists. Fish 0, 1, 2 in buckets 9, 3, 9 give the
// occupied buckets 3 and 9 with starts 0 and 1, closed by 3. They land at positions 1, 0 and 2, so
// order is 1, 0, 2.
void NeighbourIndex::Rebuild() {
    const uint32_t mask = kBucketCount - 1;
    // Count the fish per bucket, clearing only the buckets the last job used.
    for (uint32_t bucket : usedBuckets)
        bucketRuns[bucket] = 0;
    usedBuckets.clear();
    for (auto& w : snapshot) {
        w.Key = CellKey(w.Position);
        const uint32_t bucket = w.Key & mask;
        if (bucketRuns[bucket]++ == 0)
            usedBuckets.push_back(bucket);
    }
    // The runs of the occupied buckets in ascending order; each bucket's entry becomes its
    // rank + 1. With buckets for a good part of the table a scan of it is quicker than a sort.
    if (usedBuckets.size() < kBucketCount / 64) {
        std::sort(usedBuckets.begin(), usedBuckets.end());
    } else {
        usedBuckets.clear();
        for (uint32_t b = 0; b < kBucketCount; ++b)
            if (bucketRuns[b] > 0)
                usedBuckets.push_back(b);
    }
    nonEmptyBuckets.clear();
    int32_t offset = 0;
    for (size_t r = 0; r < usedBuckets.size(); ++r) {
        int32_t& run = bucketRuns[usedBuckets[r]];
        nonEmptyBuckets.push_back(offset);
        cursor[r] = offset;
        offset += run;
        run = static_cast<int32_t>(r) + 1;
    }
    nonEmptyBuckets.push_back(n);

    // The fish may read the same buffer meanwhile, which needs no lock because neither side writes
    // to it.
    const std::vector<NeighbourEntry>& previous = *readBuffer;
    std::vector<NeighbourEntry>& next = *writeBuffer;
    for (int j = 0; j < n; ++j) {
        const WorkerFish& w = snapshot[static_cast<size_t>(j)];
        // Fish of one bucket keep their snapshot order, as the cursor moves on by one per fish.
        const int32_t p = cursor[static_cast<size_t>(bucketRuns[w.Key & mask] - 1)]++;
        sorted[static_cast<size_t>(p)] = w;
        order[static_cast<size_t>(p)] = w.Source;
        inverse[static_cast<size_t>(w.Source)] = p;
        next[static_cast<size_t>(p)] = previous[static_cast<size_t>(j)];
    }
    // The lists copied above still name the old indices; they are translated once every fish has
    // its new position.
    for (auto& e : next)
        for (int k = 0; k < e.Count && k < 5; ++k)
            if (e.Indices[k] >= 0 && e.Indices[k] < n)
                e.Indices[k] = inverse[static_cast<size_t>(e.Indices[k])];

    // The candidates and the density direction depend only on the cell, so they are worked out
    // once per bucket and shared by its fish.
    for (size_t b = 0; b + 1 < nonEmptyBuckets.size(); ++b) {
        const int32_t first = nonEmptyBuckets[b], end = nonEmptyBuckets[b + 1];
        uint32_t cx, cy, cz;
        MortonDecode3(sorted[static_cast<size_t>(first)].Key, cx, cy, cz);
        candidates.clear();
        double sum[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 27; ++k) {
            // Counts through the offsets in base 3: k = 0 is (-1, -1, -1), k = 13 the cell itself
            // and k = 26 (1, 1, 1).
            const int d[3] = {k % 3 - 1, (k / 3) % 3 - 1, k / 9 - 1};
            // The offset -1 wraps as unsigned and is masked in the encoding, so cell 0 has cell
            // 255 as its lower neighbour.
            const uint32_t key =
                MortonEncode3(cx + static_cast<uint32_t>(d[0]), cy + static_cast<uint32_t>(d[1]),
                              cz + static_cast<uint32_t>(d[2]));
            const int32_t run = bucketRuns[key & mask];
            int32_t from = 0, to = 0;
            if (run > 0) {
                from = nonEmptyBuckets[static_cast<size_t>(run - 1)];
                to = nonEmptyBuckets[static_cast<size_t>(run)];
            }
            for (int32_t q = from; q < to; ++q)
                candidates.push_back(q);
            // Fish on the positive side pull the sum up, those on the negative side down; 4
            // against 1 along an axis add 3.
            for (int a = 0; a < 3; ++a)
                sum[a] += (to - from) * d[a];
        }
        double g[3], length = 0.0;
        for (int a = 0; a < 3; ++a) {
            g[a] = sum[a] / 18.0;
            length += g[a] * g[a];
        }
        length = std::sqrt(length) + kEpsilon;

        for (int32_t l = first; l < end; ++l) {
            NeighbourEntry& entry = next[static_cast<size_t>(l)];
            // Too few fish to draw five distinct ones: the list becomes the candidates without the
            // fish itself, and its direction stays as carried over.
            if (candidates.size() < 5) {
                int count = 0;
                for (int32_t c : candidates)
                    if (c != l && count < 5)
                        entry.Indices[count++] = c;
                for (int k = count; k < 5; ++k)
                    entry.Indices[k] = -1;
                entry.Count = count;
                continue;
            }
            uint32_t picks[5];
            SampleDistinct(5, static_cast<uint32_t>(candidates.size()), picks);
            // Room for up to five previous neighbours and five draws. The draws can include the
            // fish itself or one of its previous neighbours.
            PoolMember pool[10];
            int size = 0;
            const WorkerFish& self = sorted[static_cast<size_t>(l)];
            for (int k = 0; k < entry.Count && k < 5; ++k)
                if (entry.Indices[k] >= 0 && entry.Indices[k] < n)
                    pool[size++] = {entry.Indices[k], 0.0};
            for (uint32_t pick : picks)
                pool[size++] = {candidates[pick], 0.0};
            for (int k = 0; k < size; ++k)
                pool[k].distance =
                    pool[k].fish == l
                        ? -HUGE_VAL
                        : EffectiveDistance(self, sorted[static_cast<size_t>(pool[k].fish)]);
            // Insertion sort of at most ten members: the fish itself first, then the
            // others by ascending effective distance.
            for (int k = 1; k < size; ++k)
                for (int q = k; q > 0 && pool[q].distance < pool[q - 1].distance; --q)
                    std::swap(pool[q], pool[q - 1]);
            // Takes the nearest five, leaving out the fish itself and repeats. A previous
            // neighbour outside the surrounding cells stays until nearer fish push it out.
            int count = 0;
            for (int k = 0; k < size && count < 5; ++k) {
                const int32_t f = pool[k].fish;
                bool taken = f == l;
                for (int q = 0; q < count && !taken; ++q)
                    taken = entry.Indices[q] == f;
                if (!taken)
                    entry.Indices[count++] = f;
            }
            for (int k = count; k < 5; ++k)
                entry.Indices[k] = -1;
            entry.Count = count;
            for (int a = 0; a < 3; ++a)
                entry.Direction[a] = g[a] / length;
        }
    }
}
