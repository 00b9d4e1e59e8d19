/*
 * Builds blocks through getSimObject on a recording creator, then compares their values or
 * integrates their states. A Built runs the factory first and binds the computations afterwards,
 * so its outputs can be read once it exists. Rk4 then drives the block through OdeFcn on a state
 * vector that the caller owns.
 */
#include "BlockTestSupport.h"

#include "CExceptions.h"

#include <cmath>
#include <gtest/gtest.h>

namespace basetest {

// The creator is declared before the object, so it exists when the factory receives its address
// and outlives the object on destruction.
Built::Built(const std::string& key, Params params, int firstStateIndex)
    : creator("B", std::move(params), firstStateIndex), object(getSimObject(key, "B", &creator)) {
    if (!object)
        throw CExceptions("test: factory gave null for " + key);
    creator.BindComputations(*object);
}

std::string ConstructionError(const std::string& key, Params params) {
    TestCreator creator("B", std::move(params));
    try {
        std::unique_ptr<SimObject> object(getSimObject(key, "B", &creator));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

void ExpectValues(const std::vector<double>& expected, const std::vector<double>& actual,
                  double tol) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        // NaN differs from itself and inf - inf is NaN, so neither can go through EXPECT_NEAR.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << actual[i];
        } else if (std::isinf(expected[i])) {
            EXPECT_EQ(expected[i], actual[i]);
        } else {
            EXPECT_NEAR(expected[i], actual[i], tol);
            // EXPECT_NEAR takes -0.0 for 0.0, hence the separate sign check.
            if (expected[i] == 0.0 && actual[i] == 0.0) {
                EXPECT_EQ(std::signbit(expected[i]), std::signbit(actual[i])) << actual[i];
            }
        }
    }
}

void Rk4(SimObject& object, std::vector<double>& x, double t0, double t1, int steps) {
    const size_t n = x.size();
    const double h = (t1 - t0) / steps;
    std::vector<double> k1(n, 0.0), k2(n, 0.0), k3(n, 0.0), k4(n, 0.0), y(n);
    // Each stage state goes into y, which leaves x untouched until all four slopes are known.
    auto stage = [&](double t, const std::vector<double>& base, const std::vector<double>& k,
                     double scale, std::vector<double>& out) {
        for (size_t i = 0; i < n; ++i)
            y[i] = base[i] + scale * k[i];
        object.OdeFcn(t, y.data(), out.data(), false);
    };
    const std::vector<double> none(n, 0.0);
    for (int s = 0; s < steps; ++s) {
        const double t = t0 + s * h;
        stage(t, x, none, 0.0, k1);
        stage(t + h / 2, x, k1, h / 2, k2);
        stage(t + h / 2, x, k2, h / 2, k3);
        stage(t + h, x, k3, h, k4);
        for (size_t i = 0; i < n; ++i)
            x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
}

} // namespace basetest
