// Tests that need an X display: without one the executable reports a skip (exit 77).
#include "ViewTestSupport.h"

#include <gtest/gtest.h>
#include <iostream>

int main(int argc, char** argv) {
    if (!viewtest::DisplayAvailable()) {
        std::cout << "No X display: the 3-D view tests are skipped." << std::endl;
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
