// The measurement degrader driven directly: its ring buffer, its draws replayed bit for bit
// from the recipe (mt19937, the two-output uniform, the polar method), its noise statistics
// and its loss bursts.
#include "BlockTestSupport.h"
#include "signal/MeasurementBuffer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace basetest;

namespace {

TEST(MeasurementBuffer, FixedRingDropsTheOldestWhenFull) {
    MeasurementBuffer b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Size(), 0u);
    b.Pop(); // nothing to drop
    EXPECT_EQ(b.Size(), 0u);
    for (int i = 0; i < 1024; ++i)
        b.Push(i, 10.0 * i);
    EXPECT_EQ(b.Size(), 1024u);
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.FrontTime(), 0.0);
    b.Push(1024, 10240.0); // drops sample 0
    EXPECT_EQ(b.Size(), 1024u);
    EXPECT_EQ(b.FrontTime(), 1.0);
    EXPECT_EQ(b.FrontValue(), 10.0);
    for (int i = 1; i <= 1024; ++i) {
        ASSERT_EQ(b.FrontTime(), i);
        b.Pop();
    }
    EXPECT_TRUE(b.IsEmpty());
    b.Push(5, 6);
    EXPECT_EQ(b.Size(), 1u);
    EXPECT_EQ(b.FrontValue(), 6.0);
}

// A degrader on one constant input, sampled at every step (period 0), stepped by hand.
struct Rig {
    explicit Rig(Params params, std::vector<double> input = {1.0})
        : s("Signal/Samplifier", std::move(params)), in(std::move(input)) {
        s.creator.Connect("In1", &in);
        s.creator.EndConstruction();
        s.creator.BindComputations(*s.object);
        x.assign(static_cast<size_t>(s.creator.totalStates), 0.0);
        dx = x;
        s.object->FinalSetup(0.0, x.data(), &s.creator);
    }
    // One step-flagged evaluation at T and the output it released.
    std::vector<double> Step(double T) {
        s.object->OdeFcn(T, x.data(), dx.data(), true);
        return s.creator.Read(*s.object, "Out1", T, x.data());
    }
    Built s;
    TestPort in;
    std::vector<double> x, dx;
};

// The recipe: uniform (x1 + x2 2^32) / 2^64; Gaussian by the polar method with the second
// deviate cached; per sample the noise draws, then the outlier test, then the loss test.
struct Recipe {
    explicit Recipe(uint32_t seed) : gen(seed) {}
    double Uniform() {
        const double x1 = gen(), x2 = gen();
        return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
    }
    double Gaussian() {
        if (cached) {
            cached = false;
            return spare;
        }
        double a, b, q;
        do {
            a = 2 * Uniform() - 1;
            b = 2 * Uniform() - 1;
            q = a * a + b * b;
        } while (!(q < 1 && a != 0 && b != 0));
        const double f = std::sqrt(-2 * std::log(q) / q);
        spare = b * f;
        cached = true;
        return a * f;
    }
    std::mt19937 gen;
    bool cached = false;
    double spare = 0;
};

TEST(Samplifier, DrawsFollowTheRecipeBitForBit) {
    const double bias = 0.2, sd = 0.5;
    Rig rig({{"PortWidth", "1"},
             {"NoiseSeed", "4711"},
             {"SamplingPeriod1", "0"},
             {"NoiseBias1", "0.2"},
             {"NoiseStdDev1", "0.5"}});
    Recipe recipe(4711);
    for (int i = 0; i < 50; ++i) {
        const double noise = bias + sd * recipe.Gaussian();
        recipe.Uniform(); // the outlier test
        recipe.Uniform(); // the loss test
        EXPECT_EQ(rig.Step(0.1 * i)[0], 1.0 + noise) << i;
    }
}

