// The example FMU packed with the 3-D view, started with its visual flag set: it runs on
// kvVisDll in a window of its own and terminates cleanly.
#include "FmuTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(FmuView, VisualExampleRunsInItsWindowAndTerminates) {
    fmutest::FmuDir fmu("view_example");
    std::filesystem::remove_all(fmu.Path());
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_VISUAL_FMU, fmu.Path().c_str()), 0);
    fmutest::Master master(fmu.Path());
    const fmi2Component c = master.Instantiate(fmu.ResourcesLocation());
    ASSERT_NE(c, nullptr) << master.Log();
    const fmi2ValueReference settings[1] = {0};
    const fmi2Boolean visual[1] = {fmi2True};
    ASSERT_EQ(master->fmi2SetBoolean(c, settings, 1, visual), fmi2OK);
    ASSERT_EQ(FmiInitialize(master.Get(), c, 0.0, 1, 1.0), fmi2OK) << master.Log();
    const fmi2ValueReference u[1] = {10}, y[1] = {20};
    const double input[1] = {1.5};
    ASSERT_EQ(master->fmi2SetReal(c, u, 1, input), fmi2OK);
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(master->fmi2DoStep(c, 0.1 * k, 0.1, fmi2True), fmi2OK) << master.Log();
    double output = 0;
    EXPECT_EQ(master->fmi2GetReal(c, y, 1, &output), fmi2OK);
    EXPECT_DOUBLE_EQ(output, 3.0);
    EXPECT_EQ(master->fmi2Terminate(c), fmi2OK);
    master->fmi2FreeInstance(c);
    EXPECT_EQ(master.Log(), "1|info|not running in proxyfmu, could cause segfaults/crashes due "
                            "to library conflicts!\n");
}

} // namespace
