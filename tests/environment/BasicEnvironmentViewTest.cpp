// The basic environment drawn by the engine's view: sky, ocean disc, side walls and sea bed,
// each recognised by its colour in frames taken above and under the water.
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using viewtest::Rgb;
using viewtest::Screenshot;

const char* kBasicModel = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100"
 STEPSIZE="0.05"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Environment/Basic"
 Name="Basic"/></OBJECTS><INTERCONNECTIONS><Connection Basic.CurrentVel="0,0,0"/>
 </INTERCONNECTIONS><INITIALIZATION/></Contents>)";

const char* kDefaultModel = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100"
 STEPSIZE="0.05"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="DefaultEnvironment"
 Name="Sea" Seadepth="30"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";

// The colours of the environment's materials: a pale blue sky, dark blue-green water,
// the wall's blue-grey gradient and sand.
bool Sky(const Rgb& c) {
    return c.b >= 190 && c.b > c.r + 15 && c.g > c.r;
}
bool Water(const Rgb& c) {
    return c.r < 40 && c.g >= 35 && c.g < 110 && c.b >= 70 && c.b < 150 && c.b > c.g;
}
bool Wall(const Rgb& c) {
    return c.r >= 30 && c.b > c.r + 10 && c.b >= c.g;
}
bool Sand(const Rgb& c) {
    return c.r > c.b + 30 && c.g > c.b && c.r >= 90;
}

// The share of the rows [y0, y1) (fractions of the height) whose pixels pass pred.
template <class Pred>
double Share(const Screenshot& shot, double y0, double y1, Pred pred) {
    const unsigned w = shot.Width(), h = shot.Height();
    const unsigned top = unsigned(y0 * h), bottom = unsigned(y1 * h);
    return double(shot.CountIn(0, top, w, bottom, pred)) / (double(w) * (bottom - top));
}

class EnvironmentView : public ::testing::Test {
protected:
    void Start(const char* model) {
        ctx = engine.Start(model);
        ASSERT_EQ(engine.Error(ctx), "");
        ASSERT_TRUE(engine.Simulate(ctx, 0.1, 10));
        window = engine.Window(ctx);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The frame goes beside the test's files for a look at what was wrong.
        if (HasFailure() && window != nullptr)
            window->writeContentsToFile(
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                ".png");
        if (ctx == nullptr)
            return;
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
    }
    // A frame with the camera at distance d from the target, looking at it.
    Screenshot Frame(double targetZ, double distance, double elevation) {
        EXPECT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, targetZ, distance, 0, elevation));
        EXPECT_TRUE(engine.Render2(ctx, true));
        return Screenshot(window);
    }

    viewtest::ModelFolder folder{"basic_view"};
    viewtest::VisEngine engine;
    KvContext* ctx = nullptr;
    Ogre::RenderWindow* window = nullptr;
};

TEST_F(EnvironmentView, SkyOverTheOceanDisc) {
    ASSERT_NO_FATAL_FAILURE(Start(kBasicModel));
    // 9 m above the still water, looking slightly down towards the horizon: the sky box
    // covers all the view's background.
    const Screenshot shot = Frame(0, 60, -0.15);
    EXPECT_EQ(shot.CountIn(0, 0, shot.Width(), shot.Height(), viewtest::IsBackground), 0);
    EXPECT_GT(Share(shot, 0.08, 0.25, Sky), 0.95);
    EXPECT_GT(Share(shot, 0.55, 1.0, Water), 0.95);
    EXPECT_LT(Share(shot, 0.55, 1.0, Sky), 0.01);
}

TEST_F(EnvironmentView, UnderwaterSurfaceSideWallsAndSeaBed) {
    ASSERT_NO_FATAL_FAILURE(Start(kBasicModel));
    // 100 m down at the centre, looking out at the wall: the surface above, the bed below.
    const Screenshot shot = Frame(100, 1, 0);
    EXPECT_GT(Share(shot, 0.06, 0.18, Water), 0.95);
    EXPECT_GT(Share(shot, 0.35, 0.65, Wall), 0.95);
    // Bright under the surface, dark blue at its foot: the wall, not the sky behind it.
    EXPECT_GT(Share(shot, 0.27, 0.33, [](const Rgb& c) { return Wall(c) && c.b >= 200; }), 0.95);
    EXPECT_GT(Share(shot, 0.66, 0.73, [](const Rgb& c) { return Wall(c) && c.b < 125; }), 0.95);
    EXPECT_GT(Share(shot, 0.85, 1.0, Sand), 0.95);
}

// The default environment draws line grids of the bed and of the still-water surface.
TEST_F(EnvironmentView, DefaultEnvironmentDrawsItsGrids) {
    ASSERT_NO_FATAL_FAILURE(Start(kDefaultModel));
    const Screenshot shot = Frame(0, 600, -0.5);
    const unsigned w = shot.Width(), h = shot.Height();
    auto line = [](const Rgb& c) { return !viewtest::IsBackground(c); };
    EXPECT_GT(shot.CountIn(0, h / 10, w, h, line), int(w * h / 100));
}

} // namespace