// 10^4 samples: the mean within three standard errors of the bias, the deviation within
// three standard errors of its set value.
TEST(Samplifier, NoiseHasTheSetBiasAndDeviation) {
    const double bias = -0.3, sd = 0.7;
    const int n = 10000;
    Rig rig({{"PortWidth", "1"},
             {"NoiseSeed", "99"},
             {"SamplingPeriod1", "0"},
             {"NoiseBias1", "-0.3"},
             {"NoiseStdDev1", "0.7"}},
            {0.0});
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = rig.Step(i)[0];
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, bias, 3 * sd / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(var), sd, 3 * sd / std::sqrt(2.0 * n));
}

// Loss bursts of average 3: the sample that starts a burst and then 0 to 5 further ones,
// uniformly, so runs of 1 to 6 lost samples in equal shares (a burst starting right after
// another one merges them, rarely at this probability).
TEST(Samplifier, LossBurstsLoseOneToSixSamples) {
    Rig rig({{"PortWidth", "1"},
             {"NoiseSeed", "12345"},
             {"SamplingPeriod1", "0"},
             {"LossProbability1", "0.01"},
             {"AvgLostSamples1", "3"}});
    std::vector<int> runs(13, 0);
    int run = 0, total = 0;
    for (int i = 0; i < 100000; ++i) {
        const double v = rig.Step(i)[0];
        if (std::isnan(v)) {
            ++run;
        } else if (run > 0) {
            ASSERT_LE(run, 12);
            ++runs[run];
            ++total;
            run = 0;
        } else {
            EXPECT_EQ(v, 1.0);
        }
    }
    ASSERT_GT(total, 500);
    int single = 0;
    for (int length = 1; length <= 6; ++length) {
        single += runs[length];
        EXPECT_GT(runs[length], total / 10) << length;
    }
    EXPECT_GT(single, 0.95 * total);
}

TEST(Samplifier, OutliersAndLossesWithCertainty) {
    {
        Rig rig({{"PortWidth", "1"}, {"SamplingPeriod1", "0"}, {"OutlierProbability1", "1"}},
                {2.0});
        for (int i = 0; i < 20; ++i) {
            const double v = rig.Step(i)[0];
            EXPECT_TRUE(v == 22.0 || v == -18.0) << v; // 2 +- 10 x 2
        }
    }
    Rig rig({{"PortWidth", "1"}, {"SamplingPeriod1", "0"}, {"LossProbability1", "1"}});
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::isnan(rig.Step(i)[0]));
}

TEST(Samplifier, ParameterErrors) {
    struct Case {
        Params params;
        const char* error;
    };
    const Case cases[] = {
        {{{"PortWidth", "0"}}, "Simobject <B>, Parameter <PortWidth>: Must be at least 1."},
        {{{"PortWidth", "2"}, {"Tags", "a"}, {"SamplingPeriod1", "1"}, {"SamplingPeriod2", "1"}},
         "Simobject <B>, Parameter <Tags>: Must hold one name per port (PortWidth names)."},
        {{{"SamplingPeriod1", "1"}},
         "Simobject <B>, Parameter <PortWidth>: requested but not found"},
        {{{"PortWidth", "1"}, {"SamplingPeriod1", "0.125"}, {"TimeDelay1", "128"}},
         "Simobject <B>: Required measurement buffer capacity exceeds 1024, which is "
         "unsupported. This occurs for Port 0, 0, which needs a capacity of 1025"},
        {{{"PortWidth", "2"},
          {"SamplingPeriod1", "1"},
          {"SamplingPeriod2", "1,0.125"},
          {"TimeDelay2", "0,200"}},
         "Simobject <B>: Required measurement buffer capacity exceeds 1024, which is "
         "unsupported. This occurs for Port 1, 1, which needs a capacity of 1601"},
        {{{"PortWidth", "1"}, {"SamplingPeriod1", "0.125"}, {"TimeDelay1", "127.875"}},
         "(no error)"},
        {{{"PortWidth", "1"}, {"SamplingPeriod1", "0"}, {"TimeDelay1", "1e6"}}, "(no error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ConstructionError("Signal/Samplifier", c.params), c.error);
    }
}

} // namespace
