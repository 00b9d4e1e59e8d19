/*
 * Pins down the defaults of the two integrator option sets, the lookup from method index to method
 * name and the fixed error texts. The Engine options keep their output-time text when a time is
 * set, while the Sundials options rebuild it from the numbers, so the same setter is checked for
 * opposite effects. Default strings are compared exactly, down to single bytes.
 */
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(IntegratorOptions, EngineDefaults) {
    CIntegratorOptions o;
    EXPECT_EQ(o.integratorKind, "Engine");
    EXPECT_EQ(o.GetOutputTimes(), "0,0:1:10,10");
    EXPECT_EQ(o.GetMethod(), "RKCK45");
    EXPECT_EQ(o.stepSize, 0.0);
    EXPECT_EQ(o.absTol, 1e-4);
    EXPECT_EQ(o.relTol, 1e-4);
    EXPECT_EQ(o.maxStep, 10.0);
    EXPECT_EQ(o.minStep, 1e-60);
    // One character of byte value 1, not the digit "1"; the Sundials default is likewise the
    // single byte 0xff. Comparing with "1" would fail.
    EXPECT_EQ(o.cores, std::string(1, '\x01'));
    EXPECT_EQ(o.realTimeFactor, -1.0);
    EXPECT_TRUE(o.outputSelection.empty());
    // The setters of the Engine options leave the output-time text alone.
    o.SetEndTime(5);
    o.SetStartTime(1);
    o.SetOutputStep(0.5);
    EXPECT_EQ(o.endTime, 5.0);
    EXPECT_EQ(o.GetOutputTimes(), "0,0:1:10,10");
}

TEST(IntegratorOptions, MethodTable) {
    const char* names[] = {"Euler1",         "StableSolver", "RKCK45",    "RKDOPRI54",
                           "Heun",           "RKF45",        "BS23",      "RKCK45_mod",
                           "RKCK45_DerFilt", "Gauss2",       "Lobatto3c", "Lobatto3a"};
    CIntegratorOptions o;
    for (int i = 0; i < 12; ++i) {
        o.methodIndex = static_cast<int16_t>(i);
        EXPECT_EQ(o.GetMethod(), names[i]);
    }
    // The table has the indices 0 to 11, so 12 is the first one past its end. A bad index throws
    // rather than falling back to a default name, and the error carries its message in the text
    // with the code left at kNone.
    for (int16_t bad : {int16_t(12), int16_t(-1), int16_t(300)}) {
        o.methodIndex = bad;
        try {
            o.GetMethod();
            FAIL() << bad;
        } catch (const CIntegratorError& e) {
            EXPECT_EQ(e.code, IntegratorErrorCode::kNone);
            EXPECT_FALSE(e.flag);
            EXPECT_EQ(e.text, "In CIntegratorOptions::GetMethod() - The specified integration "
                              "method does not exist.");
        }
    }
}

TEST(IntegratorOptions, SundialsDefaultsAndRebuiltOutputTimes) {
    CIntegratorOptionsSundials o;
    EXPECT_EQ(o.integratorKind, "Sundials");
    EXPECT_EQ(o.GetMethod(), "BDF");
    EXPECT_EQ(o.stepSize, -1.0);
    EXPECT_EQ(o.linearSolver, "SPGMR");
    EXPECT_EQ(o.nonlinearSolver, "newton");
    EXPECT_EQ(o.sundialsFamily, "cvodes");
    EXPECT_EQ(o.jacobianType, "none");
    EXPECT_EQ(o.cores, std::string(1, '\xff'));
    o.SetEndTime(5);
    // The end time 5 replaces both tens of the default "0,0:1:10,10", and each number is now
    // written with six decimals.
    EXPECT_EQ(o.GetOutputTimes(), "0.000000,0.000000:1.000000:5.000000,5.000000");
}

TEST(IntegratorErrors, Texts) {
    EXPECT_EQ(CIntegratorErrorText(IntegratorErrorCode::kNone), "No errors.");
    EXPECT_EQ(CIntegratorErrorText(IntegratorErrorCode::kNoStepYet),
              "Cannot return dense output before a valid step has been taken!");
    EXPECT_EQ(CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed).substr(0, 30),
              "Could not parse the file conta");
    CIntegratorError e(IntegratorErrorCode::kStepTooSmall);
    EXPECT_EQ(e.code, IntegratorErrorCode::kStepTooSmall);
    EXPECT_EQ(e.text.substr(0, 20), "Step size too small.");
}

} // namespace
