// The moving-average and recursive filters, and the tube tables of the line drawing.
#include "drawing/TubeMeshTable.h"
#include "filters/Filters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using nrv::filters::FIR;
using nrv::filters::IIR;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

TEST(Filters, MovingAverage) {
    struct Case {
        const char* name;
        int frames, kind;
        const double* initial;
        std::vector<double> samples, outputs; // output after each sample
    };
    const double zero = 0.0;
    const Case cases[] = {
        // The first sample of a filter made without one fills every frame.
        {"Equal", 3, 0, nullptr, {3, 6, 9, 12}, {3, 4, 6, 9}},
        // Newest to oldest weighted 3/6, 2/6, 1/6.
        {"Falling", 3, 1, &zero, {6, 12, 18, 0}, {3, 8, 14, 8}},
        {"OneFrame", 1, 1, nullptr, {2, 5}, {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FIR fir;
        fir.Init(1, c.frames, c.kind, c.initial);
        for (size_t i = 0; i < c.samples.size(); ++i) {
            fir.AddSample(&c.samples[i]);
            EXPECT_NEAR(fir.CurrentOutput()[0], c.outputs[i], 1e-12) << i;
        }
    }
    FIR vector;
    const double first[2] = {1, -1}, second[2] = {3, 5};
    vector.Init(2, 2, 0, first);
    vector.AddSample(second);
    double out[2];
    vector.Filter(out);
    EXPECT_DOUBLE_EQ(out[0], 2);
    EXPECT_DOUBLE_EQ(out[1], 2);
    try {
        FIR bad;
        bad.Init(1, 3, 2, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("unknown weight kind 2"), std::string::npos);
    }
}

TEST(Filters, RecursiveFilterStartUpJumpsAndLimits) {
    struct Case {
        const char* name;
        int size;
        double b0, threshold, limit;
        int startup;
        std::vector<std::vector<double>> inputs, states;
    };
    const Case cases[] = {
        // Start-up of 10: the first step follows the input fully; 11 steps later b = b0 and
        // the given limit holds: 5 + 0.2 * 1, then a step of 0.96 cut to 0.5.
        {"StartUp",
         1,
         0.2,
         kInf,
         0.5,
         10,
         {{5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {6}, {10}},
         {{5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5}, {5.2}, {5.7}}},
        // After the start-up a jump of the threshold or more is ignored but remembered: a
        // lasting jump far from the state stays ignored, one near the state is taken.
        {"Jumps",
         1,
         0.2,
         1,
         kInf,
         0,
         {{0.5}, {3}, {3}, {0.9}, {0.9}},
         {{0.1}, {0.1}, {0.1}, {0.1}, {0.26}}},
        // Vectors: the norms of the change decide, not the components.
        {"VectorJump",
         2,
         0.5,
         1,
         kInf,
         0,
         {{0, 0}, {0.8, 0.8}, {0.6, 0}},
         {{0, 0}, {0, 0}, {0.3, 0}}},
        {"VectorLimit", 2, 1, kInf, 0.5, -3, {{3, 4}}, {{0.3, 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IIR iir;
        iir.Init(c.size, c.b0, c.threshold, c.limit, c.startup, nullptr);
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            const double* state = iir.Step(c.inputs[i].data());
            for (int k = 0; k < c.size; ++k)
                EXPECT_NEAR(state[k], c.states[i][static_cast<size_t>(k)], 1e-12)
                    << "step " << i << " element " << k;
        }
    }
}

// With no threshold and no limit it is the plain recursion s(n) = s(n-1) + b0 (x - s(n-1))
// after the start-up: from s = x0 a step to x gives x + (x0 - x) (1 - b0)^n.
TEST(Filters, RecursiveFilterWithoutLimitsIsFirstOrder) {
    const double b0 = 0.15, x0 = 2.0, x = -3.0;
    for (int startup : {0, 4}) {
        SCOPED_TRACE(startup);
        // Without a start-up the filter starts from its initial value; with one, from the
        // first input, after which the start-up steps at x0 leave it there.
        IIR iir;
        iir.Init(1, b0, kInf, kInf, startup, startup == 0 ? &x0 : nullptr);
        for (int i = 0; startup > 0 && i <= startup; ++i)
            iir.Step(&x0);
        for (int n = 1; n <= 40; ++n)
            EXPECT_NEAR(iir.Step(&x)[0], x + (x0 - x) * std::pow(1 - b0, n), 1e-12) << n;
    }
}

TEST(TubeMeshTable, IndexLayoutAndCircularRings) {
    TubeMeshTable tube;
    tube.Build(5, 1, 0.4);
    EXPECT_EQ(tube.ringPoints, 6);
    EXPECT_EQ(tube.positions.size(), 36u);
    EXPECT_EQ(tube.indexCount, 12);
    const std::vector<unsigned> expected = {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11};
    EXPECT_EQ(tube.indices, expected);
    EXPECT_NEAR(tube.textureRepeat, 5 * M_PI * 0.4, 1e-12);

    // Along +x, skew, along -x (the reference axis is chosen on |t_x|, else the ring would
    // collapse) and along z.
    struct Case {
        double P[3], K[3];
    };
    const Case lines[] = {{{0, 0, 0}, {10, 0, 0}},
                          {{1, 2, 3}, {1, -4, 11}},
                          {{0, 0, 0}, {-5, 0, 0}},
                          {{0, 0, 0}, {0, 0, 3}}};
    for (const Case& c : lines) {
        double t[3], length = 0;
        for (int i = 0; i < 3; ++i) {
            t[i] = c.K[i] - c.P[i];
            length += t[i] * t[i];
        }
        length = std::sqrt(length);
        tube.StraightTube(c.P, c.K, length);
        EXPECT_NEAR(tube.textureV[1], 3 * length / (5 * M_PI * 0.4), 1e-12);
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 6; ++k) {
                const double* p = &tube.positions[3 * static_cast<size_t>(6 * j + k)];
                const double* centre = j == 0 ? c.P : c.K;
                double radial[3], along = 0, radius = 0;
                for (int i = 0; i < 3; ++i) {
                    radial[i] = p[i] - centre[i];
                    along += radial[i] * t[i] / length;
                    radius += radial[i] * radial[i];
                }
                EXPECT_NEAR(along, 0, 1e-12);
                EXPECT_NEAR(std::sqrt(radius), 0.2, 1e-12);
                // Neighbouring points a fifth of a turn apart: chord 2 r sin(pi / 5).
                if (k > 0) {
                    const double* q = p - 3;
                    const double chord =
                        std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                  (p[2] - q[2]) * (p[2] - q[2]));
                    EXPECT_NEAR(chord, 0.4 * std::sin(M_PI / 5), 1e-12);
                }
            }
    }
}

} // namespace
