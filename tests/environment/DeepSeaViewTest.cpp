// The deep-sea wave environment drawn by the engine's view: the wave surface under the camera,
// the sky box, the sea bed, the light, and the components handed to the surface programs.
#include "NcFixtures.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using viewtest::Rgb;
using viewtest::Screenshot;

const std::string kComponents = "Spectrum=\"Component\" NumberOfWaves=\"3\" "
                                "WaveFrequency=\"0.9,1.1,0.7\" WaveAmplitude=\"0.6,0.3,0.8\" "
                                "WaveDirection=\"0,0.5,-0.4\" PhaseAngle=\"0,1,2\" ";
const std::string kSpectrum = "Spectrum=\"Spectrum\" RandomNumberSeed=\"4\" "
                              "SignificantWaveHeight=\"2\" MeanWavePeriod=\"6\" ";

std::string Model(const std::string& seaParameters, const std::string& objects = "") {
    return R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100" STEPSIZE="0.05"/>
 </INTEGRATION><OBJECTS><Lib LibName="environment" SimObject="DeepSeaGravityWaves" Name="Sea" )" +
           seaParameters + "/>" + objects +
           R"(</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sky box's pale blue.
bool Sky(const Rgb& c) {
    return c.b >= 190 && c.b > c.r + 15 && c.g > c.r;
}

// Sea water as the surface programs colour it: blue-green, darker than the sky.
bool Water(const Rgb& c) {
    return c.b > c.r + 20 && c.g > c.r && c.b < 235;
}

// The share of the rows [y0, y1) (fractions of the height) whose pixels pass pred.
template <class Pred>
double Share(const Screenshot& shot, double y0, double y1, Pred pred) {
    const unsigned w = shot.Width(), h = shot.Height();
    const unsigned top = unsigned(y0 * h), bottom = unsigned(y1 * h);
    return double(shot.CountIn(0, top, w, bottom, pred)) / (double(w) * (bottom - top));
}

class SeaView : public ::testing::Test {
protected:
    void Start(const std::string& xml) {
        ctx = engine.Start(xml);
        ASSERT_EQ(engine.Error(ctx), "");
        // Frames only when a test asks: a surface of 52 components is slow in software.
        engine.SetFrameRate(ctx, 1e-3);
        ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
        window = engine.Window(ctx);
        ASSERT_NE(window, nullptr);
        scene = engine.Root(ctx)->getSceneManager("main");
    }
    void Stop() {
        if (ctx == nullptr)
            return;
        if (HasFailure() && window != nullptr)
            window->writeContentsToFile(
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                ".png");
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
        ctx = nullptr;
        window = nullptr;
    }
    void TearDown() override { Stop(); }
    // A frame with the camera at distance d from the target, looking at it.
    Screenshot Frame(double x, double y, double z, double distance, double bearing,
                     double elevation) {
        EXPECT_TRUE(engine.SetCamDistAndBear(ctx, x, y, z, distance, bearing, elevation));
        EXPECT_TRUE(engine.Render2(ctx, true));
        return Screenshot(window);
    }
    // The vertex-program floats of the named constant of the material.
    std::vector<float> Uploaded(const std::string& material, const std::string& constant) {
        const Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material);
        EXPECT_TRUE(m);
        if (!m)
            return {};
        const Ogre::GpuProgramParametersSharedPtr params =
            m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(constant);
        const float* first = params->getFloatPointer(def.physicalIndex);
        return std::vector<float>(first, first + def.elementSize * def.arraySize);
    }

    viewtest::ModelFolder folder{"deep_sea_view"};
    viewtest::VisEngine engine;
    KvContext* ctx = nullptr;
    Ogre::RenderWindow* window = nullptr;
    Ogre::SceneManager* scene = nullptr;
};

// The sky over the horizon, the animated surface below it: two frames 2 s apart differ in
// the water, not in the sky.
TEST_F(SeaView, SkyAndAnimatedSurface) {
    ASSERT_NO_FATAL_FAILURE(Start(Model(kSpectrum + "DepthLayerThickness=\"50\"")));
    const Screenshot first = Frame(0, 0, 0, 30, 0, -0.2);
    EXPECT_GT(Share(first, 0.05, 0.2, Sky), 0.95);
    EXPECT_GT(Share(first, 0.4, 1.0, Water), 0.95);
    ASSERT_TRUE(engine.Simulate(ctx, 2.0, 10));
    const Screenshot later = Frame(0, 0, 0, 30, 0, -0.2);
    const unsigned w = first.Width(), h = first.Height();
    auto differing = [&](unsigned y0, unsigned y1) {
        int n = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const Rgb a = first.At(x, y), b = later.At(x, y);
                n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6;
            }
        return double(n) / (double(w) * (y1 - y0));
    };
    EXPECT_GT(differing(h / 2, h), 0.2);
    EXPECT_EQ(differing(h / 20, h / 5), 0.0);
}

