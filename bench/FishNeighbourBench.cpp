// The fish neighbour search: one rebuild of the worker's index (Z-order sort, candidates
// from 27 cells, five neighbours per fish) against an all-pairs search for the five nearest.
//   build/bench/korvo_bench_fish
#include "fish/FishIndividual.h"
#include "fish/NeighbourIndex.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <thread>
#include <vector>

namespace {

// Fish spread through a cage of 25 m radius and 20 m depth.
std::vector<Fish::FishIndividual> Cage(int n) {
    // The fixed seed gives both benchmarks the same fish for the same n, so their times are
    // comparable.
    std::mt19937 generator(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Fish::FishIndividual> fish(static_cast<size_t>(n), Fish::FishIndividual{});
    for (auto& f : fish) {
        // The square root spreads the fish evenly over the disc: a draw of 0.25 gives r = 12.5,
        // and half the radius encloses a quarter of the area. Without it they would crowd at the
        // axis.
        const double r = 25.0 * std::sqrt(unit(generator)), a = 2 * M_PI * unit(generator);
        f.Position[0] = r * std::cos(a);
        f.Position[1] = r * std::sin(a);
        f.Position[2] = 20.0 * unit(generator);
        for (double& v : f.Velocity)
            v = 0.2 * (unit(generator) - 0.5);
    }
    return fish;
}

void NeighbourRebuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto fish = Cage(n);
    NeighbourIndex index;
    index.Start(n, 1);
    for (auto _ : state) {
        // The rebuild runs on the worker's thread, so the time includes the hand-over and the
        // wait. The buffers are swapped only once the worker is idle.
        index.Submit(fish);
        while (!index.IsIdle())
            std::this_thread::yield();
        benchmark::DoNotOptimize(index.SwapBuffers().data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void AllPairsFiveNearest(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto fish = Cage(n);
    std::vector<int> nearest(5 * static_cast<size_t>(n));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            std::pair<double, int> best[6];
            int count = 0;
            for (int j = 0; j < n; ++j) {
                if (j == i)
                    continue;
                double d = 0;
                for (int k = 0; k < 3; ++k) {
                    const double dk = fish[j].Position[k] - fish[i].Position[k];
                    d += dk * dk;
                }
                // best stays sorted by squared distance. The first five fish are taken
                // unconditionally, which also avoids reading best[-1] at count 0; after that a
                // fish must beat the fifth. With 1, 4, 9, 16, 25 held, a 6 replaces the 25 and
                // moves down past 16 and 9.
                if (count < 5 || d < best[count - 1].first) {
                    int at = count < 5 ? count++ : 4;
                    best[at] = {d, j};
                    while (at > 0 && best[at].first < best[at - 1].first) {
                        std::swap(best[at], best[at - 1]);
                        --at;
                    }
                }
            }
            // With fewer than six fish, count ends below five and the remaining entries keep their
            // zeros.
            for (int k = 0; k < count; ++k)
                nearest[5 * static_cast<size_t>(i) + k] = best[k].second;
        }
        benchmark::DoNotOptimize(nearest.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(NeighbourRebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AllPairsFiveNearest)->Arg(10000)->Unit(benchmark::kMillisecond);
// About 10^10 pairs, a hundred times the run above, hence the single iteration.
BENCHMARK(AllPairsFiveNearest)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
