#pragma once

#include "rigid_elements/CoreBoundThreadPool.h"
#include "rigid_elements/LinearOperator.h"

#include <Eigen/Dense>
#include <vector>

namespace ZoZiRaVizivevo {

// Preconditioned conjugate gradients on a LinearOperator, which supplies the product, the
// preconditioner and the dimension. The rigid-element solver calls it once per derivative
// evaluation with a small iteration limit and a warm start from the previous solution.
class ConjugateGradientSolver {
public:
    // One vector kernel over the index range [first, first + count).
    class VectorTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        int kernel = 0; // 1: sum A^2; 2: Dv = A - Dv; 3: Dv = beta Dv + A; 4: C += alpha A,
                        // Dv -= alpha B, sum Dv^2
        int first = 0;
        int count = 0;
        const double* A = nullptr;
        const double* B = nullptr;
        double* C = nullptr;
        double* Dv = nullptr;
        double alpha = 0.0;
        double beta = 0.0;
        double result = 0.0;
    };

    // The operator is borrowed; the work vectors take its dimension of this moment.
    explicit ConjugateGradientSolver(LinearOperator* op);

    // Borrows the pool for the parallel vector kernels; null or a pool of at most one
    // worker removes them.
    void AttachPool(CoreBoundThreadPool* pool);

    // Solves A x = b from the given x, which it overwrites. tolerance: in the requested
    // relative residual |r|/|b|, out the achieved one; iterations: in the limit, out the
    // passes done (a solve that converges in its first pass reports 0).
    void Solve(const double* b, double* x, double& tolerance, int& iterations);

    const std::vector<VectorTask>& Tasks() const { return vectorTasks; }

    // Runs the vector kernels as pool tasks when a pool is attached. Nothing in the system
    // turns it on; the operator's products and preconditioner use the pool regardless.
    bool UseParallelKernels = false;

private:
    double Kernel(int kernel, const double* a, const double* b, double* c, double* dv, double alpha,
                  double beta);

    LinearOperator* op;
    Eigen::VectorXd r;
    Eigen::VectorXd p;
    Eigen::VectorXd z;
    Eigen::VectorXd q;
    CoreBoundThreadPool* pool = nullptr;
    std::vector<VectorTask> vectorTasks;
};

} // namespace ZoZiRaVizivevo