// The camera 1 km away and 20 m up: the surface came along and still fills the lower half.
TEST_F(SeaView, SurfaceFollowsTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Start(Model(kComponents + "DepthLayerThickness=\"50\"")));
    for (double x : {0.0, 1000.0}) {
        SCOPED_TRACE(x);
        const Screenshot shot = Frame(x, 400, 0, 60, 0.7, -0.35);
        EXPECT_GT(Share(shot, 0.5, 1.0, Water), 0.95);
    }
}

// The surface mesh of the camera's view: rows nearer than "BlindRadius" are left out, and its
// node sits under the camera, widened by its height and turned to its bearing.
TEST_F(SeaView, SurfaceRowsAndNode) {
    ASSERT_NO_FATAL_FAILURE(
        Start(Model(kComponents + "DepthLayerThickness=\"50\" BlindRadius=\"10\"")));
    Frame(300, -200, 0, 50, 0.6, -0.6435011087932844); // 30 m up, 40 m back
    Ogre::ManualObject* surface = nullptr;
    for (const auto& entry : scene->getMovableObjects("ManualObject")) {
        auto* object = static_cast<Ogre::ManualObject*>(entry.second);
        if (!object->getSections().empty() &&
            object->getSections()[0]->getMaterialName() == "ComponentAiry")
            surface = object;
    }
    ASSERT_NE(surface, nullptr);
    // Rows n from 499 down to -30 between 50 tan(n a) and 50 tan((n + 1) a).
    size_t rows = 0;
    const double a = 1.5079644737231006 / 500;
    for (int n = -30; n < 500; ++n)
        rows += std::abs(50 * std::tan(n * a)) > 10 && std::abs(50 * std::tan((n + 1) * a)) > 10;
    EXPECT_EQ(surface->getSections().size(), rows);
    EXPECT_LT(rows, 530u);
    const Ogre::SceneNode* node = surface->getParentSceneNode();
    const Ogre::Vector3 camera =
        engine.Root(ctx)->getSceneManager("main")->getCamera("mainCamera")->getDerivedPosition();
    EXPECT_NEAR(node->getPosition().x, camera.x, 1e-3);
    EXPECT_NEAR(node->getPosition().y, camera.y, 1e-3);
    EXPECT_EQ(node->getPosition().z, 0.0f);
    EXPECT_NEAR(node->getScale().x, std::sqrt(camera.z * camera.z / 100 + 1), 1e-4);
    EXPECT_EQ(node->getScale().z, 1.0f);
    EXPECT_NEAR(node->getOrientation().getYaw().valueRadians(), 0.0, 1e-6);
    EXPECT_NEAR(node->getOrientation().getRoll().valueRadians(), 0.6, 1e-5);
}

// Under water, looking down on the sea bed of a NetCDF grid: its underwater browns, lit by
// the environment's light.
TEST_F(SeaView, NetCDFSeaBedShowsItsUnderwaterColours) {
    nctest::GridFile grid;
    grid.nx = 6;
    grid.ny = 6;
    grid.nz = 3;
    grid.resolutionCount = 1;
    grid.resolution = 40;
    nctest::Write("site.nc", grid);
    ASSERT_NO_FATAL_FAILURE(Start(Model(kComponents + "NetcdfFile=\"site.nc\"")));
    const Screenshot shot = Frame(0, 0, 12, 1, 0, -1.5);
    EXPECT_GT(Share(shot, 0.3, 0.7,
                    [](const Rgb& c) { return c.r > c.g + 20 && c.g > c.b + 10 && c.r > 60; }),
              0.95);
    EXPECT_TRUE(scene->hasLight("mainLight"));
    EXPECT_FALSE(scene->hasLight("pointlight"));
}

// "Visualize" false: no node, no surface, no light of its own, the engine's light kept.
TEST_F(SeaView, InvisibleSeaDrawsNothing) {
    ASSERT_NO_FATAL_FAILURE(
        Start(Model(kComponents + "DepthLayerThickness=\"50\" Visualize=\"false\"")));
    const Screenshot shot = Frame(0, 0, 0, 30, 0, -0.2);
    EXPECT_EQ(Share(shot, 0.1, 1.0, viewtest::IsBackground), 1.0);
    EXPECT_FALSE(scene->hasSceneNode("WorldNode_new"));
    EXPECT_FALSE(scene->hasLight("mainLight"));
    EXPECT_TRUE(scene->hasLight("pointlight"));
    EXPECT_FALSE(scene->isSkyBoxEnabled());
}

