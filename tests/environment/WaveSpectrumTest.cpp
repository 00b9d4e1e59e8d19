// The spectrum generator: reproducible seas, the draw order replayed independently, and the
// spectral moments and spreading of what it draws.
#include "WaveSpectrumGenerator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

namespace {

const double kPi = 3.14159265358979323846;

SpectrumInput Defaults() {
    // The two limits are multiples of 2 pi / T1. With T1 = 4 the band runs from 0.5 * pi / 2 = pi
    // / 4 to 3 * pi / 2, the edges that the seed test expects.
    return {4.0, 4.0, 0.21 * kPi, 2.0, false, 0.5, 3.0};
}

// The published recipe, written out again from its description.
struct Replay {
    // Parallel lists: entry j of each belongs to the same wave component.
    std::vector<double> f, a, dir, ph, k;
};

// Repeats the recipe with its draws in a fixed order: all directions, then the inner band edges,
// then the phases. Moving one draw shifts every later number, and regrouping a formula can change
// its last bit, which the exact comparison would report.
Replay ReplayRecipe(int type, const SpectrumInput& in, int n, std::uint32_t seed) {
    std::mt19937 eng(seed);
    // One uniform number takes two 32-bit draws, the low half first. They are separate statements
    // because the order of two calls within one expression is not fixed.
    auto U = [&eng] {
        const double lo = eng();
        const double hi = eng();
        return (lo + hi * 4294967296.0) / 18446744073709551616.0;
    };
    Replay r;
    for (int i = 0; i < n; ++i) {
        // A long-crested sea takes no draws for its directions, so the band edges start at the
        // engine's first number.
        if (in.longCrested) {
            r.dir.push_back(in.mainDirection);
            continue;
        }
        // Rejection sampling: a direction is kept with a probability equal to the spreading
        // function there. A rejected try still uses up two uniforms, u before th. With power 0 the
        // bound is 1 and the first try is kept.
        for (;;) {
            const double u = U();
            const double th = U() * ((in.mainDirection + kPi / 2) - (in.mainDirection - kPi / 2)) +
                              (in.mainDirection - kPi / 2);
            if (u <= std::pow(std::cos(th - in.mainDirection), in.spreadingPower)) {
                r.dir.push_back(th);
                break;
            }
        }
    }
    const double lo = in.lowerLimit * 2 * kPi / in.T1, hi = in.upperLimit * 2 * kPi / in.T1;
    const double d = (hi - lo) / n;
    // Edges have one entry more than components. The outer two are fixed and take no draw, so a
    // single component draws no edge at all.
    std::vector<double> e(n + 1);
    e[0] = lo;
    e[n] = hi;
    // Edge i falls between i - 0.499 and i + 0.499 band widths above lo. Neighbouring edges
    // therefore stay at least 0.002 widths apart and in rising order.
    for (int i = 1; i < n; ++i)
        e[i] = ((U() * 0.998 + 0.001) + (i - 0.5)) * d + lo;
    for (int j = 0; j < n; ++j) {
        const double w = (e[j] + e[j + 1]) * 0.5;
        r.f.push_back(w);
        // Deep-water relation between wave number and frequency, k = w^2 / g.
        r.k.push_back(w * w / 9.81);
    }
    for (int j = 0; j < n; ++j) {
        r.ph.push_back(U() * 2 * kPi);
        const double w = r.f[j], T1 = in.T1, Hs = in.Hs;
        double S;
        if (type == 0) {
            // The peak is narrower on its low side; with T1 = 4 the switch lies at w = 1.31.
            const double sigma = w <= 5.24 / T1 ? 0.07 : 0.09;
            const double Y = std::exp(-0.5 * std::pow(0.191 * w * T1 - 1, 2) / (sigma * sigma));
            S = std::exp(-944 / std::pow(T1 * w, 4.0)) * 155 * Hs * Hs /
                (std::pow(T1 * w, 4.0) * w) * std::pow(3.3, Y);
        } else {
            const double x = T1 * w / (2 * kPi);
            S = std::exp(-0.44 * std::pow(x, -4.0)) * (0.11 * Hs * Hs * T1 / (2 * kPi)) *
                std::pow(x, -5.0);
        }
        // A component's energy a^2 / 2 equals the density times its band width, which is what
        // ComponentEnergyMatchesTheSpectrum adds up.
        r.a.push_back(std::sqrt(2 * S * (e[j + 1] - e[j])));
    }
    return r;
}

TEST(WaveSpectrum, ListsEqualTheRecipeReplayedBitForBit) {
    struct Case {
        const char* name;
        int type;
        SpectrumInput in;
        int n;
        std::uint32_t seed;
    };
    SpectrumInput longCrested = Defaults();
    longCrested.longCrested = true;
    SpectrumInput flat = Defaults();
    flat.spreadingPower = 0.0;
    SpectrumInput issc = Defaults();
    issc.Hs = 2.5;
    issc.T1 = 7.0;
    const Case cases[] = {
        {"JONSWAP defaults", 0, Defaults(), 52, 42},
        {"ISSC", 1, issc, 40, 7},
        {"long-crested", 0, longCrested, 16, 3},
        {"one component", 0, Defaults(), 1, 5},
        {"power 0", 1, flat, 12, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveSpectrumGenerator g(c.type, c.in, c.n, c.seed);
        const Replay r = ReplayRecipe(c.type, c.in, c.n, c.seed);
        // Vectors of doubles are compared exactly, with no tolerance.
        EXPECT_EQ(g.GetFrequencies(), r.f);
        EXPECT_EQ(g.GetAmplitudes(), r.a);
        EXPECT_EQ(g.GetDirections(), r.dir);
        EXPECT_EQ(g.GetPhases(), r.ph);
        EXPECT_EQ(g.GetWaveNumbers(), r.k);
    }
}

TEST(WaveSpectrum, SeedChangesTheDrawsButNeverTheOuterEdges) {
    const WaveSpectrumGenerator a(0, Defaults(), 52, 1), again(0, Defaults(), 52, 1);
    const WaveSpectrumGenerator b(0, Defaults(), 52, 2);
    EXPECT_EQ(a.GetAmplitudes(), again.GetAmplitudes());
    EXPECT_EQ(a.GetPhases(), again.GetPhases());
    EXPECT_EQ(a.GetDirections(), again.GetDirections());
    EXPECT_NE(a.GetDirections(), b.GetDirections());
    EXPECT_NE(a.GetPhases(), b.GetPhases());
    // Band edges from the centres and widths.
    auto firstEdge = [](const WaveSpectrumGenerator& g) {
        return g.GetFrequencies().front() - g.GetBandWidths().front() / 2;
    };
    auto innerEdge = [](const WaveSpectrumGenerator& g) {
        return g.GetFrequencies().front() + g.GetBandWidths().front() / 2;
    };
    auto lastEdge = [](const WaveSpectrumGenerator& g) {
        return g.GetFrequencies().back() + g.GetBandWidths().back() / 2;
    };
    // The edge is rebuilt from centre and width, so rounding calls for a tolerance here, unlike in
    // the comparisons of whole lists.
    EXPECT_NEAR(firstEdge(a), kPi / 4, 1e-12);
    EXPECT_NEAR(firstEdge(b), kPi / 4, 1e-12);
    EXPECT_NEAR(lastEdge(a), 1.5 * kPi, 1e-12);
    EXPECT_NEAR(lastEdge(b), 1.5 * kPi, 1e-12);
    EXPECT_NE(innerEdge(a), innerEdge(b));
    ASSERT_EQ(a.GetFrequencies().size(), 52u);
    for (size_t i = 1; i < 52; ++i)
        EXPECT_GT(a.GetFrequencies()[i], a.GetFrequencies()[i - 1]);
}

TEST(WaveSpectrum, UpperLimitNotAboveLowerIsRefused) {
    SpectrumInput in = Defaults();
    // Equal limits would leave a band of zero width, so the boundary case itself must be refused.
    in.upperLimit = in.lowerLimit;
    EXPECT_THROW(WaveSpectrumGenerator(0, in, 8, 1), std::invalid_argument);
}

// Midpoint rule over [lo, hi].
template <class F>
double Integrate(F f, double lo, double hi, int n = 200000) {
    // The width of one slice; f is taken at the slice centres, so the ends of the range are never
    // evaluated.
    const double h = (hi - lo) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += f(lo + (i + 0.5) * h);
    return sum * h;
}

TEST(WaveSpectrum, ComponentEnergyMatchesTheSpectrum) {
    struct Case {
        int type;
        double Hs, T1;
    };
    const Case cases[] = {{0, 4.0, 4.0}, {0, 2.0, 8.0}, {0, 7.0, 11.0}, {1, 3.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " Hs " << c.Hs << " T1 " << c.T1);
        SpectrumInput in = Defaults();
        in.Hs = c.Hs;
        in.T1 = c.T1;
        const WaveSpectrumGenerator g(c.type, in, 52, 11);
        double m0 = 0;
        for (double a : g.GetAmplitudes())
            m0 += a * a / 2;
        const double lo = in.lowerLimit * 2 * kPi / in.T1, hi = in.upperLimit * 2 * kPi / in.T1;
        const double band = Integrate([&g](double w) { return g.Density(w); }, lo, hi);
        // The amplitudes use the density at 52 band centres in place of the integral, so a
        // deviation of up to 2.5 percent is accepted.
        EXPECT_NEAR(m0, band, 0.025 * band);
        // The band holds nearly all of the sea's energy Hs^2 / 16.
        EXPECT_NEAR(m0, c.Hs * c.Hs / 16, 0.025 * c.Hs * c.Hs / 16);
    }
}

TEST(WaveSpectrum, DirectionsFollowTheSpreadingFunction) {
    for (double p : {0.0, 2.0, 8.0}) {
        SCOPED_TRACE(p);
        SpectrumInput in = Defaults();
        in.spreadingPower = p;
        // With this many directions the mean scatters by about 0.002 for power 0, well inside the
        // tolerance of 0.01.
        const int n = 20000;
        const WaveSpectrumGenerator g(0, in, n, 123);
        double mean = 0;
        for (double d : g.GetDirections()) {
            EXPECT_GE(d, in.mainDirection - kPi / 2);
            EXPECT_LT(d, in.mainDirection + kPi / 2);
            mean += std::cos(d - in.mainDirection) / n;
        }
        // The mean of cos(x) weighted with cos^p(x); dividing by the second integral normalises
        // the weight. Power 0 gives 2 / pi = 0.637 and power 2 gives 0.849.
        const double expected =
            Integrate([p](double x) { return std::pow(std::cos(x), p + 1); }, -kPi / 2, kPi / 2) /
            Integrate([p](double x) { return std::pow(std::cos(x), p); }, -kPi / 2, kPi / 2);
        EXPECT_NEAR(mean, expected, 0.01);
    }
}

} // namespace
