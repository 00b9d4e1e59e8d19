#pragma once

#include "math/CBlock.h"

#include <Eigen/Dense>

class ISignalPort;

// The continuous-time state-space system dx/dt = A x + B u, y = C x + D u with n states
// "State" (starting at 0), m inputs "In" and p outputs "Out". The matrices are texts with
// rows separated by ";" and values by ","; "D" is optional and zero when absent.
class CLinearSystem : public CBlock {
public:
    CLinearSystem(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double T, const double* X, double* dXdT, bool flag) override;

private:
    const double* Out(double T, const double* X);

    int firstState = 0;
    Eigen::MatrixXd A, B, C, D;
    ISignalPort* in = nullptr;
    Eigen::VectorXd out;
};
