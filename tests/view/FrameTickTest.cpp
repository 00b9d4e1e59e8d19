#include "CFrameTick.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameTick, AFrameFallsDueOnlyAfterThePeriodSinceTheLastFrameOrArming) {
    struct Step {
        double now, period;
        bool due;
    };
    // Armed at 0 with 33 ms: due once the clock is past 33, then 33 ms after that frame.
    const Step steps[] = {{0, 33, false},      {20, 33, false},    {33, 33, false},
                          {34, 33, true},      {50, 33, false},    {67, 33, false},
                          {68, 33, true},      {69, 40, false},    {109, 40, true},
                          {110, 1e100, false}, {150, 1e100, true}, {1e9, 1e100, false}};
    CFrameTick tick(0.0, 33.0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(tick.Due(s.now, s.period), s.due);
    }
}

// A frame that outlasts the period: the next one falls due a period after it ended, not
// at the next check.
TEST(FrameTick, ALongFrameLeavesAPeriodBeforeTheNext) {
    CFrameTick tick(0.0, 33.0);
    EXPECT_TRUE(tick.Due(40, 33));
    tick.FrameEnded(240, 33);
    EXPECT_FALSE(tick.Due(241, 33));
    EXPECT_FALSE(tick.Due(273, 33));
    EXPECT_TRUE(tick.Due(274, 33));
}

TEST(FrameTick, FrameRateGivesThePeriod) {
    EXPECT_EQ(CFrameTick::kDefaultPeriodMs, 33.0);
    EXPECT_EQ(CFrameTick::PeriodForRate(25.0), 40.0);
    EXPECT_EQ(CFrameTick::PeriodForRate(1000.0), 1.0);
    EXPECT_EQ(CFrameTick::PeriodForRate(0.0), 1e100);
    EXPECT_EQ(CFrameTick::PeriodForRate(1e-100), 1e100);
    EXPECT_EQ(CFrameTick::PeriodForRate(-5.0), 1e100);
}

TEST(FrameTick, TheFirstCallOfTheProcessOnlyArms) {
    EXPECT_FALSE(CFrameTick::RenderIfTime1Due(1e100));
    EXPECT_FALSE(CFrameTick::RenderIfTime1Due(1e100));
    EXPECT_FALSE(CFrameTick::RenderIfTime2Due(0.0));
}

} // namespace
