// Tests of the 3-D view that need no display. DISPLAY is removed first, so that the
// start-up failures below run without one whatever the environment has.
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    unsetenv("DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
