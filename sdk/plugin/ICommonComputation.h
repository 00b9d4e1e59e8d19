#pragma once

// Work that several functions of one object share: the engine wraps the object's common
// function in one of these, which runs it at most once per evaluation.
class ICommonComputation {
public:
    virtual void Compute(double T, const double* X) = 0;
    virtual ~ICommonComputation() = default;
};
