#pragma once

#include "math/CBlock.h"

#include <Eigen/Dense>

class ICommonComputation;
class ISignalPort;

// The static map y = Cu u + Cv v of the inputs "InU" and "InV", given as "Out" and, one
// element each, as "Out1" ... "Out<r>" for the r rows of Cu. The matrices are texts with
// rows separated by ";" and values by ",".
class CLinearMapping : public CBlock {
public:
    CLinearMapping(std::string name_, ISimObjectCreator* creator);

private:
    void Compute(double T, const double* X);
    const double* Out(double T, const double* X);
    const double* OutElement(double T, const double* X, int index);

    Eigen::MatrixXd Cu, Cv;
    ICommonComputation* computation = nullptr;
    ISignalPort* inU = nullptr;
    ISignalPort* inV = nullptr;
    Eigen::VectorXd out;
};