// What the surface programs receive: 8 spectrum components padded to 52 with (1, 0, 0, 0),
// each with its own wave number; the steepness a k per component, or their mean for the
// Gerstner surface; the amplitudes in component mode.
TEST_F(SeaView, UploadedComponents) {
    const std::string eight = "Spectrum=\"Spectrum\" RandomNumberSeed=\"4\" "
                              "NumberOfWaves4Multiplier=\"2\" DepthLayerThickness=\"50\" ";
    ASSERT_NO_FATAL_FAILURE(Start(Model(eight)));
    const std::vector<float> data = Uploaded("SpectrumAiry", "waveData");
    const std::vector<float> steepness = Uploaded("SpectrumAiry", "waveSteepness");
    Stop();
    ASSERT_EQ(data.size(), 4u * 52);
    ASSERT_EQ(steepness.size(), 52u);
    double mean = 0.0;
    for (size_t j = 0; j < 8; ++j) {
        SCOPED_TRACE(j);
        const double w = data[4 * j], k = w * w / 9.81;
        EXPECT_NEAR(std::hypot(data[4 * j + 1], data[4 * j + 2]), k, 1e-6);
        EXPECT_GT(steepness[j], 0.0f);
        mean += steepness[j] / 8.0;
    }
    for (size_t j = 8; j < 52; ++j) {
        EXPECT_EQ(data[4 * j], 1.0f);
        EXPECT_EQ(data[4 * j + 1] + data[4 * j + 2] + data[4 * j + 3], 0.0f);
        EXPECT_EQ(steepness[j], 0.0f);
    }
    ASSERT_NO_FATAL_FAILURE(Start(Model(eight + "WaveTheory=\"Gerstner\"")));
    const std::vector<float> scalar = Uploaded("SpectrumGerstner", "waveSteepness");
    ASSERT_EQ(scalar.size(), 1u);
    EXPECT_NEAR(scalar[0], mean, 1e-6);
    Stop();

    ASSERT_NO_FATAL_FAILURE(Start(Model(kComponents + "DepthLayerThickness=\"50\"")));
    const std::vector<float> amplitudes = Uploaded("ComponentAiry", "waveAmp");
    const std::vector<float> components = Uploaded("ComponentAiry", "waveData");
    ASSERT_GE(amplitudes.size(), 32u);
    const float expected[] = {0.6f, 0.3f, 0.8f, 0.0f};
    for (size_t j = 0; j < 4; ++j)
        EXPECT_EQ(amplitudes[j], expected[j]) << j;
    // Component 2: w 0.7, direction -0.4, phase 2.
    const double k = 0.49 / 9.81;
    EXPECT_FLOAT_EQ(components[8], 0.7f);
    EXPECT_FLOAT_EQ(components[9], float(k * std::cos(-0.4)));
    EXPECT_FLOAT_EQ(components[10], float(k * std::sin(-0.4)));
    EXPECT_FLOAT_EQ(components[11], 2.0f);
}

// The dynamic sea hands rebuilt components to its surface at every frame.
TEST_F(SeaView, DynamicSeaUploadsRebuiltComponents) {
    ASSERT_NO_FATAL_FAILURE(Start(
        R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100" STEPSIZE="0.05"/>
 </INTEGRATION><OBJECTS><Lib LibName="environment" SimObject="DynamicDeepSeaGravityWaves"
 Name="Sea" )" +
        kComponents + R"(DepthLayerThickness="50"/><Lib LibName="base" SimObject="Src/Step"
 Name="A" PortWidth="3" StartValue="0.6,0.3,0.8" StopValue="1,0.3,0.8" StartTime="0.5"
 StopTime="0"/></OBJECTS><INTERCONNECTIONS><Connection Sea.CurrentVelocity="0,0"
 Sea.CurrentDirectionRads="0,0" Sea.WaveFrequencies="0.9,1.1,0.7" Sea.WaveAmplitudes="A.Out"
 Sea.WaveDirections="0,0.5,-0.4" Sea.PhaseAngles="0,1,2"/></INTERCONNECTIONS>
 <INITIALIZATION/></Contents>)"));
    EXPECT_EQ(Uploaded("ComponentAiry", "waveAmp")[0], 0.6f);
    ASSERT_TRUE(engine.Simulate(ctx, 1.0, 10));
    Frame(0, 0, 0, 30, 0, -0.2);
    EXPECT_EQ(Uploaded("ComponentAiry", "waveAmp")[0], 1.0f);
}

// Every surface material and its programs load: Ogre's log has no error, and a second model
// in the same process builds and draws again.
TEST_F(SeaView, EveryModeLoadsAndDrawsAgain) {
    const std::string modes[] = {kSpectrum, kSpectrum + "WaveTheory=\"Gerstner\" ", kComponents,
                                 kComponents + "WaveTheory=\"Gerstner\" ", kComponents};
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(Start(Model(mode + "DepthLayerThickness=\"50\"")));
        const Screenshot shot = Frame(0, 0, 0, 30, 0, -0.2);
        EXPECT_GT(Share(shot, 0.4, 1.0, Water), 0.95);
        Stop();
        const std::string log = ReadText("ogre.log");
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
        EXPECT_EQ(log.find("does not exist"), std::string::npos);
        EXPECT_EQ(log.find("failed"), std::string::npos);
        EXPECT_EQ(log.find("compile log"), std::string::npos);
    }
}

} // namespace
