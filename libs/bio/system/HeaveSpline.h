#pragma once

#include <Eigen/Dense>
#include <vector>

namespace System {

// A periodic cubic spline around the ring through n measured vertical displacements, in
// second-derivative form: knots at the measurement angles a_0 ... a_{n-1} and
// a_n = a_0 + 2 pi, where the value repeats the first one.
class HeaveSpline {
public:
    // The knot angles [rad], increasing within one turn from the first.
    explicit HeaveSpline(const std::vector<double>& angles);

    // Values at the knots: y_0 ... y_{n-1}; y_n repeats y_0.
    std::vector<double> y;
    // The spline through the values (column-pivoting Householder QR of the periodic system).
    void Fit();
    // The spline at the angle phi [rad] (phi <= a_0 is taken one turn on); -1 where no
    // interval holds it.
    double Evaluate(double phi) const;

    int Count() const { return n; }
    const std::vector<double>& Knots() const { return a; }

private:
    int n;
    std::vector<double> a; // n + 1 knots
    std::vector<double> h; // n intervals
    Eigen::MatrixXd A;
    Eigen::VectorXd b;
    Eigen::VectorXd M;
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr; // sized once
    std::vector<double> c0, c1, c2, c3;
};

} // namespace System
