/*
 * Computes the elements' state derivatives in three phases on a worker pool. ComputeInertia
 * updates the elements and overwrites their forces and diagonal blocks; Solve lets the constraint
 * sets add to both and runs the conjugate-gradient solver; WriteDerivatives turns the
 * accelerations into rates. The flag prepared ties the phases together: the inertia phase sets it
 * and the write phase clears it. Each phase waits for its tasks, because the next one reads what
 * they wrote.
 */
#include "rigid_elements/ConstraintSolver.h"

#include "CExceptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace ZoZiRaVizivevo {

namespace {

// The value of KORVO_SOLVER_WORKERS, or -1 when it is not set.
int WorkersFromEnvironment() {
    const char* text = std::getenv("KORVO_SOLVER_WORKERS");
    // A variable that is set but empty counts as not set.
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an older error would otherwise
        // reject a good value.
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        // The test on end refuses trailing characters, so "8x" is an error and not 8.
        if (errno != 0 || *end != '\0' || value < 0 || value > 4096)
            throw CExceptions(std::string("The environment variable KORVO_SOLVER_WORKERS must be "
                                          "a whole number from 0 to 4096, got \"") +
                              text + "\"");
        return static_cast<int>(value);
    }
    return -1;
}

} // namespace

int ConstraintSolver::DefaultWorkerCount() {
    const int given = WorkersFromEnvironment();
    return given >= 0 ? given : static_cast<int>(std::thread::hardware_concurrency());
}

ConstraintSolver::ConstraintSolver(double stabilisation, int workers, int pooledMinimumElements)
    : k(stabilisation), pooledMinimum(pooledMinimumElements) {
    int count = workers >= 0 ? workers : WorkersFromEnvironment();
    // Neither the caller nor the environment gave a count: begin without workers and remember the
    // hardware count. If that is unknown it is 0, and the deferred start never happens.
    if (count < 0) {
        deferredWorkers = static_cast<int>(std::thread::hardware_concurrency());
        count = 0;
    }
    pool = std::make_unique<CoreBoundThreadPool>(count, 0u, false);
    matrix = std::make_unique<SparseMatrixBuilder>(pool.get());
}

void ConstraintSolver::StartDeferredPool() {
    // Both replacements are built before a member changes, so an exception here leaves the solver
    // as it was.
    auto started = std::make_unique<CoreBoundThreadPool>(deferredWorkers, 0u, false);
    auto rebuilt = std::make_unique<SparseMatrixBuilder>(started.get());
    // Nothing of the old matrix outlives a step: the inertia phase resizes and refills it.
    cg.reset();
    // Users go before what they use: the CG solver borrows matrix and pool, and the old matrix was
    // built on the old pool.
    matrix = std::move(rebuilt);
    pool = std::move(started);
    // Partition keeps tasks that already end at the last element, so without clearing, the split
    // made for the old pool would stay.
    inertiaTasks.clear();
    writeTasks.clear();
    deferredWorkers = 0;
}

ConstraintSolver::~ConstraintSolver() {
    elements.clear();
    for (auto& group : groups)
        for (ConstraintSetTask& task : group.second) {
            // Without a solver pointer the set's destructor does not call ReleaseConstraintSet,
            // which would erase from the vector this loop is walking.
            task.set->solver = nullptr;
            task.set.reset();
        }
    elementMutexes.reset();
    cg.reset();
    matrix.reset();
    pool.reset();
}

int ConstraintSolver::AddElement(std::unique_ptr<RigidElement> element) {
    const int index = static_cast<int>(elements.size());
    element->solverIndex = index;
    elements.push_back(std::move(element));
    // Every addition sets forces and accelerations back to zero and replaces the mutexes, so add
    // elements only between evaluations. The next solve then starts from zero accelerations.
    const Eigen::Index size = 6 * static_cast<Eigen::Index>(elements.size());
    acceleration = Eigen::VectorXd::Zero(size);
    force = Eigen::VectorXd::Zero(size);
    elementMutexes.reset(new std::mutex[elements.size()]);
    return index;
}

// Runs while the set's base class is still being constructed, so it stores the pointer and calls
// nothing on the set.
void ConstraintSolver::AddConstraintSet(ConstraintSet* set) {
    ConstraintSetTask task;
    task.set.reset(set);
    groups[kSetPriority].push_back(std::move(task));
    priorities[set] = kSetPriority;
}

void ConstraintSolver::ReleaseConstraintSet(ConstraintSet* set) {
    const auto found = priorities.find(set);
    if (found == priorities.end())
        return;
    std::vector<ConstraintSetTask>& group = groups[found->second];
    for (auto it = group.begin(); it != group.end(); ++it)
        if (it->set.get() == set) {
            // The set is already in its destructor; erasing the task while it still owned the set
            // would delete it a second time.
            it->set.release();
            group.erase(it);
            break;
        }
    priorities.erase(found);
}

void ConstraintSolver::AddForce(int i, const double* f) {
    std::lock_guard<std::mutex> lock(elementMutexes[static_cast<size_t>(i)]);
    // Six entries per element: element 2 owns entries 12 to 17.
    double* target = force.data() + 6 * i;
    for (int j = 0; j < 6; ++j)
        target[j] += f[j];
}

