#include "TestSupport.h"

extern "C" {
#include "KvCHost.h"
}

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string Model(const std::string& integration) {
    // x' = cos(2 pi t): the derivative does not depend on the state, so the engine's first
    // controlled step is as long as HMAX and a hundredth of the span allow (10 s), far too
    // long for the error control, which shrinks it to a few hundredths of a second.
    return "<Contents><INTEGRATION>" + integration +
           "</INTEGRATION><OBJECTS>"
           "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" PhaseDeg=\"90\" "
           "Amplitude=\"1\"/><Lib LibName=\"base\" SimObject=\"Math/Integrator\" Name=\"I\"/>"
           "</OBJECTS><INTERCONNECTIONS><Connection I.In=\"S.Out\"/></INTERCONNECTIONS>"
           "<INITIALIZATION><InitialCondition I.State=\"0\"/></INITIALIZATION></Contents>";
}

// Paced at 1x, the model time reached after about a second of wall time is that second: the
// run neither stands still waiting out a step it does not keep, nor runs ahead. The host
// steps in small slices and compares the time reached with the clock after each; a loaded
// machine can only make the run lag, by no more than the tolerance.
TEST(RealTimePacing, ModelTimeKeepsToTheClockFromTheStart) {
    struct Case {
        const char* name;
        const char* integration;
    };
    const Case cases[] = {
        {"controlled steps, large first trial step",
         "<Engine TOUTPUT=\"0,0:0.1:1000,1000\" FILEOUTPUT=\"object.I:states\"/>"},
        {"Sundials", "<Sundials t_end=\"1000\" dt=\"0.05\" print_step_info=\"0\"/>"},
    };
    KvStartHost(testsupport::BinDir().c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvContext* ctx =
            kv.InitFromStringSim(Model(c.integration).c_str(), "paced.txt", "paced.log", 3, -1);
        ASSERT_NE(ctx, nullptr);
        char error[4096] = "";
        ASSERT_FALSE(kv.GetErrorString(ctx, error, sizeof error)) << error;
        // A factor that is no number is refused.
        EXPECT_FALSE(kv.SetRealTimeFactor(ctx, std::nan("")));
        ASSERT_TRUE(kv.SetRealTimeFactor(ctx, 1.0));
        const Clock::time_point start = Clock::now();
        double wall = 0.0;
        while (wall < 1.0) {
            ASSERT_TRUE(kv.Simulate(ctx, 0.01, 10.0));
            wall = std::chrono::duration<double>(Clock::now() - start).count();
        }
        const double reached = kv.GetTCurr(ctx);
        EXPECT_NEAR(reached, wall, 0.2)
            << "model time " << reached << " s after " << wall << " s of wall time";
        EXPECT_FALSE(kv.StopSim(ctx)); // no error
        kv.FreeContext(ctx);
    }
}

} // namespace
