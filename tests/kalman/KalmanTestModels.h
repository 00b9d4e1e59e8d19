#pragma once

// Measurement noise and the true motion of the test targets, shared by the test plug-in
// (which measures) and the tests (which check the estimates against them).

#include <cmath>
#include <cstdint>

namespace kalmantest {

// The measurement sample of time t [s]: times on a 1 ms grid, so that a filter time that
// is a sum of steps and the test's k * h give the same sample.
inline int64_t SampleIndex(double t) {
    return std::llround(t * 1000.0);
}

// A standard normal deviate that depends only on (seed, k): splitmix64 and Box-Muller.
inline double GaussianNoise(uint64_t seed, int64_t k) {
    auto mix = [](uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    const uint64_t a = mix(seed * 0x100000001B3ull + static_cast<uint64_t>(k) * 2);
    const uint64_t b = mix(a ^ (static_cast<uint64_t>(k) * 2 + 1));
    const double u1 = (static_cast<double>(a >> 11) + 1.0) * 0x1.0p-53; // (0, 1]
    const double u2 = static_cast<double>(b >> 11) * 0x1.0p-53;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// theta'' = -(g/L) sin(theta), integrated by RK4 on a fixed 1 ms grid from t = 0; a time
// between grid points is reached by one shorter step, so the state at t depends on t only.
class PendulumTruth {
public:
    PendulumTruth(double gOverL, double theta0, double omega0)
        : gl_(gOverL), theta_(theta0), omega_(omega0) {}

    // theta [rad] at time t >= 0, with times asked in ascending order.
    double ThetaAt(double t) {
        while (static_cast<double>(steps_ + 1) * kStep <= t) {
            Rk4(theta_, omega_, kStep);
            ++steps_;
        }
        double theta = theta_, omega = omega_;
        Rk4(theta, omega, t - static_cast<double>(steps_) * kStep);
        return theta;
    }

private:
    static constexpr double kStep = 1e-3; // [s]

    void Rk4(double& theta, double& omega, double h) const {
        if (h <= 0.0)
            return;
        const double k1t = omega, k1w = -gl_ * std::sin(theta);
        const double k2t = omega + 0.5 * h * k1w, k2w = -gl_ * std::sin(theta + 0.5 * h * k1t);
        const double k3t = omega + 0.5 * h * k2w, k3w = -gl_ * std::sin(theta + 0.5 * h * k2t);
        const double k4t = omega + h * k3w, k4w = -gl_ * std::sin(theta + h * k3t);
        theta += h / 6.0 * (k1t + 2.0 * k2t + 2.0 * k3t + k4t);
        omega += h / 6.0 * (k1w + 2.0 * k2w + 2.0 * k3w + k4w);
    }

    double gl_;    // g / L [1/s^2]
    double theta_; // at the last grid point [rad]
    double omega_; // [rad/s]
    int64_t steps_ = 0;
};

} // namespace kalmantest
