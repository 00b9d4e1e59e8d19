// korvo-run with its 3-D view, as a user runs it from a terminal, its window ended by the
// user or from outside: ESC in the window, the close button of a window manager, or another
// client destroying the window (the X server then answers the view's every use of it with
// BadWindow). Each ends the run early with exit status 2 and says why in the log, beside
// which Ogre writes its own; the progress line ends, showing the time the run reached,
// before the engine's end box.
#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// ESC typed into the window, once it has the keyboard focus.
void PressEscape(unsigned long window) {
    const std::string focus = "xdotool windowfocus " + std::to_string(window);
    ASSERT_EQ(std::system(focus.c_str()), 0) << focus;
    for (int i = 0; i < 100 && viewtest::FocusWindow() != window; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
}

const char* kTitle = "Korvo - Veltromar's simulation and visualization";

TEST(HostWindow, EscOrAWindowClosedOrDestroyedEndsTheRunEarlyAfterTheProgressLine) {
    struct Case {
        const char* name;
        void (*end)(unsigned long window);
        const char* logged;
    };
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
    const Case cases[] = {
        {"escape", PressEscape,
         "Simulation is ended in CKvCameraController because of user input <ESC>."},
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
        // The run's log, and Ogre's beside it, in a folder of their own.
        fs::remove_all(dir.File("logs"));
        fs::create_directory(dir.File("logs"));
        const std::string log = "logs/" + std::string(c.name) + ".log";
        testsupport::ChildProcess run(testsupport::BinDir() +
                                          "/korvo-run --view --real-time 1 sine.xml -o " + c.name +
                                          ".txt -l " + log,
                                      dir.File(std::string(c.name) + ".out"), dir.Path(),
                                      testsupport::ChildProcess::Console::kTerminal);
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
        const std::string output = run.Output();
        const std::string early = "the run ended early at t = ";
        const size_t at = output.find(early);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string reached = output.substr(
            at + early.size(), output.find(' ', at + early.size()) - at - early.size());
        const std::string box =
            " x real time   \n             *------------------------------------------*";
        const size_t end = output.find(box);
        ASSERT_NE(end, std::string::npos) << output;
        const size_t update = output.rfind('\r', end);
        ASSERT_NE(update, std::string::npos) << output;
        EXPECT_EQ(output.substr(update, 5 + reached.size() + 3), "\rt = " + reached + " s,")
            << output;
        const std::string text = testsupport::ReadFile(dir.File(log));
        EXPECT_NE(testsupport::ReadFile(dir.File("logs/ogre.log")).find("OGRE"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.File("ogre.log")));
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Korvo ended successfully"), std::string::npos) << text;
        EXPECT_EQ(viewtest::FindTopWindow(kTitle), 0u);
    }
}

} // namespace
