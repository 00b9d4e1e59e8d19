/*
 * Assembles a symmetric system of 6x6 blocks, multiplies by it and solves it approximately as a
 * preconditioner. Added blocks end up in D, E or the general list; Multiply reads these directly
 * and needs no Prepare. Prepare splits the structure into chains and connection groups and
 * factorises both, writing to W, Linv and the group tasks while D and E stay unchanged for
 * Multiply. Precondition reuses those factors, so it needs a Prepare after the last change of the
 * blocks. Work is dispatched as tasks, whose results may be read only after WaitForTasks.
 */
#include "rigid_elements/SparseMatrixBuilder.h"

#include "CExceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace ZoZiRaVizivevo {

namespace {

typedef Eigen::Matrix<double, 6, 1> Vector6;
typedef Eigen::Map<const Vector6> ConstSegment;
typedef Eigen::Map<Vector6> Segment;

// Element indices of a general-block key are stored in 16 bits each, read back signed.
constexpr int kMaxElementIndex = 32767;
// A key is row + 65536 * column with row < column, so ascending keys run column by column with
// rows ascending. The pair (3, 7) gives 458755; the largest pair, (32766, 32767), gives
// 2147450878, which still fits in int32_t.
constexpr int32_t kColumnFactor = 65536;

} // namespace

// Reads only the diagonal and lower triangle of p, and finishes the factor in l before p is
// overwritten. A leading 2x2 part with diagonal 4, 5 and off-diagonal 2 gives L = (2; 1, 2) and
// the result (0.5; -0.25, 0.5).
void InvertCholesky6(Block6& p) {
    double l[6][6] = {};
    double d[6];
    for (int i = 0; i < 6; ++i) {
        double s = p(i, i);
        for (int k = 0; k < i; ++k)
            s -= l[i][k] * l[i][k];
        l[i][i] = std::sqrt(s);
        d[i] = 1.0 / l[i][i];
        for (int j = i + 1; j < 6; ++j) {
            double t = p(j, i);
            for (int k = 0; k < i; ++k)
                t -= l[j][k] * l[i][k];
            l[j][i] = t * d[i];
        }
    }
    // Forward substitution on the identity, column by column: X = L^-1 (lower triangular).
    for (int j = 0; j < 6; ++j) {
        // The upper triangle still holds input entries. It has to be cleared because Factorise
        // multiplies by the result as a full block.
        for (int k = 0; k < j; ++k)
            p(k, j) = 0.0;
        for (int k = j; k < 6; ++k) {
            double s = k == j ? 1.0 : 0.0;
            for (int q = j; q < k; ++q)
                s -= l[k][q] * p(q, j);
            p(k, j) = d[k] * s;
        }
    }
}

SparseMatrixBuilder::SparseMatrixBuilder(CoreBoundThreadPool* threadPool, int pooledMinimumElements)
    : pool(threadPool), pooledMinimum(pooledMinimumElements) {
    analysis.reach = 10;
    // At least one task exists whatever the pool size, because Resize divides by the task count
    // and Multiply needs a task to cover the rows.
    multiplicationTasks.resize(static_cast<size_t>(std::max(1, pool->Size())));
}

SparseMatrixBuilder::~SparseMatrixBuilder() = default;

void SparseMatrixBuilder::Resize(int elementCount) {
    if (elementCount != n) {
        const size_t count = static_cast<size_t>(std::max(0, elementCount));
        // Mutexes cannot be moved, so the array is replaced as a whole; no AddBlock may be running
        // meanwhile. Block contents are not reset here, which is why SetDiagonalBlock has to
        // follow for each element.
        elementMutexes.reset(new std::mutex[count]);
        D.resize(count);
        E.resize(count);
        Linv.resize(count);
        W.resize(count);
        linkFlags.resize(count);
        n = elementCount;
        const int tasks = static_cast<int>(multiplicationTasks.size());
        // Equal shares rounded down, with the remainder going to the last task: 10 elements on 4
        // tasks give [0, 2), [2, 4), [4, 6), [6, 10). With fewer elements than tasks g is 0 and
        // the last task takes all rows.
        const int g = n / tasks;
        for (int k = 0; k < tasks; ++k) {
            SubMultiplicationTask& task = multiplicationTasks[static_cast<size_t>(k)];
            task.first = k < tasks - 1 ? k * g : g * (tasks - 1);
            task.end = k < tasks - 1 ? (k + 1) * g : n;
        }
    }
    generalIndex.clear();
    generalBlocks.clear();
}

