#pragma once

#include "CExceptions.h"

#include <Eigen/Dense>

namespace estimator {

// A covariance that has no real square root: the pivot of the pivoted LDL^T decomposition
// that was negative beyond rounding (or not a number), and the state it belongs to.
class RobustCholeskyError : public CExceptions {
public:
    RobustCholeskyError(Eigen::Index state_, double pivot_);
    Eigen::Index state; // index into the state vector
    double pivot;
};

// A with A * A^T = P from the pivoted decomposition P = Pi^T L D L^T Pi: A = Pi^T L sqrt(D).
// Unlike a plain Cholesky factor it exists for a semi-definite P (a state without
// uncertainty). Pivots that are negative only by rounding, above -1e-12 times the largest
// pivot magnitude, count as 0; any other negative or non-finite pivot raises
// RobustCholeskyError with the text "KalmanFilter: Robust Cholesky Matrix decomposition
// failed!". The decomposition and A are the caller's, so that a run reuses their storage.
void RobustCholesky(const Eigen::MatrixXd& P, Eigen::LDLT<Eigen::MatrixXd>& ldlt,
                    Eigen::MatrixXd& A);

} // namespace estimator
