/*
 * Compares a sparse matrix of 6 by 6 blocks, its preconditioner and the conjugate-gradient solver
 * with dense Eigen results. MakeSystem draws a random positive-definite system; Load passes it to
 * the builder and Dense writes out the same data in full. Structures supplies the coupling
 * patterns, which several tests run both without workers and with one worker per hardware thread.
 * A builder is resized, given its diagonal and then its couplings before it is multiplied,
 * prepared or solved. The Identity operator tests the solver apart from the builder.
 */
#include "rigid_elements/SparseMatrixBuilder.h"

#include "CExceptions.h"
#include "rigid_elements/ConjugateGradientSolver.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace ZoZiRaVizivevo;

// hardware_concurrency may return 0, which would only repeat the zero-worker case the tests
// already cover.
int HardwareThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Coupling {
    int a, b; // as added: (a, b) with the block, so A(b, a) gets its transpose
    Block6 g;
};

// A random symmetric positive-definite block system and its dense twin. Every diagonal
// block is M^T M plus a shift that makes the whole matrix diagonally dominant.
struct BlockSystem {
    int n = 0;
    std::vector<Block6> diag;
    std::vector<Coupling> couplings;

    Eigen::MatrixXd Dense() const {
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(6 * n, 6 * n);
        for (int i = 0; i < n; ++i)
            a.block<6, 6>(6 * i, 6 * i) += diag[static_cast<size_t>(i)];
        for (const Coupling& c : couplings) {
            // Blocks are added and not assigned, so a pair that occurs twice accumulates. A
            // coupling of an element with itself is added once, without a transposed twin.
            a.block<6, 6>(6 * c.a, 6 * c.b) += c.g;
            if (c.a != c.b)
                a.block<6, 6>(6 * c.b, 6 * c.a) += c.g.transpose();
        }
        return a;
    }

    // Resizing and setting the diagonal discard what an earlier load coupled, so the couplings
    // must come last. This also lets one builder be loaded with system after system.
    void Load(SparseMatrixBuilder& builder) const {
        builder.Resize(n);
        for (int i = 0; i < n; ++i)
            builder.SetDiagonalBlock(i, diag[static_cast<size_t>(i)]);
        for (const Coupling& c : couplings)
            builder.AddBlock(c.a, c.b, c.g);
    }
};

// links: i couples i and i + 1; general: further pairs. Orientation of the additions
// alternates, so that transposed additions are exercised.
BlockSystem MakeSystem(int n, const std::vector<int>& links,
                       const std::vector<std::pair<int, int>>& general, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto random = [&] {
        Block6 b;
        for (int k = 0; k < 36; ++k)
            b.data()[k] = u(rng);
        return b;
    };
    BlockSystem s;
    s.n = n;
    std::vector<double> shift(static_cast<size_t>(n), 0.5);
    auto couple = [&](int a, int b) {
        Coupling c{a, b, random()};
        // Every second coupling is turned round: (4, 5) with block g becomes (5, 4) with g
        // transposed, which describes the same matrix.
        if (s.couplings.size() % 2 == 1) {
            std::swap(c.a, c.b);
            c.g.transposeInPlace();
        }
        // The sum over all 36 entries is at least as large as any row or column sum of the block.
        // Adding it to the shift of both elements makes shift plus couplings diagonally dominant
        // with 0.5 to spare. M^T M only adds to that, so the Cholesky factorisations below cannot
        // fail for lack of definiteness.
        const double weight = c.g.cwiseAbs().sum();
        shift[static_cast<size_t>(a)] += weight;
        shift[static_cast<size_t>(b)] += weight;
        s.couplings.push_back(c);
    };
    for (int i : links)
        couple(i, i + 1);
    for (const auto& p : general)
        couple(p.first, p.second);
    for (int i = 0; i < n; ++i) {
        const Block6 m = random();
        s.diag.push_back(m.transpose() * m + shift[static_cast<size_t>(i)] * Block6::Identity());
    }
    return s;
}

// The end is excluded: Span(0, 11) gives links 0 to 10, which chain 12 elements. An end at or
// below first gives an empty list.
std::vector<int> Span(int first, int end) {
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back(i);
    return v;
}

Eigen::VectorXd RandomVector(int size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::VectorXd v(size);
    for (int k = 0; k < size; ++k)
        v[k] = u(rng);
    return v;
}