void SparseMatrixBuilder::SetDiagonalBlock(int i, const Block6& block) {
    const size_t k = static_cast<size_t>(i);
    D[k] = block;
    E[k].setZero();
    linkFlags[k] = 0;
}

void SparseMatrixBuilder::AddBlock(int a, int b, const Block6& block) {
    if (a > kMaxElementIndex || b > kMaxElementIndex)
        throw CExceptions("SparseMatrixBuilder: block (" + std::to_string(a) + ", " +
                          std::to_string(b) +
                          ") refers to an element index of 32768 or more; the block key "
                          "holds element indices below 32768");
    // The larger index picks the mutex, so (a, b) and (b, a) take the same one. Mutex i thereby
    // guards D[i], E[i - 1] and linkFlags[i - 1], and calls for unrelated elements do not block
    // each other.
    std::lock_guard<std::mutex> elementLock(elementMutexes[static_cast<size_t>(std::max(a, b))]);
    if (a == b) {
        D[static_cast<size_t>(a)] += block;
        return;
    }
    // Only blocks above the diagonal are stored. A block given as (7, 3) is added transposed under
    // (3, 7).
    const bool transposed = b < a;
    if (transposed)
        std::swap(a, b);
    if (b - a == 1) {
        linkFlags[static_cast<size_t>(a)] = 1;
        if (transposed)
            E[static_cast<size_t>(a)] += block.transpose();
        else
            E[static_cast<size_t>(a)] += block;
        return;
    }
    // Inserting can move the entries of both vectors, so one lock covers the lookup and the
    // change. It is taken after the element lock in every call, and a call holds a single element
    // lock, so the two cannot deadlock.
    std::lock_guard<std::mutex> mapLock(mapMutex);
    const int32_t key = a + kColumnFactor * b;
    auto at = std::lower_bound(generalIndex.begin(), generalIndex.end(), key,
                               [](const IndexEntry& e, int32_t k) { return e.key < k; });
    if (at != generalIndex.end() && at->key == key) {
        Block6& stored = generalBlocks[static_cast<size_t>(at->slot)];
        if (transposed)
            stored += block.transpose();
        else
            stored += block;
        return;
    }
    // Only the small index entry is inserted in key order; the block itself is appended. Adding
    // (3, 7) and then (0, 2) leaves the index with slots 1, 0.
    generalIndex.insert(at, IndexEntry{key, static_cast<int32_t>(generalBlocks.size())});
    if (transposed)
        generalBlocks.push_back(block.transpose());
    else
        generalBlocks.push_back(block);
}

// Moves the blocks into key order so that entry k refers to block k, and later passes over the
// index read the blocks in sequence. Swapping keeps the capacity of both buffers for the next
// step.
void SparseMatrixBuilder::SortGeneralBlocks() {
    sortedBlocks.resize(generalBlocks.size());
    for (size_t k = 0; k < generalIndex.size(); ++k) {
        sortedBlocks[k] = generalBlocks[static_cast<size_t>(generalIndex[k].slot)];
        generalIndex[k].slot = static_cast<int32_t>(k);
    }
    generalBlocks.swap(sortedBlocks);
}

// On the pool this may return with tasks still running; inline they are finished on return and the
// mapping is unused. Callers must keep the task objects in place and call WaitForTasks in either
// case.
template <class Source, class Mapping>
void SparseMatrixBuilder::DispatchMapped(Source source, Mapping mapping, int count) {
    if (Pooled()) {
        pool->SubmitMapped(source, mapping, count);
        return;
    }
    for (int k = 0; k < count; ++k)
        source(k)->Run();
}

template <class Source>
void SparseMatrixBuilder::DispatchShared(Source source, int count) {
    if (Pooled()) {
        pool->SubmitShared(source, count);
        return;
    }
    for (int k = 0; k < count; ++k)
        source(k)->Run();
}

void SparseMatrixBuilder::WaitForTasks() {
    if (Pooled())
        pool->Wait();
}

