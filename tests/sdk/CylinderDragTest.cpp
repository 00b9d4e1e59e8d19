#include "CylinderDrag.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Both cable forms of the curve: the ranges, their boundaries and the angle law above 1e6.
TEST(CylinderDrag, CoefficientsByReynoldsNumber) {
    struct Case {
        double re, sine, cn, ct;
    };
    auto low = [](double re) { return 8.85 / (std::pow(re, 0.85) + 0.01646) + 1.3; };
    auto mid = [](double re) { return 2.35 / (std::pow(re, 0.38) - 1.67) + 0.75; };
    auto high = [](double re) { return 1.15 - 5.05 / (std::pow(re, 0.5) - 31.6); };
    const Case cases[] = {
        {1.0, 1, low(1.0), low(1.0)},
        {13.999, 1, low(13.999), low(13.999)},
        {14.0, 1, mid(14.0), mid(14.0)}, // the boundary belongs to the upper range
        {2514.999, 1, mid(2514.999), mid(2514.999)},
        {2515.0, 1, high(2515.0), high(2515.0)},
        {1e6, 0.5, 0.3, 0.1},
        {1e7, 0.05, 0.068 / 0.05, 0.1},
        {INFINITY, 0.0, 0.0, 0.1}, // flow along the element
    };
    for (ReynoldsRoot root : {ReynoldsRoot::Sqrt, ReynoldsRoot::Pow})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.re);
            // The sine is the cross speed over the root of the squared speed.
            const CylinderDrag d = CylinderDragCoefficients(c.re, 2.0 * c.sine, 4.0, root);
            EXPECT_DOUBLE_EQ(c.cn, d.normal);
            EXPECT_DOUBLE_EQ(c.ct, d.tangential);
        }
    // Each form keeps its own root to the last bit.
    const double re = 671605.97181607212;
    EXPECT_EQ(CylinderDragCoefficients(re, 1, 1, ReynoldsRoot::Sqrt).normal,
              1.15 - 5.05 / (std::sqrt(re) - 31.6));
    EXPECT_EQ(CylinderDragCoefficients(re, 1, 1, ReynoldsRoot::Pow).normal,
              1.15 - 5.05 / (std::pow(re, 0.5) - 31.6));
}

} // namespace
