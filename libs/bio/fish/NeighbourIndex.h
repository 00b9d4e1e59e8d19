#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Fish {
struct FishIndividual;
}

// Up to five near neighbours of one fish and the direction in which the local fish density
// grows (unit length, or zero).
struct NeighbourEntry {
    int32_t Indices[5] = {-1, -1, -1, -1, -1};
    int32_t Count = 0;
    double Direction[3] = {0.0, 0.0, 0.0};
};

// One fish as the worker sees it: a copy taken when the job was submitted.
struct WorkerFish {
    double Position[3]; // [m], z down
    double Velocity[3]; // [m/s]
    uint32_t Key;       // Morton key of its 1 m cell
    int32_t Source;     // its index in the population's array at submission
};

// The neighbour search of one fish population, on a worker thread of its own. The worker
// sorts a snapshot of the fish into Z-order cells of 1 m, refreshes every fish's list from
// its previous neighbours and five random fish of the 27 surrounding cells, and reports the
// new fish order. The population takes a finished job in its state update (SwapBuffers, then
// reorders its fish by Order) and submits the next snapshot; the fish read the lists during
// derivative evaluations without a lock, since the read buffer only changes in SwapBuffers.
//
// Cells repeat every 128 m along each axis: a cell's bucket is its key's low 21 bits. A job
// touches only the buckets the fish occupy (it clears those of the previous job, and sorts
// the occupied ones rather than scanning all 2^21 unless they are many), so it costs time in
// proportion to the fish; the fish and their runs come out as a prefix sum over the whole
// table would give them. Without fish there is no worker, no table and no job.
class NeighbourIndex {
public:
    static constexpr int kBucketBits = 21;
    static constexpr uint32_t kBucketCount = 1u << kBucketBits;

    NeighbourIndex();
    ~NeighbourIndex();
    NeighbourIndex(const NeighbourIndex&) = delete;
    NeighbourIndex& operator=(const NeighbourIndex&) = delete;

    // Sizes everything for n fish and starts the worker (none for n = 0). seed seeds the
    // worker's generator.
    void Start(int n, uint32_t seed);
    // Asks the worker to stop, waits for a running job to finish and joins the thread.
    void Stop();
    bool IsIdle();
    // Waits until the worker has finished its job, if it has one.
    void WaitIdle();
    // Exchanges the entry buffers when the worker is idle. The order then tells the caller
    // how to reorder its fish: new fish[k] = old fish[Order()[k]].
    const std::vector<int32_t>& SwapBuffers();
    const std::vector<int32_t>& Order() const { return order; }
    // Hands the worker a snapshot of the fish when it is idle; does nothing while it works
    // or when there are no fish.
    void Submit(const std::vector<Fish::FishIndividual>& fish);
    // The neighbours of fish i from the read buffer; returns their count.
    int GetNeighbours(int i, int32_t indices[5], double direction[3]) const;
    int Size() const { return n; }
    // The message of a job that failed, once; empty when none did.
    std::string TakeError();

    // Cell key of a point: 1 m cells, x and y offset by 64 m, z by 8 m, each coordinate
    // reduced to 8 bits and interleaved bit by bit (x in bit 0 of each group of three).
    static uint32_t MortonEncode3(uint32_t cx, uint32_t cy, uint32_t cz);
    static void MortonDecode3(uint32_t key, uint32_t& cx, uint32_t& cy, uint32_t& cz);
    static uint32_t CellKey(const double* position);
    // |dp| + s / (s^2 + 1) with s = dp . dv: approaching fish count as nearer.
    static double EffectiveDistance(const WorkerFish& a, const WorkerFish& b);

private:
    enum : int { kIdle = 0, kJob = 1, kStop = 2 };

    void WorkerLoop();
    void Rebuild();
    // k distinct values below m from the worker's generator, in the order drawn.
    void SampleDistinct(int k, uint32_t m, uint32_t* out);

    int n = 0;
    std::vector<int32_t> order;   // new position -> source index
    std::vector<int32_t> inverse; // source index -> new position
    std::vector<WorkerFish> snapshot;
    std::vector<WorkerFish> sorted;
    // Per bucket (2^21, only with fish): while counting, its fish; then its rank among the
    // occupied buckets + 1; 0 for a bucket without fish. A job clears only the buckets the
    // previous one used.
    std::vector<int32_t> bucketRuns;
    std::vector<uint32_t> usedBuckets; // the occupied buckets, sorted ascending in a job
    std::vector<int32_t> cursor;       // per rank, the next free position while scattering
    // Start offsets in Sorted of the occupied buckets in ascending order, closed by n: the
    // fish of rank r lie at positions nonEmptyBuckets[r] ... nonEmptyBuckets[r + 1] - 1.
    std::vector<int32_t> nonEmptyBuckets;
    std::vector<int32_t> candidates;
    std::vector<NeighbourEntry> entries[2];
    std::vector<NeighbourEntry>* readBuffer = nullptr;
    std::vector<NeighbourEntry>* writeBuffer = nullptr;
    int state = kIdle;
    std::string error;
    std::mutex mutex;
    std::thread worker;
    std::condition_variable wake;
    std::condition_variable finished;
    std::mt19937 generator;
};