// Only dispatches, so the caller can queue the group tasks before waiting. Factorisation passes
// null vectors because it reads neither r nor z.
void SparseMatrixBuilder::RunChainTasks(int mode, const double* r, double* z) {
    for (TridiagonalSubSolverTask& task : chainTasks) {
        task.mode = mode;
        task.r = r;
        task.z = z;
    }
    // The same task index goes to the same worker in factorisation and solve, so a chain
    // is solved on the core that holds its factors.
    DispatchMapped([this](int k) { return &chainTasks[static_cast<size_t>(k)]; },
                   [this](int k) { return pool->WorkerForTask(k); },
                   static_cast<int>(chainTasks.size()));
}

void SparseMatrixBuilder::Prepare() {
    if (n <= 0)
        return;
    SortGeneralBlocks();
    // The analysis works on a copy, so the sorted order that Multiply and FillConnectionMatrix
    // rely on stays intact whatever is done to its argument.
    indexCopy.assign(generalIndex.begin(), generalIndex.end());
    analysis.Analyse(linkFlags.data(), n, indexCopy);

    chainTasks.resize(analysis.chains.size());
    for (size_t k = 0; k < chainTasks.size(); ++k) {
        TridiagonalSubSolverTask& task = chainTasks[k];
        const BlockStructureAnalysis::Range& chain = analysis.chains[k];
        task.s = chain.first;
        task.end = chain.second;
        task.m = chain.second - chain.first;
        task.D = D.data();
        task.E = E.data();
        // W and Linv are shifted to the chain's start and indexed from 0, whereas D and E keep the
        // global base and are indexed from s.
        task.W = W.data() + chain.first;
        task.Linv = Linv.data() + chain.first;
    }
    // These factorisations may still run while the groups are set up and dispatched: both kinds of
    // task only read D and E and write to storage of their own. One wait at the end covers both.
    RunChainTasks(0, nullptr, nullptr);

    const size_t groups = static_cast<size_t>(analysis.GroupCount());
    // Surviving tasks keep their vectors, matrix and factorisation object from the previous step;
    // only missing ones are created and surplus ones dropped.
    while (connectionTasks.size() < groups)
        connectionTasks.push_back(std::make_unique<ConnectionSolverTask>());
    connectionTasks.resize(groups);
    for (auto& task : connectionTasks) {
        task->indices.clear();
        task->builder = this;
        task->mode = 0;
    }
    // Each triple adds the elements [start, end) to group id: [2, 5) and [9, 11) give 2, 3, 4, 9,
    // 10. The order must come out ascending, since FillConnectionMatrix searches the list by
    // bisection.
    for (const BlockStructureAnalysis::Triple& t : analysis.triples)
        for (int j = t.start; j < t.end; ++j)
            connectionTasks[static_cast<size_t>(t.id)]->indices.push_back(j);
    DispatchShared([this](int k) { return connectionTasks[static_cast<size_t>(k)].get(); },
                   static_cast<int>(groups));
    WaitForTasks();
}

// Returns x . y along with y = A x. The vectors must not overlap, because tasks read x beyond
// their own rows while others write y.
double SparseMatrixBuilder::Multiply(const double* x, double* y) {
    if (n <= 0)
        return 0.0;
    for (SubMultiplicationTask& task : multiplicationTasks) {
        task.n = n;
        task.D = D.data();
        task.E = E.data();
        task.x = x;
        task.y = y;
    }
    DispatchMapped([this](int k) { return &multiplicationTasks[static_cast<size_t>(k)]; },
                   [](int k) { return k; }, static_cast<int>(multiplicationTasks.size()));
    WaitForTasks();

    double sum = 0.0;
    for (const SubMultiplicationTask& task : multiplicationTasks)
        sum += task.dot;
    // General blocks can share rows, so they are added on the calling thread, after the tasks have
    // assigned y. Each stored block acts twice, as G on the row and as its transpose on the
    // column.
    for (size_t k = 0; k < generalIndex.size(); ++k) {
        const int32_t key = generalIndex[k].key;
        const int row = key % kColumnFactor;
        const int column = key / kColumnFactor;
        const Block6& g = generalBlocks[static_cast<size_t>(generalIndex[k].slot)];
        ConstSegment xr(x + 6 * row), xc(x + 6 * column);
        const Vector6 gxc = g * xc;
        const Vector6 gtxr = g.transpose() * xr;
        Segment(y + 6 * row) += gxc;
        Segment(y + 6 * column) += gtxr;
        sum += xr.dot(gxc) + xc.dot(gtxr);
    }
    return sum;
}

