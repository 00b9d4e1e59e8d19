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

// Eigen refuses a decomposition in which an exactly zero pivot has non-zero entries below
// it (left undivided in its column) or is followed by a non-zero pivot. The states of
// objects that take no part in the estimate have no covariance of their own and pick up
// covariance at the level of rounding from the sigma points' mean, which breaks it that
// way; only a break larger than rounding (tolerance, relative to the largest pivot) shows
// a matrix that is not semi-definite. Returns the first zero pivot of such a break, or -1.
Eigen::Index RealBreak(const Eigen::LDLT<Eigen::MatrixXd>& ldlt, double tolerance) {
    const auto& factors = ldlt.matrixLDLT();
    const auto& d = ldlt.vectorD();
    const Eigen::Index n = factors.rows();
    Eigen::Index firstZero = -1;
    for (Eigen::Index k = 0; k < n; ++k) {
        if (firstZero >= 0 && std::fabs(d(k)) > tolerance)
            return firstZero;
        if (d(k) != 0.0)
            continue;
        if (firstZero < 0)
            firstZero = k;
        if ((factors.col(k).tail(n - k - 1).cwiseAbs().array() > tolerance).any())
            return firstZero;
    }
    return -1;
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
        const Eigen::Index k = RealBreak(ldlt, kRoundingPivot * largest);
        if (k >= 0)
            throw RobustCholeskyError(StateOfPivot(ldlt, k), d(k));
    }
    A = ldlt.matrixL();
    for (Eigen::Index k = 0; k < n; ++k)
        A.col(k) *= d(k) > 0.0 ? std::sqrt(d(k)) : 0.0;
    A = ldlt.transpositionsP().transpose() * A;
}

} // namespace estimator
