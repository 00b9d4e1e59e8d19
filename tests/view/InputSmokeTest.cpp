#include "CExceptions.h"
#include "CKvCamera.h"
#include "CKvVisualization.h"
#include "CPrintDuringExec.h"
#include "ViewTestSupport.h"

#include <Ogre.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>

namespace {

// Sends X input events through the X server as a user's keyboard would.
void XdoTool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Pumps and renders until the condition holds, for a bounded number of frames.
bool PumpUntil(CKvVisualization& view, const std::function<bool()>& condition) {
    for (int frame = 0; frame < 500; ++frame) {
        view.PumpEvents();
        view.RenderOneFrame(0.01 * frame);
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(InputSmoke, RealKeyEventsReachTheCameraController) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
    CPrintDuringExec logger(0, 0, "", nullptr);
    CKvVisualization view(&logger, 0, viewtest::ResourceDir());
    view.CreateScene("DefaultSceneManager");
    view.RenderOneFrame(0.0);
    unsigned long xid = 0;
    view.GetRenderWindow()->getCustomAttribute("WINDOW", &xid);
    ASSERT_NE(xid, 0u);
    const std::string window = std::to_string(xid);
    XdoTool("windowfocus " + window);
    ASSERT_TRUE(PumpUntil(view, [&] { return viewtest::FocusWindow() == xid; }))
        << "the window did not get the keyboard focus";

    // A key press: C shows the axes.
    Ogre::Entity* axes = view.GetSceneManager()->getEntity("Axes");
    ASSERT_FALSE(axes->isVisible());
    XdoTool("key c");
    EXPECT_TRUE(PumpUntil(view, [&] { return axes->isVisible(); }));

    // A held key: W moves the camera forward (north) every frame while it is down.
    double start[3];
    view.GetCamera()->GetPosition(start);
    XdoTool("keydown w");
    EXPECT_TRUE(PumpUntil(view, [&] {
        double p[3];
        view.GetCamera()->GetPosition(p);
        return p[0] > start[0] + 15.0;
    }));
    XdoTool("keyup w");

    // The mouse wheel: turned away from the user (X button 4) it moves the camera backward,
    // towards the user (button 5) forward.
    XdoTool("mousemove --window " + window + " 200 200");
    for (const auto& [button, sign] : {std::pair{"4", -1.0}, std::pair{"5", 1.0}}) {
        SCOPED_TRACE(button);
        double before[3];
        view.GetCamera()->GetPosition(before);
        XdoTool(std::string("click ") + button);
        EXPECT_TRUE(PumpUntil(view, [&] {
            double p[3];
            view.GetCamera()->GetPosition(p);
            return sign * (p[0] - before[0]) > 5.0;
        }));
    }

    // ESC ends the run through the render call.
    XdoTool("key Escape");
    std::string ended;
    for (int frame = 0; frame < 500 && ended.empty(); ++frame) {
        try {
            view.PumpEvents();
        } catch (const CExceptions& e) {
            ended = e.what();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ended, "Simulation is ended in CKvCameraController because of user input <ESC>.");
}

} // namespace