// Returns r . z. The vectors must not overlap, because group tasks read r while chain tasks write
// z.
double SparseMatrixBuilder::Precondition(const double* r, double* z) {
    if (n <= 0)
        return 0.0;
    RunChainTasks(1, r, z);
    for (auto& task : connectionTasks) {
        task->mode = 1;
        task->r = r;
    }
    DispatchShared([this](int k) { return connectionTasks[static_cast<size_t>(k)].get(); },
                   static_cast<int>(connectionTasks.size()));
    // No task writes the absorbed chains: the groups' solutions are added there below.
    for (const BlockStructureAnalysis::Range& chain : analysis.absorbedChains)
        std::fill(z + 6 * chain.first, z + 6 * chain.second, 0.0);
    // Group tasks write only their own solution vectors. Adding these to z has to wait until the
    // chain tasks have written their part, or it would be overwritten.
    WaitForTasks();

    double sum = 0.0;
    for (const TridiagonalSubSolverTask& task : chainTasks)
        sum += task.dot;
    for (const auto& task : connectionTasks) {
        // An element in both a chain and a group receives the sum of both solutions. As r . z is
        // linear in z, the tasks' separate dot products add up to the total.
        for (size_t p = 0; p < task->indices.size(); ++p)
            Segment(z + 6 * task->indices[p]) += task->solution.segment<6>(6 * Eigen::Index(p));
        sum += task->dot;
    }
    return sum;
}

// Writes only y of its own rows, so tasks need no locks, though it reads x one element past either
// end. Unlinked neighbours need no test because their E block is zero.
void SparseMatrixBuilder::SubMultiplicationTask::Run() {
    dot = 0.0;
    for (int i = first; i < end; ++i) {
        Segment yi(y + 6 * i);
        yi = D[i] * ConstSegment(x + 6 * i);
        if (i > 0)
            yi += E[i - 1].transpose() * ConstSegment(x + 6 * (i - 1));
        if (i < n - 1)
            yi += E[i] * ConstSegment(x + 6 * (i + 1));
        dot += ConstSegment(x + 6 * i).dot(yi);
    }
}

void SparseMatrixBuilder::TridiagonalSubSolverTask::Run() {
    if (mode == 0)
        Factorise();
    else
        Solve();
}

// Eliminates block by block: the pivot P_k = L L^T is stored as Linv, W_k = L^-1 E_k, and W_k^T
// W_k is taken from the next diagonal block. The last block has no W, and coupling beyond the
// chain is not read.
void SparseMatrixBuilder::TridiagonalSubSolverTask::Factorise() {
    Block6 p = D[s];
    for (int k = 0; k < m; ++k) {
        InvertCholesky6(p);
        Linv[k] = p;
        if (k < m - 1) {
            W[k].noalias() = Linv[k] * E[s + k];
            // P_{k+1} = D_{s+k+1} - W^T W on the lower triangle, mirrored so that the next
            // pivot block is exactly symmetric.
            const Block6& next = D[s + k + 1];
            for (int c = 0; c < 6; ++c)
                for (int r6 = c; r6 < 6; ++r6) {
                    const double v = next(r6, c) - W[k].col(r6).dot(W[k].col(c));
                    p(r6, c) = v;
                    p(c, r6) = v;
                }
        }
    }
}

// With scalars in place of blocks, D = 4, 5 and E = 2 factorise to Linv = 0.5, 0.5 and W = 1. For
// r = (8, 8) the forward pass gives y = (4, 2) and the backward pass z = (1.5, 1), so dot is 20.
void SparseMatrixBuilder::TridiagonalSubSolverTask::Solve() {
    // Forward: y_k = L_k^-1 (r_k - W_{k-1}^T y_{k-1}); z holds y meanwhile.
    Vector6 t;
    for (int k = 0; k < m; ++k) {
        t = ConstSegment(r + 6 * (s + k));
        if (k > 0)
            t.noalias() -= W[k - 1].transpose() * ConstSegment(z + 6 * (s + k - 1));
        Segment(z + 6 * (s + k)).noalias() = Linv[k].triangularView<Eigen::Lower>() * t;
    }
    // Backward: z_k = L_k^-T (y_k - W_k z_{k+1}).
    for (int k = m - 1; k >= 0; --k) {
        // The copy into t is needed because the result goes back to the same segment of z with
        // noalias.
        t = ConstSegment(z + 6 * (s + k));
        if (k < m - 1)
            t.noalias() -= W[k] * ConstSegment(z + 6 * (s + k + 1));
        Segment(z + 6 * (s + k)).noalias() = Linv[k].transpose().triangularView<Eigen::Upper>() * t;
    }
    dot = 0.0;
    for (int j = 6 * s; j < 6 * (s + m); ++j)
        dot += r[j] * z[j];
}

