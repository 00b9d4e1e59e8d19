// Springs, cables and the virtual current run as whole models through the headless engine,
// with the base library loaded as a plug-in, against closed-form and independent answers.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kPi = 3.14159265358979323846;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// The fixed-step Heun solver with outputs every dt up to end.
std::string Heun(double step, double dt, double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(dt) + ":" + e + "," + e +
           "\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"" + std::to_string(step) +
           "\" FILEOUTPUT=\"objects:all\"";
}

// The spring's own example between fixed ends, and a mass hung from a fixed point on it:
// x - L0 = 0.5 cos(sqrt(k/m) t) along the spring.
TEST(LinearSpringModel, ForceExampleAndMassOnASpring) {
    ModelTest test("spring");
    const std::string objects =
        Lib("Cable/LinearSpring", "Fixed", "Stiffness=\"10\" RelaxedLength=\"4\"") +
        Lib("Cable/LinearSpring", "S", "Stiffness=\"8\" RelaxedLength=\"1\"") +
        Lib("Body/Mass", "M", "Mass=\"2\"");
    ASSERT_EQ(test.Run(ModelXml(Heun(1e-3, 0.25, 6.0), objects,
                                "<Connection Fixed.PosA=\"0,0,0\" Fixed.PosB=\"3,4,0\" "
                                "S.PosA=\"0,0,0\" S.PosB=\"M.Pos\" M.Force=\"S.ForceB\"/>",
                                "<InitialCondition M.Pos=\"1.5,0,0\" M.Vel=\"0,0,0\"/>")),
              CKvSim::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.rows.size(), 25u);
    const double expected[6] = {6, 8, 0, -6, -8, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.Column("Fixed", "ForceA_" + std::to_string(i)).back(), expected[i]);
        EXPECT_EQ(table.Column("Fixed", "ForceB_" + std::to_string(i)).back(), expected[3 + i]);
    }
    const auto x = table.Column("M", "Pos_0");
    const auto y = table.Column("M", "Pos_1");
    for (size_t r = 0; r < x.size(); ++r) {
        SCOPED_TRACE(table.times[r]);
        EXPECT_NEAR(x[r], 1.0 + 0.5 * std::cos(2.0 * table.times[r]), 1e-4);
        EXPECT_EQ(y[r], 0.0);
    }
}

} // namespace
