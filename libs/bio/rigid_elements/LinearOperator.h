#pragma once

namespace ZoZiRaVizivevo {

// A symmetric positive-definite operator with its own preconditioner, as the
// conjugate-gradient solver sees it. Vectors are plain arrays of Size() doubles; the rigid-
// element system gives each element six consecutive entries, linear then angular.
class LinearOperator {
public:
    virtual ~LinearOperator() = default;
    // The dimension of the system.
    virtual int Size() const = 0;
    // Builds the preconditioner after the operator is assembled.
    virtual void Prepare() = 0;
    // y := A x; returns x . y. x and y are distinct; y is fully overwritten.
    virtual double Multiply(const double* x, double* y) = 0;
    // z := M^-1 r; returns r . z. r and z are distinct; z is fully overwritten.
    virtual double Precondition(const double* r, double* z) = 0;
};

} // namespace ZoZiRaVizivevo
