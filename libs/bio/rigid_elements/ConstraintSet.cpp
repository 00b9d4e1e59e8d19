#include "rigid_elements/ConstraintSet.h"

#include "rigid_elements/ConstraintSolver.h"

namespace ZoZiRaVizivevo {

ConstraintSet::ConstraintSet(ConstraintSolver* owner) : solver(owner) {
    if (solver != nullptr)
        solver->AddConstraintSet(this);
}

ConstraintSet::~ConstraintSet() {
    // A set whose construction failed after it registered is released by the solver
    // without being deleted a second time.
    if (solver != nullptr)
        solver->ReleaseConstraintSet(this);
}

const std::vector<std::unique_ptr<RigidElement>>& ConstraintSet::Elements() const {
    return solver->Elements();
}

void ConstraintSet::AddForce(int i, const double* force) const {
    solver->AddForce(i, force);
}

void ConstraintSet::AddBlock(int a, int b, const Matrix6& block) const {
    solver->Matrix().AddBlock(a, b, block);
}

} // namespace ZoZiRaVizivevo