struct Structure {
    const char* name;
    int n;
    std::vector<int> links;
    std::vector<std::pair<int, int>> general;
};

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built once on first use and then shared. Link i joins i and i + 1, so {2, 3, 7} over 10 elements
// makes the runs 2-3-4 and 7-8 and leaves the rest alone. The ring's links end at element 23, and
// the general pair {0, 23} closes it.
const std::vector<Structure>& Structures() {
    static const std::vector<Structure> structures = {
        {"one element", 1, {}, {}},
        {"chain", 12, Span(0, 11), {}},
        {"unlinked runs", 10, {2, 3, 7}, {}},
        {"two chains apart", 30, Concat(Span(0, 9), Span(15, 29)), {}},
        {"fewer elements than tasks", 3, {0}, {{0, 2}}},
        {"general blocks between distant elements",
         60,
         Concat(Span(0, 24), Span(26, 59)),
         {{2, 40}, {5, 17}, {35, 38}, {40, 57}}},
        {"closed ring", 24, Span(0, 23), {{0, 23}}},
        {"unlinked elements with general blocks", 20, {}, {{1, 9}, {9, 15}, {3, 19}}},
    };
    return structures;
}

TEST(SparseMatrixBuilder, MultiplyMatchesTheDenseProduct) {
    for (int workers : {0, HardwareThreads()}) {
        CoreBoundThreadPool pool(workers, 0, false);
        // The 0 sends even the one-element system through the pool; with the default, sizes like
        // these stay on the calling thread.
        SparseMatrixBuilder builder(&pool, 0);
        // Seeds restart for each worker count, so both runs see the same systems.
        unsigned seed = 1;
        for (const Structure& st : Structures()) {
            SCOPED_TRACE(testing::Message() << st.name << ", " << workers << " workers");
            const BlockSystem s = MakeSystem(st.n, st.links, st.general, seed++);
            s.Load(builder);
            ASSERT_EQ(6 * st.n, builder.Size());
            const Eigen::MatrixXd a = s.Dense();
            const Eigen::VectorXd x = RandomVector(6 * st.n, seed++);
            // The 99 exposes entries that Multiply leaves unwritten or adds to instead of
            // overwriting.
            Eigen::VectorXd y = Eigen::VectorXd::Constant(6 * st.n, 99.0);
            const double dot = builder.Multiply(x.data(), y.data());
            const Eigen::VectorXd expected = a * x;
            EXPECT_LT((y - expected).norm(), 1e-12 * expected.norm());
            // The value returned is the product of x with the result, formed along with it.
            EXPECT_NEAR(x.dot(expected), dot, 1e-12 * std::abs(x.dot(expected)));
        }
    }
}

TEST(SparseMatrixBuilder, WithoutGeneralBlocksThePreconditionerIsTheExactInverse) {
    for (int workers : {0, HardwareThreads()}) {
        CoreBoundThreadPool pool(workers, 0, false);
        SparseMatrixBuilder builder(&pool, 0);
        unsigned seed = 100;
        for (const Structure& st : Structures()) {
            if (!st.general.empty())
                continue;
            SCOPED_TRACE(testing::Message() << st.name << ", " << workers << " workers");
            const BlockSystem s = MakeSystem(st.n, st.links, st.general, seed++);
            s.Load(builder);
            // Precondition works with what Prepare derives from the loaded blocks, so Prepare
            // comes after Load and before it.
            builder.Prepare();
            const Eigen::VectorXd r = RandomVector(6 * st.n, seed++);
            Eigen::VectorXd z = Eigen::VectorXd::Constant(6 * st.n, 99.0);
            const double dot = builder.Precondition(r.data(), z.data());
            const Eigen::VectorXd exact = s.Dense().llt().solve(r);
            EXPECT_LT((z - exact).norm(), 1e-12 * exact.norm());
            EXPECT_NEAR(r.dot(exact), dot, 1e-12 * std::abs(r.dot(exact)));

            // So the conjugate-gradient solve is done in its first pass.
            ConjugateGradientSolver cg(&builder);
            cg.AttachPool(&pool);
            Eigen::VectorXd x = Eigen::VectorXd::Zero(6 * st.n);
            // Both variables carry values in and out. They enter as the relative tolerance and the
            // limit on passes, and return as the residual reached and the count. That count is 0
            // when the first pass already converges and equals the limit when the solver runs out
            // of passes.
            double tolerance = 1e-6;
            int iterations = 5;
            cg.Solve(r.data(), x.data(), tolerance, iterations);
            EXPECT_EQ(0, iterations);
            EXPECT_LT(tolerance, 1e-12);
            EXPECT_LT((s.Dense() * x - r).norm(), 1e-12 * r.norm());
        }
    }
}

