#include "RobustCholesky.h"

#include <cmath>

namespace estimator {

namespace {

constexpr double kRoundingPivot = 1e-12; // relative to the largest pivot magnitude

// The state behind pivot k: the decomposition works on Pi P Pi^T.
Eigen::Index StateOfPivot(const Eigen::LDLT<Eigen::MatrixXd>& ldlt, Eigen::Index k) {
    const Eigen::Index n = ldlt.matrixLDLT().rows();
    Eigen::VectorXi states = Eigen::VectorXi::LinSpaced(n, 0, static_cast<int>(n) - 1);
    states = ldlt.transpositionsP() * states;
    return states(k);
}

} // namespace

RobustCholeskyError::RobustCholeskyError(Eigen::Index state_, double pivot_)
    : CExceptions("KalmanFilter: Robust Cholesky Matrix decomposition failed!"), state(state_),
      pivot(pivot_) {}

void RobustCholesky(const Eigen::MatrixXd& P, Eigen::LDLT<Eigen::MatrixXd>& ldlt,
                    Eigen::MatrixXd& A) {
    const Eigen::Index n = P.rows();
    for (Eigen::Index i = 0; i < n; ++i)
        if (!P.row(i).allFinite())
            throw RobustCholeskyError(i, P(i, i));
    ldlt.compute(P);
    const auto& d = ldlt.vectorD();
    const double largest = n > 0 ? d.cwiseAbs().maxCoeff() : 0.0;
    for (Eigen::Index k = 0; k < n; ++k)
        if (!(d(k) >= -kRoundingPivot * largest))
            throw RobustCholeskyError(StateOfPivot(ldlt, k), d(k));
    if (ldlt.info() != Eigen::Success) {
        // A zero pivot followed by a non-zero one: the matrix is not semi-definite.
        Eigen::Index k = 0;
        while (k + 1 < n && d(k) != 0.0)
            ++k;
        throw RobustCholeskyError(StateOfPivot(ldlt, k), d(k));
    }
    A = ldlt.matrixL();
    for (Eigen::Index k = 0; k < n; ++k)
        A.col(k) *= d(k) > 0.0 ? std::sqrt(d(k)) : 0.0;
    A = ldlt.transpositionsP().transpose() * A;
}

} // namespace estimator
