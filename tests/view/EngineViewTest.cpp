// The engine with its view, driven through its C interface as a host would: models build
// with a window, frames show the status text, and runs follow one another in one process.
#include "CIntegratorOptions.h"
#include "TestSupport.h"
#include "ViewScreenshot.h"
#include "ViewTestSupport.h"
#include "VisEngine.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const char* kModel = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.1:100,100"
 STEPSIZE="0.01"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Src/Sine"
 Name="S" FHz="1" PhaseDeg="0"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";

class EngineView : public ::testing::Test {
protected:
    viewtest::ModelFolder folder{"engine_view"};

    KvContext* Start() { return engine.Start(kModel); }
    void Finish(KvContext* ctx) {
        EXPECT_FALSE(engine.StopSim(ctx)) << engine.Error(ctx);
        engine.FreeContext(ctx);
    }

    viewtest::VisEngine engine;
};

TEST_F(EngineView, FramesShowTheSimulationTimeInGreen) {
    KvContext* ctx = Start();
    ASSERT_EQ(engine.Error(ctx), "");
    ASSERT_NE(engine.GetObjectPtr(ctx, "OgreRoot"), nullptr);
    ASSERT_NE(engine.GetObjectPtr(ctx, "CKvCamera"), nullptr);
    ASSERT_NE(engine.GetObjectPtr(ctx, "CTextRenderer"), nullptr);
    EXPECT_EQ(engine.SetFrameRate(ctx, 25), 40.0);
    EXPECT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 20, 0.5, 0.3));
    // A high frame rate makes every step after the first render and update the status.
    engine.SetFrameRate(ctx, 1e6);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(engine.Simulate(ctx, 0.05, 10));
    ASSERT_TRUE(engine.Render2(ctx, false));

    Ogre::RenderWindow* window = engine.Window(ctx);
    ASSERT_NE(window, nullptr);
    const viewtest::Screenshot shot(window);
    const unsigned w = shot.Width(), h = shot.Height();
    EXPECT_TRUE(viewtest::IsBackground(shot.At(w - 2, h - 2)));
    auto green = [](const viewtest::Rgb& c) { return c.g > 150 && c.r < 100 && c.b < 100; };
    EXPECT_GT(shot.CountIn(0, 0, std::min(w, 400u), 30, green), 100) << "no status text";
    Finish(ctx);
}

// Each run builds and tears down its own window and scene in the same process.
TEST_F(EngineView, ModelsRunOneAfterAnother) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        KvContext* ctx = Start();
        ASSERT_EQ(engine.Error(ctx), "");
        engine.SetFrameRate(ctx, 1e6);
        EXPECT_TRUE(engine.Simulate(ctx, 0.2, 10));
        Finish(ctx);
    }
    const std::string log = testsupport::ReadFile("ogre.log");
    EXPECT_EQ(log.find("already exists"), std::string::npos);
    EXPECT_EQ(log.find("OGRE EXCEPTION"), std::string::npos);
}

// Host mistakes that crashed the view: a null state array and non-finite camera requests
// are refused (one warning for the camera), and the run goes on.
TEST_F(EngineView, HostMistakesAreRefusedNotFatal) {
    KvContext* ctx = Start();
    ASSERT_EQ(engine.Error(ctx), "");
    EXPECT_FALSE(engine.Render1(ctx, 0.0, nullptr, true));
    const double nan = std::nan("");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(engine.SetCamDistAndBear(ctx, 0, 0, 0, nan, 0, 0));
    EXPECT_FALSE(engine.SetCamDistAndBear(ctx, nan, 0, 0, 20, 0, 0));
    EXPECT_TRUE(engine.SetCamDistAndBear(ctx, 0, 0, 0, 20, 0.5, 0.3));
    EXPECT_TRUE(engine.Render2(ctx, true));
    EXPECT_TRUE(engine.Simulate(ctx, 0.1, 10));
    Finish(ctx);
    const std::string log = testsupport::ReadFile("run.log");
    const std::string warning = "SetCamDistAndBear was given a number that is not finite";
    const size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
}

// The window manager's close button ends the run as ESC does: the step that renders next
// ends early, and the host sees the early end, not an error.
TEST_F(EngineView, ClosingTheWindowEndsTheRun) {
    KvContext* ctx = Start();
    ASSERT_EQ(engine.Error(ctx), "");
    engine.SetFrameRate(ctx, 1e6);
    ASSERT_TRUE(engine.Simulate(ctx, 0.05, 10));
    unsigned long xid = 0;
    engine.Window(ctx)->getCustomAttribute("WINDOW", &xid);
    ASSERT_NE(xid, 0u);
    viewtest::RequestWindowClose(xid);
    bool running = true;
    for (int i = 0; i < 200 && running; ++i) {
        // Frames are due by processor time, which these small steps hardly use.
        const std::clock_t start = std::clock();
        while (std::clock() - start < 2 * CLOCKS_PER_SEC / 1000) {
        }
        running = engine.Simulate(ctx, 0.05, 10);
    }
    EXPECT_FALSE(running) << "the close request never ended the run";
    EXPECT_EQ(engine.Error(ctx), "");
    Finish(ctx);
    EXPECT_NE(testsupport::ReadFile("run.log").find("because its window was closed."),
              std::string::npos);
}

// A paced step that waits for the clock keeps the view drawing meanwhile, so its window
// answers (ESC, the close button, the camera keys): one step of 1 s at real time takes a
// second of frames.
TEST_F(EngineView, APacedRunDrawsWhileItWaits) {
    KvContext* ctx = engine.Start(R"(<Contents><INTEGRATION><Engine TOUTPUT="0,10" STEPSIZE="1"/>
 </INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Src/Sine" Name="S" FHz="0.1"
 PhaseDeg="0"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)");
    ASSERT_EQ(engine.Error(ctx), "");
    static_cast<CIntegratorOptionsBase*>(engine.GetObjectPtr(ctx, "CIntegratorOptions"))
        ->realTimeFactor = 1.0;
    Ogre::Root* root = engine.Root(ctx);
    const unsigned long before = root->getNextFrameNumber();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.Simulate(ctx, 1.0, 10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_GT(root->getNextFrameNumber() - before, 10u);
    Finish(ctx);
}

TEST_F(EngineView, StartupFailuresReachTheHostAsText) {
    // A resource folder without plug-in configuration.
    fs::create_directory("empty_resources");
    KvContext* ctx =
        engine.InitFromStringVis(kModel, "results.txt", "run.log", 0, -1, "empty_resources", 0, 1);
    EXPECT_NE(engine.Error(ctx), "");
    EXPECT_FALSE(engine.Simulate(ctx, 0.1, 1));
    EXPECT_TRUE(engine.StopSim(ctx));
    engine.FreeContext(ctx);

    // No display at all.
    const std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    ctx = Start();
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(engine.Error(ctx).find("display"), std::string::npos) << engine.Error(ctx);
    EXPECT_TRUE(engine.StopSim(ctx));
    engine.FreeContext(ctx);

    // The engine still works afterwards.
    ctx = Start();
    EXPECT_EQ(engine.Error(ctx), "");
    Finish(ctx);
}

} // namespace