TEST(SparseMatrixBuilder, ConjugateGradientsConvergeToTheDenseSolution) {
    // Counts the solves that were cut short, so that the last check fails if no system ever needed
    // the limit.
    int limited = 0;
    for (int workers : {0, HardwareThreads()}) {
        CoreBoundThreadPool pool(workers, 0, false);
        SparseMatrixBuilder builder(&pool, 0);
        unsigned seed = 200;
        for (const Structure& st : Structures()) {
            if (st.general.empty())
                continue;
            SCOPED_TRACE(testing::Message() << st.name << ", " << workers << " workers");
            const BlockSystem s = MakeSystem(st.n, st.links, st.general, seed++);
            s.Load(builder);
            const Eigen::VectorXd b = RandomVector(6 * st.n, seed++);
            const Eigen::VectorXd exact = s.Dense().llt().solve(b);
            ConjugateGradientSolver cg(&builder);
            cg.AttachPool(&pool);
            Eigen::VectorXd x = Eigen::VectorXd::Zero(6 * st.n);
            double tolerance = 1e-13;
            int iterations = 500;
            cg.Solve(b.data(), x.data(), tolerance, iterations);
            EXPECT_LT(iterations, 500);
            EXPECT_LT(tolerance, 1e-13);
            EXPECT_LT((x - exact).norm(), 1e-10 * exact.norm());

            // Where the preconditioner is not exact, two passes stop at the limit and report
            // the true relative residual.
            if (iterations <= 2)
                continue;
            ++limited;
            // Without the reset the two passes would start from the converged solution.
            x.setZero();
            tolerance = 1e-13;
            iterations = 2;
            cg.Solve(b.data(), x.data(), tolerance, iterations);
            EXPECT_EQ(2, iterations);
            EXPECT_NEAR((b - s.Dense() * x).norm() / b.norm(), tolerance, 1e-9);
        }
    }
    EXPECT_GT(limited, 0);
}

TEST(SparseMatrixBuilder, WhereTheTasksRunChangesNoResult) {
    CoreBoundThreadPool pool(HardwareThreads(), 0, false);
    SparseMatrixBuilder pooled(&pool, 0);
    SparseMatrixBuilder inlined(&pool); // these sizes stay on the calling thread
    unsigned seed = 300;
    for (const Structure& st : Structures()) {
        SCOPED_TRACE(st.name);
        const BlockSystem s = MakeSystem(st.n, st.links, st.general, seed++);
        const Eigen::VectorXd b = RandomVector(6 * st.n, seed++);
        Eigen::VectorXd x[2], y[2];
        double dots[2];
        SparseMatrixBuilder* builders[2] = {&pooled, &inlined};
        for (int k = 0; k < 2; ++k) {
            s.Load(*builders[k]);
            y[k].resize(6 * st.n);
            dots[k] = builders[k]->Multiply(b.data(), y[k].data());
            // Both solvers get the same pool, so the builders' way of running their tasks is the
            // only difference.
            ConjugateGradientSolver cg(builders[k]);
            cg.AttachPool(&pool);
            x[k] = Eigen::VectorXd::Zero(6 * st.n);
            double tolerance = 1e-6;
            // Five passes may end before convergence, so unfinished iterates are compared as well.
            int iterations = 5;
            cg.Solve(b.data(), x[k].data(), tolerance, iterations);
        }
        // Floating-point sums depend on the order of addition. Exact equality therefore requires
        // partial results to be combined in the same order wherever the tasks run.
        EXPECT_EQ(dots[0], dots[1]);
        EXPECT_TRUE(y[0] == y[1]);
        EXPECT_TRUE(x[0] == x[1]);
    }
}

