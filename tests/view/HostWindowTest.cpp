// korvo-run with its 3-D view, as a user runs it, its window ended from outside: the close
// button of a window manager, or another client destroying the window (the X server then
// answers the view's every use of it with BadWindow). Both end the run early with exit
// status 2 and say why in the log.
#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const char* kTitle = "Korvo - Veltromar's simulation and visualization";

TEST(HostWindow, AWindowClosedOrDestroyedFromOutsideEndsTheRunEarly) {
    struct Case {
        const char* name;
        void (*end)(unsigned long window);
        const char* logged;
    };
    const Case cases[] = {
        {"closed", viewtest::RequestWindowClose,
         "Simulation is ended in CKvVisualization because its window was closed."},
        {"destroyed", viewtest::DestroyHostWindow,
         "Simulation is ended in CKvVisualization because its window was destroyed."},
    };
    testsupport::ScratchDir dir("host_window");
    fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                 dir.File("SimObjectLibraries"));
    testsupport::WriteFile(dir.File("sine.xml"),
                           R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:1:600,600"
 STEPSIZE="0.01"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Src/Sine"
 Name="S" FHz="1" PhaseDeg="0"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir.File(std::string(c.name) + ".log");
        testsupport::ChildProcess run(testsupport::BinDir() +
                                          "/korvo-run --view --real-time 1 sine.xml -o " + c.name +
                                          ".txt -l " + log,
                                      dir.File(std::string(c.name) + ".out"), dir.Path());
        unsigned long window = 0;
        for (int i = 0; i < 600 && window == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window = viewtest::FindTopWindow(kTitle);
        }
        ASSERT_NE(window, 0u) << run.Output();
        // Some frames first, so the view is running when its window goes.
        ASSERT_TRUE(run.WaitForOutput("x real time", 30)) << run.Output();
        c.end(window);
        EXPECT_EQ(run.Wait(30), 2) << run.Output();
        EXPECT_NE(run.Output().find("the run ended early"), std::string::npos) << run.Output();
        const std::string text = testsupport::ReadFile(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Korvo ended successfully"), std::string::npos) << text;
        EXPECT_EQ(viewtest::FindTopWindow(kTitle), 0u);
    }
}

} // namespace
