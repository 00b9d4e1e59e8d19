// The NetCDF velocity field's arrow grid drawn by the engine's view.
#include "NcFixtures.h"
#include "ViewScreenshot.h"
#include "VisEngine.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string Model(const std::string& visual) {
    return R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100" STEPSIZE="0.05"/>
 </INTEGRATION><OBJECTS><Lib LibName="environment" SimObject="NetCDFField" Name="Tank"
 NetCDFFileName="tank.nc" )" +
           visual + R"(/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";
}

struct Frame {
    int redPixels = -1;   // red pixels of a frame looking at the grid from beside it
    size_t manualObjects; // hand-built meshes in the main scene, one per arrow
};

Frame Draw(const std::string& visual) {
    nctest::WriteTankGrid("tank.nc", {0, 5, 10}, {-6, 0, 6}, {-6, 0, 6});
    viewtest::VisEngine engine;
    KvContext* ctx = engine.Start(Model(visual));
    EXPECT_EQ(engine.Error(ctx), "");
    EXPECT_TRUE(engine.Simulate(ctx, 0.1, 10));
    EXPECT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 4, 40, 0, 0.3));
    EXPECT_TRUE(engine.Render2(ctx, true));
    Frame frame;
    frame.manualObjects =
        engine.Root(ctx)->getSceneManager("main")->getMovableObjects("ManualObject").size();
    Ogre::RenderWindow* window = engine.Window(ctx);
    if (window != nullptr) {
        const viewtest::Screenshot shot(window);
        frame.redPixels =
            shot.CountIn(0, 0, shot.Width(), shot.Height(),
                         [](const viewtest::Rgb& c) { return c.r > 120 && c.g < 70 && c.b < 70; });
        if (::testing::Test::HasFailure())
            window->writeContentsToFile("arrows.png");
    }
    EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
    engine.FreeContext(ctx);
    return frame;
}

TEST(ArrowGridView, ArrowsShowOnlyWhenAsked) {
    viewtest::ModelFolder folder("arrow_grid");
    const Frame without = Draw("");
    // Spacing (4, 4, 2) over (10, 10, 5): 5 by 5 arrows around the origin on 4 levels.
    const Frame with = Draw("VisGridSize=\"4,4,2\" VisGridOrigin=\"0,0,0\" "
                            "VisGridDimensions=\"10,10,5\" VisArrowColor=\"1,0,0\"");
    EXPECT_EQ(without.redPixels, 0);
    EXPECT_GT(with.redPixels, 200);
    EXPECT_EQ(with.manualObjects - without.manualObjects, 100u);
}

} // namespace