// The collar's use: a ring that changes a little from step to step, solved with five
// passes from the previous solution.
TEST(SparseMatrixBuilder, WarmStartedSolvesTrackASlowlyChangingRing) {
    const int n = 64;
    CoreBoundThreadPool pool(HardwareThreads(), 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    builder.Resize(n);
    ConjugateGradientSolver cg(&builder);
    cg.AttachPool(&pool);
    const BlockSystem base = MakeSystem(n, Span(0, n - 1), {{0, n - 1}}, 7);
    const Eigen::VectorXd b0 = RandomVector(6 * n, 8);
    const Eigen::VectorXd db = RandomVector(6 * n, 9);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(6 * n);
    for (int step = 0; step < 40; ++step) {
        // Starting from the base each time keeps the scaling from compounding. At the last step t
        // is 0.39 and the couplings are about 7.6 percent stronger than in the base.
        BlockSystem s = base;
        const double t = 0.01 * step;
        for (Coupling& c : s.couplings)
            c.g *= 1.0 + 0.2 * std::sin(t);
        s.Load(builder);
        const Eigen::VectorXd b = b0 + std::sin(t) * db;
        double tolerance = 1e-6;
        int iterations = 5;
        // The solution x is not cleared between steps, so only the first solve starts from zero.
        cg.Solve(b.data(), x.data(), tolerance, iterations);
        const Eigen::VectorXd exact = s.Dense().llt().solve(b);
        // Stops at the first bad step, since later ones would start from a wrong x.
        ASSERT_LT((x - exact).norm(), 1e-6 * exact.norm()) << "step " << step;
    }
}

TEST(SparseMatrixBuilder, ConcurrentAdditionsAccumulateExactly) {
    // Integer blocks keep every sum exact whatever order the workers add in.
    const int n = 40;
    std::vector<int> links = Span(0, n - 1);
    // {3, 20} and {20, 3} name the same pair of elements from both sides, so their additions must
    // meet in one place.
    const std::vector<std::pair<int, int>> general = {{0, 39}, {3, 20}, {20, 3}, {10, 30}};
    struct Piece {
        int a, b;
        Block6 g;
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(-3, 3);
    std::vector<Piece> pieces;
    // Splits each coupling into four pieces so that several workers may add to the same block at
    // once. Odd pieces are given from the other side and transposed, which leaves their
    // contribution equally valid.
    auto add = [&](int a, int b) {
        for (int part = 0; part < 4; ++part) {
            Block6 g;
            for (int k = 0; k < 36; ++k)
                g.data()[k] = u(rng);
            // A diagonal piece is added once and has no twin, so it must be symmetric itself. The
            // eval copies the transpose before g is overwritten, which avoids reading changed
            // entries.
            if (a == b)
                g = g + g.transpose().eval();
            pieces.push_back(
                {part % 2 ? b : a, part % 2 ? a : b, part % 2 ? Block6(g.transpose()) : g});
        }
    };
    for (int i = 0; i < n; ++i)
        add(i, i);
    for (int i : links)
        add(i, i + 1);
    for (const auto& p : general)
        add(p.first, p.second);

    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(6 * n, 6 * n);
    // The same 1000 times identity that each round sets in the builder.
    for (int i = 0; i < n; ++i)
        dense.block<6, 6>(6 * i, 6 * i) = 1000.0 * Block6::Identity();
    for (const Piece& p : pieces) {
        dense.block<6, 6>(6 * p.a, 6 * p.b) += p.g;
        if (p.a != p.b)
            dense.block<6, 6>(6 * p.b, 6 * p.a) += p.g.transpose();
    }

    CoreBoundThreadPool pool(HardwareThreads(), 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    struct Adder : CoreBoundThreadPool::Task {
        SparseMatrixBuilder* builder = nullptr;
        const Piece* piece = nullptr;
        // AddBlock runs on several workers at once here, with no lock on the test's side.
        void Run() override { builder->AddBlock(piece->a, piece->b, piece->g); }
    };
    std::vector<Adder> adders(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        adders[k].builder = &builder;
        adders[k].piece = &pieces[k];
    }
    // Reusing one builder shows that each round starts from a clean diagonal; leftovers would
    // double the sums.
    for (int round = 0; round < 3; ++round) {
        builder.Resize(n);
        for (int i = 0; i < n; ++i)
            builder.SetDiagonalBlock(i, 1000.0 * Block6::Identity());
        // 40 diagonal entries, 39 links and 4 general pairs in four pieces each make 332 tasks.
        pool.SubmitShared([&](int k) { return &adders[static_cast<size_t>(k)]; },
                          static_cast<int>(adders.size()));
        // The matrix may be read only after the last addition has finished.
        pool.Wait();
        Eigen::VectorXd x(6 * n);
        // Gives whole numbers from -5 to 5, for example 2 for k = 1 and -2 for k = 2. With integer
        // blocks the products stay exact, so results can be compared with ==.
        for (int k = 0; k < 6 * n; ++k)
            x[k] = (k * 7) % 11 - 5;
        Eigen::VectorXd y(6 * n);
        const double dot = builder.Multiply(x.data(), y.data());
        const Eigen::VectorXd expected = dense * x;
        for (int k = 0; k < 6 * n; ++k)
            ASSERT_EQ(expected[k], y[k]) << "round " << round << ", entry " << k;
        EXPECT_EQ(x.dot(expected), dot);
    }
}

TEST(SparseMatrixBuilder, SettingTheDiagonalClearsTheStepsCouplings) {
    CoreBoundThreadPool pool(0, 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    const BlockSystem linked = MakeSystem(8, Span(0, 7), {{1, 6}}, 3);
    linked.Load(builder);
    BlockSystem bare = linked;
    bare.couplings.clear();
    bare.Load(builder); // same count: arrays kept, couplings and flags gone
    const Eigen::VectorXd x = RandomVector(48, 4);
    Eigen::VectorXd y(48);
    builder.Multiply(x.data(), y.data());
    EXPECT_LT((y - bare.Dense() * x).norm(), 1e-12 * y.norm());
    builder.Prepare();
    // Eight uncoupled elements still count as one chain entry, (0, 8), and no group may remain
    // from the earlier {1, 6} coupling.
    ASSERT_EQ(1u, builder.Analysis().chains.size());
    EXPECT_EQ(std::make_pair(0, 8), builder.Analysis().chains[0]);
    EXPECT_EQ(0, builder.Analysis().GroupCount());
}

TEST(SparseMatrixBuilder, ElementIndicesBeyondTheKeyRangeAreRefused) {
    CoreBoundThreadPool pool(0, 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    builder.Resize(4);
    // Caught by hand because the message must name the offending pair. The check after it puts the
    // large index first, so both positions are covered.
    try {
        builder.AddBlock(2, 40000, Block6::Identity());
        FAIL() << "no exception";
    } catch (const CExceptions& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("(2, 40000)")) << e.what();
    }
    EXPECT_THROW(builder.AddBlock(32768, 1, Block6::Identity()), CExceptions);
}

TEST(SparseMatrixBuilder, AnEmptySystemDoesNothing) {
    CoreBoundThreadPool pool(HardwareThreads(), 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    builder.Resize(0);
    builder.Prepare();
    EXPECT_EQ(0, builder.Size());
    // Null pointers are fine because a system of size 0 has no entry to read or write.
    EXPECT_EQ(0.0, builder.Multiply(nullptr, nullptr));
    EXPECT_EQ(0.0, builder.Precondition(nullptr, nullptr));
    ConjugateGradientSolver cg(&builder);
    double tolerance = 1e-6;
    int iterations = 5;
    cg.Solve(nullptr, nullptr, tolerance, iterations);
    EXPECT_EQ(0, iterations);
    EXPECT_EQ(0.0, tolerance);
}

TEST(InvertCholesky6, GivesTheInverseFactor) {
    const BlockSystem s = MakeSystem(1, {}, {}, 11);
    // The function works in place, so a copy is passed and the original stays available for the
    // reference factor.
    Block6 p = s.diag[0];
    InvertCholesky6(p);
    const Block6 l = s.diag[0].llt().matrixL();
    EXPECT_LT((p * l - Block6::Identity()).norm(), 1e-13);
    // The input was a full symmetric block, so the upper half has to be cleared and not merely
    // ignored.
    EXPECT_EQ(0.0, p(0, 5)); // lower triangular
    // The negative identity has no Cholesky factor. The failure shows as NaN in the result and not
    // as an exception.
    Block6 broken = -Block6::Identity();
    InvertCholesky6(broken);
    EXPECT_TRUE(std::isnan(broken(0, 0)));
}

// An n-dimensional identity with the identity as preconditioner.
struct Identity : LinearOperator {
    int n;
    explicit Identity(int size) : n(size) {}
    int Size() const override { return n; }
    void Prepare() override {}
    // Follows the operator's contract of returning x times y, which is x times x for the identity.
    double Multiply(const double* x, double* y) override {
        double s = 0;
        for (int k = 0; k < n; ++k) {
            y[k] = x[k];
            s += x[k] * x[k];
        }
        return s;
    }
    double Precondition(const double* r, double* z) override { return Multiply(r, z); }
};

TEST(ConjugateGradientSolver, IdentityLimitZeroAndZeroRightHandSide) {
    Identity identity(6);
    ConjugateGradientSolver cg(&identity);
    const double b[6] = {1, -2, 3, 0.5, 0, 4};
    struct Case {
        const char* name;
        int limit;
        double start;
        double expected[6];
        int iterations;
    };
    const Case cases[] = {
        {"one pass solves the identity", 5, 7.0, {1, -2, 3, 0.5, 0, 4}, 0},
        {"limit 0 leaves x", 0, 7.0, {7, 7, 7, 7, 7, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x[6];
        std::fill(x, x + 6, c.start);
        double tolerance = 1e-6;
        int iterations = c.limit;
        cg.Solve(b, x, tolerance, iterations);
        EXPECT_EQ(c.iterations, iterations);
        // With limit 0 no pass is made and the reported 0 says nothing about the residual: x still
        // holds 7 everywhere.
        EXPECT_EQ(0.0, tolerance);
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(c.expected[k], x[k]) << k;
    }
    const double zero[6] = {};
    // With a zero right-hand side the relative residual would divide by zero. The solver is
    // expected to report 0 and to set x to zero even when it starts at 3.
    for (double start : {0.0, 3.0}) {
        double x[6];
        std::fill(x, x + 6, start);
        double tolerance = 1e-6;
        int iterations = 5;
        cg.Solve(zero, x, tolerance, iterations);
        EXPECT_EQ(0, iterations);
        EXPECT_EQ(0.0, tolerance);
        for (double v : x)
            EXPECT_EQ(0.0, v);
    }
}

TEST(ConjugateGradientSolver, VectorTasksPartitionTheDimension) {
    struct Case {
        int dimension, workers;
        std::vector<std::pair<int, int>> ranges; // (first, count) per task
    };
    std::vector<std::pair<int, int>> twelves;
    for (int k = 0; k < 16; ++k)
        twelves.emplace_back(12 * k, 12);
    const Case cases[] = {
        {12, 8, {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 0}, {12, 0}}},
        {192, 16, twelves},
        {10, 1, {}}, // one worker: no vector tasks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dimension << " over " << c.workers);
        Identity op(c.dimension);
        CoreBoundThreadPool pool(c.workers, 0, false);
        ConjugateGradientSolver cg(&op);
        cg.AttachPool(&pool);
        // An assertion, because the loop below indexes the tasks by the expected count.
        ASSERT_EQ(c.ranges.size(), cg.Tasks().size());
        for (size_t k = 0; k < c.ranges.size(); ++k) {
            EXPECT_EQ(c.ranges[k].first, cg.Tasks()[k].first) << "task " << k;
            EXPECT_EQ(c.ranges[k].second, cg.Tasks()[k].count) << "task " << k;
        }
        cg.AttachPool(nullptr);
        EXPECT_TRUE(cg.Tasks().empty());
    }
}

TEST(ConjugateGradientSolver, ParallelKernelsGiveTheSerialSolution) {
    // One worker would get no vector tasks, so at least two are needed for the parallel kernels to
    // have ranges.
    CoreBoundThreadPool pool(std::max(2, HardwareThreads()), 0, false);
    SparseMatrixBuilder builder(&pool, 0);
    const BlockSystem s = MakeSystem(30, Span(0, 29), {{0, 29}, {4, 20}}, 21);
    s.Load(builder);
    const Eigen::VectorXd b = RandomVector(180, 22);
    Eigen::VectorXd serial = Eigen::VectorXd::Zero(180), parallel = serial;
    ConjugateGradientSolver cg(&builder);
    cg.AttachPool(&pool);
    double tolerance = 1e-12;
    int iterations = 3;
    cg.Solve(b.data(), serial.data(), tolerance, iterations);
    // Only this flag changes between the two solves; system, limit and zero start are the same.
    cg.UseParallelKernels = true;
    double tolerance2 = 1e-12;
    int iterations2 = 3;
    cg.Solve(b.data(), parallel.data(), tolerance2, iterations2);
    EXPECT_EQ(iterations, iterations2);
    // Split sums add in a different order, so the solutions agree up to rounding and are not
    // compared for equality.
    EXPECT_NEAR(tolerance, tolerance2, 1e-12);
    EXPECT_LT((serial - parallel).norm(), 1e-12 * serial.norm());
}

} // namespace
