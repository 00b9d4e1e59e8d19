// The sea-environment library's factory and the deep-sea environment's set-up, on a test
// creator.
#include "DeepSeaGravityWaves.h"
#include "DynamicDeepSeaGravityWaves.h"
#include "FactoryKeys.h"
#include "TestCreator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>

extern "C" SimObject* getSimObject(std::string classKey, std::string objectName,
                                   ISimObjectCreator* creator);

using basetest::TestCreator;

namespace {

const std::map<std::string, std::string> kSpectrumSea = {
    {"Spectrum", "Spectrum"}, {"RandomNumberSeed", "3"}, {"DepthLayerThickness", "50"}};

TEST(SeaEnvironmentFactory, KeysMakeTheirClassAndMatchExactly) {
    const std::vector<basetest::FactoryKey> keys = {
        {"DeepSeaGravityWaves", &typeid(DeepSeaGravityWaves), kSpectrumSea},
        {"DynamicDeepSeaGravityWaves", &typeid(DynamicDeepSeaGravityWaves), kSpectrumSea},
        {"deepseagravitywaves", nullptr, kSpectrumSea},
        {"DeepSeaGravityWaves ", nullptr, kSpectrumSea},
        {"DeepSeaGravityWave", nullptr, kSpectrumSea},
        {"dynamicDeepSeaGravityWaves", nullptr, kSpectrumSea},
        {"", nullptr, kSpectrumSea},
    };
    basetest::ExpectFactoryKeys(getSimObject, keys);
}

// The surface display takes at most 52 components of a spectrum and 32 given ones; the
// count is a multiple of four in both modes.
TEST(DeepSeaGravityWaves, DisplayLimitAndComponentCountOfEachMode) {
    struct Case {
        const char* mode;
        std::map<std::string, std::string> params;
        int limit, count;
    };
    const Case cases[] = {
        {"spectrum", kSpectrumSea, 52, 52},
        {"spectrum x 3",
         {{"Spectrum", "Spectrum"},
          {"RandomNumberSeed", "3"},
          {"DepthLayerThickness", "50"},
          {"NumberOfWaves4Multiplier", "3"}},
         52,
         12},
        {"components",
         {{"Spectrum", "Component"},
          {"DepthLayerThickness", "50"},
          {"NumberOfWaves", "5"},
          {"WaveFrequency", "0.5,0.6,0.7,0.8,0.9"},
          {"WaveAmplitude", "1,1,1,1,1"},
          {"WaveDirection", "0,0,0,0,0"},
          {"PhaseAngle", "0,0,0,0,0"}},
         32,
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestCreator creator("Sea", c.params);
        DeepSeaGravityWaves sea("Sea", &creator);
        EXPECT_EQ(sea.GetDisplayComponentLimit(), c.limit);
        EXPECT_EQ(sea.GetComponentCount(), c.count);
        std::vector<double> frequencies;
        sea.GetWaveFrequencies(frequencies);
        EXPECT_EQ(frequencies.size(), static_cast<size_t>(c.count));
    }
}

// A point whose position has turned NaN (a diverging body) gets NaN velocities, near the
// surface and below it, so that its own state check reports it: never a still sea.
TEST(DeepSeaGravityWaves, NaNPositionsGiveNaNVelocitiesNotZero) {
    TestCreator creator("Sea", kSpectrumSea);
    DeepSeaGravityWaves sea("Sea", &creator);
    const double nan = std::nan("");
    const Vec3 positions[] = {{nan, 0, 1}, {0, nan, 1}, {0, 0, nan}, {nan, nan, 30}};
    for (const Vec3& p : positions) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z));
        Vec3 fluid{0, 0, 0}, current{0, 0, 0};
        sea.GetFluidVelocity(1.0, nullptr, p, fluid);
        sea.GetCurrentVelocity(1.0, nullptr, p, current);
        EXPECT_TRUE(std::isnan(fluid.x) || std::isnan(fluid.y) || std::isnan(fluid.z));
        EXPECT_TRUE(std::isnan(current.x) && std::isnan(current.y) && std::isnan(current.z));
    }
    // A finite point still gets a finite velocity.
    Vec3 fluid{0, 0, 0};
    sea.GetFluidVelocity(1.0, nullptr, {0, 0, 5}, fluid);
    EXPECT_TRUE(std::isfinite(fluid.x) && std::isfinite(fluid.y) && std::isfinite(fluid.z));
}

} // namespace
