/*
 * Checks that converting a quaternion between state order and Eigen's order, and copying a
 * 3-vector, moves the components without changing any value, which is why the comparisons are
 * exact.
 */
#include "rigid_elements/QuaternionArray.h"

#include <gtest/gtest.h>

namespace {

using namespace ZoZiRaVizivevo;

TEST(QuaternionArray, StateOrderAndEigenOrderRoundTrip) {
    struct Case {
        double state[4];  // (w, x, y, z) as the state vector holds it
        double coeffs[4]; // Eigen's (x, y, z, w)
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 0, 0, 1}},
        {{0.5, -0.5, -0.5, 0.5}, {-0.5, -0.5, 0.5, 0.5}},
        {{2, 3, 4, 5}, {3, 4, 5, 2}}, // never normalised
    };
    for (const Case& c : cases) {
        Eigen::Quaterniond q;
        // The function returns a reference to its first argument, so a caller can fill a
        // quaternion and return it in one expression.
        Eigen::Quaterniond& same = QuaternionFromArray(q, c.state);
        EXPECT_EQ(&q, &same);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.coeffs[k], q.coeffs()[k]);
        double back[4];
        QuaternionToArray(q, back);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.state[k], back[k]);
    }
    const double v[3] = {1, -2, 3};
    double w[3] = {0, 0, 0};
    CopyVector3(v, w);
    EXPECT_EQ(v[0], w[0]);
    EXPECT_EQ(v[1], w[1]);
    EXPECT_EQ(v[2], w[2]);
}

} // namespace
