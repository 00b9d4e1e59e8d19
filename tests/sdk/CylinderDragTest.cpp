#include "CylinderDrag.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Both cable forms of the curve: the ranges, their boundaries and the angle law above 1e6.
// The coefficients are summed by hand from the three branches, 8.85 / (Re^0.85 + 0.01646)
// + 1.3 below Re 14, 2.35 / (Re^0.38 - 1.67) + 0.75 below 2515 and 1.15 - 5.05 / (sqrt(Re)
// - 31.6) below 1e6; they lie near the published drag of a smooth cylinder (about 10 at
// Re 1, 1.4 at 100, 1.0 at 1000, 1.2 at 1e5).
TEST(CylinderDrag, CoefficientsByReynoldsNumber) {
    struct Case {
        double re, sine, cn, ct;
    };
    const Case cases[] = {
        {1.0, 1, 10.006687916888025, 10.006687916888025}, // 8.85 / 1.01646 + 1.3
        {13.999, 1, 2.2375681338927094, 2.2375681338927094},
        {14.0, 1, 2.975341723816158, 2.975341723816158}, // the boundary belongs to the upper range
        {100.0, 1, 1.3253599942554426, 1.3253599942554426}, // 2.35 / (5.7544 - 1.67) + 0.75
        {1000.0, 1, 0.943673188993357, 0.943673188993357},
        {2514.999, 1, 0.8810823110026086, 0.8810823110026086},
        {2515.0, 1, 0.8777595109954758, 0.8777595109954758},
        {1e5, 1, 1.1322575285936747, 1.1322575285936747}, // 1.15 - 5.05 / (316.23 - 31.6)
        {1e6, 0.5, 0.3, 0.1},
        {1e7, 0.05, 0.068 / 0.05, 0.1},
        {INFINITY, 0.0, 0.0, 0.1}, // flow along the element
    };
    for (ReynoldsRoot root : {ReynoldsRoot::Sqrt, ReynoldsRoot::Pow})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.re);
            // The sine is the cross speed over the root of the squared speed.
            const CylinderDrag d = CylinderDragCoefficients(c.re, 2.0 * c.sine, 4.0, root);
            EXPECT_NEAR(d.normal, c.cn, 1e-14 * c.cn);
            EXPECT_NEAR(d.tangential, c.ct, 1e-14 * c.ct);
        }
    // Each form keeps its own root to the last bit.
    const double re = 671605.97181607212;
    EXPECT_EQ(CylinderDragCoefficients(re, 1, 1, ReynoldsRoot::Sqrt).normal,
              1.15 - 5.05 / (std::sqrt(re) - 31.6));
    EXPECT_EQ(CylinderDragCoefficients(re, 1, 1, ReynoldsRoot::Pow).normal,
              1.15 - 5.05 / (std::pow(re, 0.5) - 31.6));
}

} // namespace
