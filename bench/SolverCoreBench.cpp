// The rigid-element solver's core: one dispatch-and-wait round trip of the core-bound
// pool, and one conjugate-gradient solve of five passes (the operator's Prepare included)
// on a closed ring of elements. Mode 0: a pool without workers (everything on the calling
// thread); mode 1: a pinned worker per hardware thread with the builder's default, which
// keeps small systems on the calling thread; mode 2: the same pool with every task of the
// builder dispatched to it.
#include "ZoZiRaVizivevo/ConjugateGradientSolver.h"
#include "ZoZiRaVizivevo/SparseMatrixBuilder.h"

#include <benchmark/benchmark.h>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace ZoZiRaVizivevo;

int HardwareThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Empty : CoreBoundThreadPool::Task {
    void Run() override {}
};

void BM_PoolRoundTrip(benchmark::State& state) {
    const int w = HardwareThreads();
    CoreBoundThreadPool pool(w, 0, false);
    std::vector<Empty> tasks(static_cast<size_t>(w));
    for (auto _ : state) {
        pool.SubmitMapped([&](int k) { return &tasks[static_cast<size_t>(k)]; },
                          [](int k) { return k; }, w);
        pool.Wait();
    }
    state.counters["workers"] = w;
}
BENCHMARK(BM_PoolRoundTrip)->UseRealTime();

// A ring like the collar's: fixed joints between neighbours and the closing joint as a
// general block between the first and the last element.
struct Ring {
    std::vector<Block6> diag;
    std::vector<Block6> links;

    explicit Ring(int n) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        auto random = [&] {
            Block6 b;
            for (int k = 0; k < 36; ++k)
                b.data()[k] = u(rng);
            return b;
        };
        for (int i = 0; i < n; ++i)
            links.push_back(random());
        for (int i = 0; i < n; ++i) {
            const Block6 m = random();
            const double shift = links[size_t(i)].cwiseAbs().sum() +
                                 links[size_t((i + n - 1) % n)].cwiseAbs().sum() + 0.5;
            diag.push_back(m.transpose() * m + shift * Block6::Identity());
        }
    }

    void Load(SparseMatrixBuilder& builder) const {
        const int n = static_cast<int>(diag.size());
        builder.Resize(n);
        for (int i = 0; i < n; ++i)
            builder.SetDiagonalBlock(i, diag[size_t(i)]);
        for (int i = 0; i < n; ++i)
            builder.AddBlock(i, (i + 1) % n, links[size_t(i)]);
    }
};

void BM_RingSolve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int w = mode == 0 ? 0 : HardwareThreads();
    CoreBoundThreadPool pool(w, 0, false);
    SparseMatrixBuilder builder(&pool, mode == 2 ? 0 : SparseMatrixBuilder::kPooledMinimumElements);
    const Ring ring(n);
    ring.Load(builder);
    ConjugateGradientSolver cg(&builder);
    cg.AttachPool(&pool);
    std::vector<double> b(size_t(6 * n), 1.0), x(size_t(6 * n), 0.0);
    for (auto _ : state) {
        std::fill(x.begin(), x.end(), 0.0);
        double tolerance = 0.0; // never met: every solve runs its five passes
        int iterations = 5;
        cg.Solve(b.data(), x.data(), tolerance, iterations);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["workers"] = w;
}
BENCHMARK(BM_RingSolve)
    ->ArgsProduct({{16, 64, 256}, {0, 1, 2}})
    ->ArgNames({"elements", "mode"})
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
