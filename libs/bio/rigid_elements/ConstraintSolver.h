#pragma once

#include "rigid_elements/ConjugateGradientSolver.h"
#include "rigid_elements/ConstraintSet.h"
#include "rigid_elements/CoreBoundThreadPool.h"
#include "rigid_elements/RigidElement.h"
#include "rigid_elements/SparseMatrixBuilder.h"

#include <Eigen/Dense>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ZoZiRaVizivevo {

// Turns rigid elements tied together by soft constraints into state derivatives. Every
// constraint adds a weighted quadratic form to the system matrix and a matching right-hand
// side, so each evaluation solves the symmetric positive-definite system
//     (M + sum J^T W J) a = f_inertial + f_applied - sum J^T W e
// for the elements' linear and angular accelerations a (world frame, z down; six entries
// per element, linear first). Elements, constraint sets, the matrix and the solve run on
// the solver's own pool of core-bound workers (with the default count, only for large
// structures: see kPooledMinimumElements).
//
// Per derivative evaluation, all from one thread: ComputeInertia (optional), Solve,
// WriteDerivatives; each returns once its pool work is done.
class ConstraintSolver {
public:
    // The only priority the system assigns: every set is dispatched to the shared queue.
    static constexpr int kSetPriority = 2147483647;

    // With the default worker count, structures of fewer elements run every phase on the
    // calling thread, as a solver without workers does, and start no worker threads.
    // Measured on the shared 15-thread build machine, one whole evaluation of a closed ring
    // (inertia, joint set, five-pass solve, write), medians of interleaved repetitions in
    // several runs: with a pinned worker per hardware thread it took 17-33 times as long as
    // on the calling thread at 16 elements, 8-13 times at 64, 4-6 at 256, 2.2-2.9 at 1024,
    // 1.2-1.5 at 4096 and 0.9-1.7 at 8192 to 24576. From 28672 elements to 32767 (the
    // largest closed ring: the general blocks' keys hold 16-bit indices) it was up to 40 %
    // faster in some runs and up to 30 % slower in others, with the machine's load; the
    // median of its ratio over the runs stayed above 1. So the default starts no workers for
    // any closed ring.
    static constexpr int kPooledMinimumElements = 32768;

    // k [1/s]: gain of the pull of each quaternion's norm back to 1 in the write phase.
    // workers: the pool's size, used as given; below 0 the value of KORVO_SOLVER_WORKERS
    // when it is set, else one worker per hardware thread, started only at the first inertia
    // phase that finds pooledMinimumElements elements or more.
    explicit ConstraintSolver(double k, int workers = -1,
                              int pooledMinimumElements = kPooledMinimumElements);
    virtual ~ConstraintSolver();
    ConstraintSolver(const ConstraintSolver&) = delete;
    ConstraintSolver& operator=(const ConstraintSolver&) = delete;

    // The value of the environment variable KORVO_SOLVER_WORKERS when it is set, else the
    // machine's hardware thread count (0 when unknown: everything on the calling thread):
    // the pool's size for a solver constructed without a count, once its workers start.
    static int DefaultWorkerCount();

    // Takes the element; returns its index, which it also stores in the element.
    int AddElement(std::unique_ptr<RigidElement> element);
    // Called by the ConstraintSet constructor; the solver owns the set from then on.
    void AddConstraintSet(ConstraintSet* set);
    // Forgets a registered set without deleting it (the set is being destroyed).
    void ReleaseConstraintSet(ConstraintSet* set);
    // Adds force and torque to element i under the element's mutex; safe from any worker.
    void AddForce(int i, const double* force);

    // The elements' updates, mass matrices and inertial forces.
    void ComputeInertia(double t, const double* states);
    // Every constraint set, then five warm-started conjugate-gradient passes. Runs the
    // inertia phase first when none preceded it.
    void Solve(double t, const double* states);
    // Velocities, quaternion rates and the solved accelerations into the derivative array at
    // the elements' state indices.
    void WriteDerivatives(const double* states, double* derivatives);

    const std::vector<std::unique_ptr<RigidElement>>& Elements() const { return elements; }
    SparseMatrixBuilder& Matrix() { return *matrix; }
    CoreBoundThreadPool& Pool() { return *pool; }
    const Eigen::VectorXd& Accelerations() const { return acceleration; }
    const Eigen::VectorXd& Forces() const { return force; }

private:
    class ConstraintSetTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override { set->Evaluate(t, states); }
        std::unique_ptr<ConstraintSet> set;
        double t = 0.0;
        const double* states = nullptr;
    };

    class SubDomainInertiaTask : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        int first = 0;
        int end = 0;
        const std::vector<std::unique_ptr<RigidElement>>* elements = nullptr;
        SparseMatrixBuilder* matrix = nullptr;
        double* force = nullptr;
        double t = 0.0;
        const double* states = nullptr;
    };

    class SubDomainWriteDynamic : public CoreBoundThreadPool::Task {
    public:
        void Run() override;
        int first = 0;
        int end = 0;
        const std::vector<std::unique_ptr<RigidElement>>* elements = nullptr;
        const double* acceleration = nullptr;
        double* derivatives = nullptr;
        double k = 0.0;
    };

    // One task per worker (at least one), each a contiguous range of elements, rebuilt
    // when elements were added since the last partition.
    template <class TaskType>
    void Partition(std::vector<TaskType>& tasks);
    template <class TaskType>
    void RunOnWorkers(std::vector<TaskType>& tasks);
    // Replaces the pool without workers by one of deferredWorkers workers, and the matrix
    // and CG solver by ones on that pool, as a solver given that count would have them.
    void StartDeferredPool();

    std::vector<std::unique_ptr<RigidElement>> elements;
    Eigen::VectorXd acceleration;
    std::unique_ptr<std::mutex[]> elementMutexes;
    Eigen::VectorXd force;
    std::unique_ptr<SparseMatrixBuilder> matrix;
    std::unique_ptr<CoreBoundThreadPool> pool;
    double k;
    bool prepared = false;
    std::unique_ptr<ConjugateGradientSolver> cg;
    int cgSize = 0; // the dimension the CG solver was made for
    // The default worker count, still to be started; 0 once started or when a count was given.
    int deferredWorkers = 0;
    int pooledMinimum; // the element count at which deferred workers start
    std::map<int, std::vector<ConstraintSetTask>> groups;
    std::map<const ConstraintSet*, int> priorities;
    std::vector<SubDomainInertiaTask> inertiaTasks;
    std::vector<SubDomainWriteDynamic> writeTasks;
};

} // namespace ZoZiRaVizivevo
