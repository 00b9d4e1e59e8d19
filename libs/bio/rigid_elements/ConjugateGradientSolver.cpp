/*
 * Runs the conjugate-gradient iteration on four work vectors: the residual r, the search direction
 * p, the preconditioned residual z and the product q = A p. Solve steers the iteration and passes
 * its vector updates to Kernel, which runs the same VectorTask code over the whole range on the
 * calling thread or split over the pool. Vector sizes and task ranges are fixed at construction
 * and in AttachPool, so an operator of another dimension needs a new solver.
 */
#include "rigid_elements/ConjugateGradientSolver.h"

#include <algorithm>
#include <cmath>

namespace ZoZiRaVizivevo {

ConjugateGradientSolver::ConjugateGradientSolver(LinearOperator* linearOperator)
    : op(linearOperator) {
    const Eigen::Index d = op->Size();
    r.resize(d);
    p.resize(d);
    z.resize(d);
    q.resize(d);
}

void ConjugateGradientSolver::AttachPool(CoreBoundThreadPool* threadPool) {
    pool = threadPool;
    if (pool == nullptr || pool->Size() <= 1) {
        pool = nullptr;
        vectorTasks.clear();
        return;
    }
    const int w = pool->Size();
    const int d = op->Size();
    vectorTasks.resize(static_cast<size_t>(w));
    // Rounded up, so the last ranges can run short or empty: d = 12 and w = 5 give c = 3, four
    // ranges of 3 and, through the clamps, an empty one at 12.
    const int c = (d + w - 1) / w;
    for (int k = 0; k < w; ++k) {
        VectorTask& task = vectorTasks[static_cast<size_t>(k)];
        const int first = std::min(k * c, d);
        const int end = k < w - 1 ? std::min((k + 1) * c, d) : d;
        task.first = first;
        task.count = end - first;
    }
}

void ConjugateGradientSolver::VectorTask::Run() {
    const int end = first + count;
    // Tasks are reused from kernel to kernel, so the old sum must go; kernels 2 and 3 return this
    // 0.
    result = 0.0;
    switch (kernel) {
    case 1:
        for (int j = first; j < end; ++j)
            result += A[j] * A[j];
        break;
    case 2:
        for (int j = first; j < end; ++j)
            Dv[j] = A[j] - Dv[j];
        break;
    case 3:
        for (int j = first; j < end; ++j)
            Dv[j] = beta * Dv[j] + A[j];
        break;
    case 4:
        // Updates the solution and the residual and sums the new squared residual in one pass,
        // which spares Solve a separate norm.
        for (int j = first; j < end; ++j) {
            C[j] += alpha * A[j];
            Dv[j] -= alpha * B[j];
            result += Dv[j] * Dv[j];
        }
        break;
    default:
        break;
    }
}

double ConjugateGradientSolver::Kernel(int kernel, const double* a, const double* b, double* c,
                                       double* dv, double alpha, double beta) {
    // Leaves first and count alone: pooled tasks keep the ranges set in AttachPool.
    auto configure = [&](VectorTask& task) {
        task.kernel = kernel;
        task.A = a;
        task.B = b;
        task.C = c;
        task.Dv = dv;
        task.alpha = alpha;
        task.beta = beta;
    };
    if (UseParallelKernels && pool != nullptr && !vectorTasks.empty()) {
        for (VectorTask& task : vectorTasks)
            configure(task);
        // Task k on worker k, as one dispatch: the workers wake once for all of them.
        pool->SubmitMapped([this](int k) { return &vectorTasks[static_cast<size_t>(k)]; },
                           [](int k) { return k; }, static_cast<int>(vectorTasks.size()));
        pool->Wait();
        // Added in task order after the wait, so the order in which workers finish does not affect
        // the rounding.
        double sum = 0.0;
        for (const VectorTask& task : vectorTasks)
            sum += task.result;
        return sum;
    }
    VectorTask whole;
    configure(whole);
    whole.first = 0;
    whole.count = op->Size();
    whole.Run();
    return whole.result;
}

void ConjugateGradientSolver::Solve(const double* b, double* x, double& tolerance,
                                    int& iterations) {
    const int limit = iterations;
    const double betaB = Kernel(1, b, nullptr, nullptr, nullptr, 0.0, 0.0);
    if (betaB == 0.0) {
        // b = 0 has the solution x = 0; the relative residual would divide by zero.
        std::fill(x, x + op->Size(), 0.0);
        tolerance = 0.0;
        iterations = 0;
        return;
    }
    op->Multiply(x, r.data());
    // Turns the product A x held in r into the residual b - A x, in place.
    Kernel(2, b, nullptr, nullptr, r.data(), 0.0, 0.0);
    // Compared with squared norms, hence the squared tolerance: 1e-6 becomes 1e-12 times |b|^2.
    const double threshold = tolerance * tolerance * betaB;
    op->Prepare();
    // The first direction is the preconditioned residual itself, so it goes straight into p; the
    // returned value serves as the product of r with it.
    double rho = op->Precondition(r.data(), p.data());

    int i = 0;
    double rhoR = 0.0;
    while (i < limit) {
        const double d = op->Multiply(p.data(), q.data());
        const double alpha = rho / d;
        // A direction without positive curvature (or a NaN from a broken factorisation)
        // would spoil x: stop with the last finite iterate and report its true residual.
        if (!(d > 0.0) || !std::isfinite(d) || !std::isfinite(alpha)) {
            rhoR = r.squaredNorm();
            break;
        }
        rhoR = Kernel(4, p.data(), q.data(), x, r.data(), alpha, 0.0);
        // Leaves before the preconditioner and the new direction, which only a further pass would
        // use.
        if (rhoR < threshold)
            break;
        const double rhoNew = op->Precondition(r.data(), z.data());
        const double beta = rhoNew / rho;
        rho = rhoNew;
        Kernel(3, z.data(), nullptr, nullptr, p.data(), 0.0, beta);
        ++i;
    }
    tolerance = std::sqrt(rhoR / betaB);
    iterations = i;
}

} // namespace ZoZiRaVizivevo