void SparseMatrixBuilder::ConnectionSolverTask::Run() {
    const Eigen::Index local = 6 * static_cast<Eigen::Index>(indices.size());
    if (mode == 0) {
        builder->FillConnectionMatrix(*this);
        rhs.resize(local);
        solution.resize(local);
        if (!factorisation)
            factorisation = std::make_unique<
                Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper>>();
        // The full compute, with ordering and symbolic analysis, runs each time because the
        // group's elements and sparsity pattern can differ from the previous Prepare.
        if (local > 0)
            factorisation->compute(matrix);
        return;
    }
    dot = 0.0;
    if (local == 0)
        return;
    for (size_t p = 0; p < indices.size(); ++p)
        rhs.segment<6>(6 * Eigen::Index(p)) = ConstSegment(r + 6 * indices[p]);
    solution = factorisation->solve(rhs);
    dot = rhs.dot(solution);
}

// insertBack requires columns in order and rows ascending within each. The order general,
// adjacent, diagonal provides this, since a general block's row lies at least two elements before
// its column.
void SparseMatrixBuilder::FillConnectionMatrix(ConnectionSolverTask& task) const {
    const double eps = std::numeric_limits<double>::epsilon();
    const std::vector<int>& v = task.indices;
    const Eigen::Index local = 6 * static_cast<Eigen::Index>(v.size());
    Eigen::SparseMatrix<double>& m = task.matrix;
    m.resize(local, local);
    m.reserve(36 * static_cast<Eigen::Index>(generalIndex.size()) + 54 * Eigen::Index(v.size()));
    auto put = [&](Eigen::Index row, Eigen::Index col, double value) {
        if (std::abs(value) > eps)
            m.insertBack(row, col) = value;
    };
    for (size_t p = 0; p < v.size(); ++p) {
        const int element = v[p];
        // General blocks of this column element are contiguous in key order, rows ascending.
        const auto first =
            std::lower_bound(generalIndex.begin(), generalIndex.end(), kColumnFactor * element,
                             [](const IndexEntry& e, int32_t k) { return e.key < k; });
        const bool linkedToPrevious =
            p > 0 && element == v[p - 1] + 1 && linkFlags[static_cast<size_t>(element - 1)] != 0;
        for (int c = 0; c < 6; ++c) {
            const Eigen::Index col = 6 * Eigen::Index(p) + c;
            m.startVec(col);
            // The same blocks are walked once for each of the six scalar columns, because a column
            // must be complete before the next begins.
            for (auto it = first; it != generalIndex.end() && it->key / kColumnFactor == element;
                 ++it) {
                // Translates the global row to its place in the group. For the group 2, 3, 4, 9,
                // 10, block (3, 9) lands in rows 6 to 11 and columns 18 to 23. A row element
                // outside the group is skipped, so that coupling acts only in Multiply.
                const auto row = std::lower_bound(v.begin(), v.end(), it->key % kColumnFactor);
                if (row == v.end() || *row != it->key % kColumnFactor)
                    continue;
                const Eigen::Index base = 6 * (row - v.begin());
                const Block6& g = generalBlocks[static_cast<size_t>(it->slot)];
                for (int r6 = 0; r6 < 6; ++r6)
                    put(base + r6, col, g(r6, c));
            }
            if (linkedToPrevious) {
                const Block6& e = E[static_cast<size_t>(element - 1)];
                for (int r6 = 0; r6 < 6; ++r6)
                    put(6 * Eigen::Index(p - 1) + r6, col, e(r6, c));
            }
            const Block6& d = D[static_cast<size_t>(element)];
            for (int r6 = 0; r6 <= c; ++r6)
                put(6 * Eigen::Index(p) + r6, col, d(r6, c));
        }
    }
    m.finalize();
}

} // namespace ZoZiRaVizivevo