template <class TaskType>
void ConstraintSolver::Partition(std::vector<TaskType>& tasks) {
    const int n = static_cast<int>(elements.size());
    if (!tasks.empty() && tasks.back().end == n)
        return;
    const int count = std::max(1, pool->Size());
    tasks.resize(static_cast<size_t>(count));
    // The last task takes the remainder: 10 elements on 4 workers give 0-2, 2-4, 4-6 and 6-10.
    // With fewer elements than workers g is 0 and the last task takes them all.
    const int g = n / count;
    for (int t = 0; t < count; ++t) {
        TaskType& task = tasks[static_cast<size_t>(t)];
        task.first = t < count - 1 ? t * g : (count - 1) * g;
        task.end = t < count - 1 ? (t + 1) * g : n;
        task.elements = &elements;
    }
}

template <class TaskType>
void ConstraintSolver::RunOnWorkers(std::vector<TaskType>& tasks) {
    // Task t always goes to worker t, so every worker touches the same elements in every
    // phase and every evaluation.
    pool->SubmitMapped([&tasks](int t) { return &tasks[static_cast<size_t>(t)]; },
                       [](int t) { return t; }, static_cast<int>(tasks.size()));
    pool->Wait();
}

void ConstraintSolver::ComputeInertia(double t, const double* states) {
    if (deferredWorkers > 0 && static_cast<int>(elements.size()) >= pooledMinimum)
        StartDeferredPool();
    matrix->Resize(static_cast<int>(elements.size()));
    Partition(inertiaTasks);
    // Set anew in each evaluation, since the matrix object and the force storage can be replaced
    // between two of them.
    for (SubDomainInertiaTask& task : inertiaTasks) {
        task.matrix = matrix.get();
        task.force = force.data();
        task.t = t;
        task.states = states;
    }
    RunOnWorkers(inertiaTasks);
    prepared = true;
}

void ConstraintSolver::Solve(double t, const double* states) {
    // The sets add to the forces and the matrix, so these must be refilled before each solve. That
    // happens only after a write has cleared the flag: two solves need a WriteDerivatives between
    // them.
    if (!prepared)
        ComputeInertia(t, states);
    for (auto& group : groups) {
        std::vector<ConstraintSetTask>& tasks = group.second;
        for (ConstraintSetTask& task : tasks) {
            task.t = t;
            task.states = states;
        }
        auto source = [&tasks](int i) { return &tasks[static_cast<size_t>(i)]; };
        if (group.first == kSetPriority)
            pool->SubmitShared(source, static_cast<int>(tasks.size()));
        else
            pool->SubmitMapped(
                source, [this](int i) { return pool->WorkerForTask(i); },
                static_cast<int>(tasks.size()));
    }
    // One wait covers all groups, so the priority orders only their dispatch; forces and matrix
    // are complete from here on.
    pool->Wait();

    // Created at the first solve, and again when elements were added since.
    if (!cg || cgSize != matrix->Size()) {
        cg = std::make_unique<ConjugateGradientSolver>(matrix.get());
        cg->AttachPool(pool.get());
        cgSize = matrix->Size();
    }
    // Fresh values for each call, because the solver overwrites both with what it achieved. The
    // accelerations still hold the previous solution and serve as the starting point.
    double tolerance = 1e-6;
    int iterations = 5;
    cg->Solve(force.data(), acceleration.data(), tolerance, iterations);
}

void ConstraintSolver::WriteDerivatives(const double* /*states*/, double* derivatives) {
    Partition(writeTasks);
    for (SubDomainWriteDynamic& task : writeTasks) {
        task.acceleration = acceleration.data();
        task.derivatives = derivatives;
        task.k = k;
    }
    RunOnWorkers(writeTasks);
    prepared = false;
}

void ConstraintSolver::SubDomainInertiaTask::Run() {
    for (int i = first; i < end; ++i) {
        RigidElement& e = *(*elements)[static_cast<size_t>(i)];
        e.Update(t, states);
        // Assigned, not added, which also discards the previous evaluation's forces. No lock is
        // needed: the ranges do not overlap, and the constraint sets are submitted only after this
        // phase.
        Eigen::Map<Vector6>(force + 6 * i) = e.InertialForce();
        matrix->SetDiagonalBlock(i, e.MassMatrix());
    }
}

void ConstraintSolver::SubDomainWriteDynamic::Run() {
    for (int i = first; i < end; ++i) {
        const RigidElement& e = *(*elements)[static_cast<size_t>(i)];
        // The correction c below vanishes at norm 1. With k = 10 and a norm of 1.01 it is -0.1,
        // which shrinks each component at a tenth of its value per second.
        const Eigen::Vector3d qv(e.q.x(), e.q.y(), e.q.z());
        const double qw = e.q.w();
        // Pull |q| back to 1: the quaternion is not normalised anywhere else.
        const double c = k * (1.0 - std::sqrt(qv.squaredNorm() + qw * qw));
        // q' = 1/2 (0, w) (x) q + c q, world-frame angular velocity.
        const double dw = -0.5 * e.omega.dot(qv) + c * qw;
        // The order of the cross product matters: with its operands swapped, omega would be taken
        // as a body-frame rate.
        const Eigen::Vector3d dv = 0.5 * (qw * e.omega + e.omega.cross(qv)) + c * qv;
        // Linear entries come first: for element 2, a[0] to a[2] are entries 12 to 14 and a[3] to
        // a[5] the angular 15 to 17.
        const double* a = acceleration + 6 * i;
        for (int j = 0; j < 3; ++j) {
            derivatives[e.p + j] = e.v[j];
            derivatives[e.u + j] = a[j];
            derivatives[e.w + j] = a[3 + j];
        }
        // The quaternion's rate is stored scalar part first, then x, y, z.
        derivatives[e.o] = dw;
        for (int j = 0; j < 3; ++j)
            derivatives[e.o + 1 + j] = dv[j];
    }
}

} // namespace ZoZiRaVizivevo
