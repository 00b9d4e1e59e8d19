// The rigid-element solver's core: one dispatch-and-wait round trip of the core-bound
// pool, and one conjugate-gradient solve of five passes (the operator's Prepare included)
// on a closed ring of elements. Mode 0: a pool without workers (everything on the calling
// thread); mode 1: a pinned worker per hardware thread with the builder's default, which
// keeps small systems on the calling thread; mode 2: the same pool with every task of the
// builder dispatched to it.
//
// Then one whole derivative evaluation of the constraint solver (inertia phase, the ring's
// joint set, the solve, write phase) on the collar's ring structure. Mode 0: no workers;
// mode 1: a pinned worker per hardware thread, given explicitly; mode 2: the solver's
// default (run without KORVO_SOLVER_WORKERS), which starts workers only for structures of
// ConstraintSolver::kPooledMinimumElements elements or more, so for none of these rings. The
// machine is shared: compare medians of repetitions run interleaved, e.g.
//     --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "TestCreator.h"
#include "rigid_elements/ConjugateGradientSolver.h"
#include "rigid_elements/ConstraintSolver.h"
#include "rigid_elements/SparseMatrixBuilder.h"
#include "rigid_elements/Structures/RingStructure.h"

#include <benchmark/benchmark.h>
#include <cmath>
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

// The example collar's ring (20 m across, 16 segments of a 0.45 m tube with 0.03 m walls,
// 40 kg/m, E = 1 GPa, G = 0.385 GPa, added mass of half the displaced water) grown to n
// segments of the same length, so that masses and joint weights stay the collar's.
Structures::RingStructure::Parameters CollarRing(int n) {
    const double ro = 0.225, ri = 0.195, e = 1e9, g = 3.846e8;
    Structures::RingStructure::Parameters p;
    p.N = n;
    p.omegaC = 1.0 / (2.0 * M_PI * 0.01);
    p.zetaOmegaC = p.omegaC;
    p.D = 20.0 * n / 16.0;
    const double length = M_PI * p.D / n;
    const double area = M_PI * (ro * ro - ri * ri);
    const double i = M_PI / 4 * (std::pow(ro, 4) - std::pow(ri, 4));
    p.EA = e * area;
    p.K1 = p.K2 = 4 * e * i;
    p.K3 = 4 * g * 2 * i;
    const double me = 40.0 * length;
    p.m1 = p.m2 = p.m3 = me + 1025.0 * M_PI * ro * ro * length / 2;
    p.J1 = p.J2 = me * (length * length + 3 * (ri * ri + ro * ro)) / 12;
    p.J3 = me * (ri * ri + ro * ro) / 2;
    return p;
}

void BM_RingEvaluation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const Structures::RingStructure::Parameters p = CollarRing(n);
    ConstraintSolver solver(p.omegaC, mode == 0 ? 0 : mode == 1 ? HardwareThreads() : -1);
    basetest::TestCreator creator("collar");
    const auto* ring = new Structures::RingStructure(&solver, &creator, p, "ring");
    // Two states taken in turn, so that the warm-started solve never starts from its own
    // answer: the circle at rest, and the circle with its segments turning at random rates.
    std::vector<double> x[2];
    const double centre[3] = {0, 0, 0};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.05, 0.05);
    for (auto& s : x) {
        s.assign(size_t(13 * n), 0.0);
        ring->InitialConditions(s.data(), centre);
    }
    for (int k = 0; k < n; ++k)
        for (int j = 10; j < 13; ++j)
            x[1][size_t(13 * k + j)] = u(rng);
    std::vector<double> d(size_t(13 * n));
    auto evaluate = [&](const double* s) {
        solver.ComputeInertia(0.0, s);
        solver.Solve(0.0, s);
        solver.WriteDerivatives(s, d.data());
    };
    // One evaluation untimed: large sizes run only a few iterations, and the first one
    // would carry the workers' start-up (a default pool starts there) and the first touch
    // of the matrix.
    evaluate(x[1].data());
    int turn = 0;
    for (auto _ : state) {
        evaluate(x[turn].data());
        benchmark::DoNotOptimize(d.data());
        turn = 1 - turn;
    }
    state.counters["workers"] = solver.Pool().Size();
}
BENCHMARK(BM_RingEvaluation)
    ->ArgsProduct({{16, 64, 256, 1024, 4096, 8192, 16384, 20480, 24576, 28672, 32767}, {0, 1, 2}})
    ->ArgNames({"elements", "mode"})
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
