#pragma once

#include "rigid_elements/RigidElement.h"

#include <memory>
#include <vector>

namespace ZoZiRaVizivevo {

class ConstraintSolver;

// Anything that adds forces or matrix blocks to the constraint solver's system: joints, and
// the forces a structure's owner computes for its elements. A set constructed on a solver
// registers with it, and the solver owns it from then on; a set constructed without a
// solver is never evaluated and its owner deletes it.
class ConstraintSet {
public:
    explicit ConstraintSet(ConstraintSolver* solver);
    virtual ~ConstraintSet();
    ConstraintSet(const ConstraintSet&) = delete;
    ConstraintSet& operator=(const ConstraintSet&) = delete;

    // Runs on a solver worker, concurrently with the other sets of the solve. It may read
    // the elements freely and changes the system only through AddForce and AddBlock.
    virtual void Evaluate(double t, const double* states) = 0;

    ConstraintSolver* Solver() const { return solver; }

protected:
    const std::vector<std::unique_ptr<RigidElement>>& Elements() const;
    // Adds force and torque (world frame) to element i.
    void AddForce(int i, const double* force) const;
    // Adds the (a, b) block (and its transpose at (b, a)) to the system matrix.
    void AddBlock(int a, int b, const Matrix6& block) const;

private:
    friend class ConstraintSolver;
    ConstraintSolver* solver;
};

} // namespace ZoZiRaVizivevo
