#pragma once

#include "rigid_elements/BlockStructureAnalysis.h"
#include "rigid_elements/CoreBoundThreadPool.h"
#include "rigid_elements/LinearOperator.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <memory>
#include <mutex>
#include <vector>

namespace ZoZiRaVizivevo {

// A 6x6 block of the rigid-element system, column-major (entry (r, c) at 6c + r).
typedef Eigen::Matrix<double, 6, 6> Block6;

// Overwrites the symmetric positive-definite block P with L^-1, where P = L L^T. No
// pivoting and no test of the pivots: a pivot that is not positive gives NaN.
void InvertCholesky6(Block6& p);

// The symmetric positive-definite system of the rigid-element solver, assembled anew in
// every solver step, in 6x6 blocks: one diagonal block D_i per element, one adjacent block
// E_i coupling element i to element i + 1, and general blocks between elements further
// apart (A(r, c) = G and A(c, r) = G^T). Element i owns the entries 6i ... 6i + 5 of every
// vector.
//
// It serves the conjugate-gradient solver both as the operator and as its preconditioner.
// Without general blocks the matrix is block-tridiagonal and falls apart into runs of
// consecutive elements (chains), factorised exactly by block Cholesky. The neighbourhoods
// of the general couplings (connection groups) get a sparse LDL^T each. The preconditioned
// vector is the sum of the chain and group solutions: an overlapping additive block
// preconditioner. The heavy work runs on the solver's core-bound pool.
//
// Per step: Resize, SetDiagonalBlock for every element, AddBlock calls (from many threads),
// then Multiply, Prepare, Precondition and Multiply/Precondition pairs from one thread.
class SparseMatrixBuilder : public LinearOperator {
public:
    // Systems of fewer elements run the builder's tasks on the calling thread, in task
    // order, with the same tasks and partition as on the pool, so their results do not
    // depend on where the tasks run. Measured on the 15-thread build machine: one round trip
    // of the pool (dispatch and wait) costs 90-470 us, and a five-pass solve of a ring was
    // slower on the pool than on the calling thread at every size up to 32000 elements
    // (the ring's one chain is factorised and solved sequentially), so by default the
    // builder's work stays on the calling thread at every size the block keys admit.
    static constexpr int kPooledMinimumElements = 32768;

    // The pool is borrowed and must outlive the builder.
    explicit SparseMatrixBuilder(CoreBoundThreadPool* pool,
                                 int pooledMinimumElements = kPooledMinimumElements);
    ~SparseMatrixBuilder() override;
    SparseMatrixBuilder(const SparseMatrixBuilder&) = delete;
    SparseMatrixBuilder& operator=(const SparseMatrixBuilder&) = delete;

    int Size() const override { return 6 * n; }
    void Prepare() override;
    double Multiply(const double* x, double* y) override;
    double Precondition(const double* r, double* z) override;

    // Sets the element count (reallocating only when it changes) and empties the general
    // blocks.
    void Resize(int elementCount);
    // D_i := block, E_i := 0, link flag i := 0. No lock: each element is set by one thread
    // before any AddBlock of the step.
    void SetDiagonalBlock(int i, const Block6& block);
    // Adds the block as the (a, b) block of A, and so its transpose at (b, a). Safe to call
    // from several threads at once. Indices of 32768 and more are refused: the general-
    // block key holds each index in 16 bits.
    void AddBlock(int a, int b, const Block6& block);

    int ElementCount() const { return n; }
    const BlockStructureAnalysis& Analysis() const { return analysis; }

private:
    typedef BlockStructureAnalysis::IndexEntry IndexEntry;

    // Rows [first, end) of y = A x without the general blocks, and their part of x . y.
    class SubMultiplicationTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        int first = 0;
        int end = 0;
        int n = 0;
        const Block6* D = nullptr;
        const Block6* E = nullptr;
        const double* x = nullptr;
        double* y = nullptr;
        double dot = 0.0;
    };

    // Block Cholesky factorisation (mode 0) or solve (mode 1) of one chain [s, s + m).
    class TridiagonalSubSolverTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        int s = 0;
        int end = 0;
        int m = 0;
        const Block6* D = nullptr;
        const Block6* E = nullptr;
        const double* r = nullptr;
        double* z = nullptr;
        Block6* W = nullptr;    // the chain's first off-diagonal factor
        Block6* Linv = nullptr; // the chain's first inverse Cholesky factor
        int mode = 0;
        double dot = 0.0;

    private:
        void Factorise();
        void Solve();
    };

    // Sparse LDL^T factorisation (mode 0) or solve (mode 1) of one connection group.
    class ConnectionSolverTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        std::vector<int> indices; // ascending
        Eigen::SparseMatrix<double> matrix;
        std::unique_ptr<Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper>>
            factorisation;
        const double* r = nullptr;
        Eigen::VectorXd rhs;
        Eigen::VectorXd solution;
        double dot = 0.0;
        int mode = 0;
        const SparseMatrixBuilder* builder = nullptr;
    };

    // The upper triangle of the group's local matrix, column by column with rows ascending;
    // entries of magnitude up to the machine epsilon are left out of the pattern.
    void FillConnectionMatrix(ConnectionSolverTask& task) const;
    void SortGeneralBlocks();
    void RunChainTasks(int mode, const double* r, double* z);
    bool Pooled() const { return n >= pooledMinimum; }
    template <class Source, class Mapping>
    void DispatchMapped(Source source, Mapping mapping, int count);
    template <class Source>
    void DispatchShared(Source source, int count);
    void WaitForTasks();

    std::vector<IndexEntry> generalIndex; // ascending key
    std::vector<Block6> generalBlocks;
    std::mutex mapMutex;
    int n = 0;
    std::unique_ptr<std::mutex[]> elementMutexes;
    BlockStructureAnalysis analysis;
    std::vector<Block6> D;
    std::vector<Block6> E;
    std::vector<Block6> Linv;
    std::vector<Block6> W;
    std::vector<unsigned char> linkFlags;
    std::vector<std::unique_ptr<ConnectionSolverTask>> connectionTasks;
    std::vector<TridiagonalSubSolverTask> chainTasks;
    std::vector<SubMultiplicationTask> multiplicationTasks;
    CoreBoundThreadPool* pool;
    int pooledMinimum;

    // Scratch of Prepare, kept for its capacity.
    std::vector<IndexEntry> indexCopy;
    std::vector<Block6> sortedBlocks;
};

} // namespace ZoZiRaVizivevo
