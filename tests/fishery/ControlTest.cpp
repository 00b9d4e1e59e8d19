// The PID core and the actuator on their own, and a PID block closing the loop around an
// actuator's length in a whole model.
#include "ModelTest.h"
#include "TestCreator.h"
#include "control/CActuator.h"
#include "control/CPidCore.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;
using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kBig = std::numeric_limits<double>::max();

TEST(PidCore, StepsAndLimits) {
    // The first step returns the initial output whatever the error.
    CPidCore core;
    core.Init(0.7, 2, 0.5, 1, -kBig, kBig, kBig, kBig);
    EXPECT_EQ(core.Step(123.0, 1.0, false), 0.7);
    // e = 1 one second later: D = -Kd (1 - 123) / 1, I = 0.7 - 0.5, out = I - 2 + D.
    EXPECT_DOUBLE_EQ(core.Step(1.0, 2.0, false), 0.2 - 2.0 + 122.0);
    // Again at the same time with the same error: the rate is 0/0 and counts as 0; nothing
    // integrates over dt = 0.
    EXPECT_DOUBLE_EQ(core.Step(1.0, 2.0, false), 0.2 - 2.0);
    // An explicit step length.
    EXPECT_DOUBLE_EQ(core.Step(1.0, 0.5, true), 0.2 - 0.25 - 2.0);

    // Without Ki the integral part stays at the initial output, clamped to its limit.
    CPidCore noIntegral;
    noIntegral.Init(5, 1, 0, 0, -kBig, kBig, kBig, 3);
    noIntegral.Step(0.0, 0.0, false);
    EXPECT_DOUBLE_EQ(noIntegral.Step(0.5, 0.1, false), 3 - 0.5);
    EXPECT_DOUBLE_EQ(noIntegral.Step(-2, 0.2, false), 3 + 2);
    EXPECT_EQ(noIntegral.IntegralPart(), 3);

    // The output limits clamp the sum, not the parts; the derivative part has its own.
    CPidCore limited;
    limited.Init(0, 1, 1, 10, -2, 2, 4, kBig);
    limited.Step(0.0, 0.0, false);
    EXPECT_EQ(limited.Step(-5.0, 1.0, false), 2.0); // I = 5, P = 5, D = min(50, 4)
    EXPECT_EQ(limited.IntegralPart(), 5.0);
    EXPECT_EQ(limited.Step(-5.0, 2.0, false), 2.0);
    EXPECT_EQ(limited.IntegralPart(), 10.0);
    EXPECT_EQ(limited.Step(20.0, 3.0, false), -2.0);
    EXPECT_EQ(limited.IntegralPart(), -10.0);
}

TEST(Actuator, StallsAtItsLimits) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> params;
        double length, speedRef, force;
        double speed, power;
    };
    const std::map<std::string, std::string> limits = {
        {"MaxLength", "5"}, {"MinLength", "1"}, {"MaxForce", "100"}, {"MinForce", "-10"}};
    const Case cases[] = {
        {"Free", limits, 3, 0.5, 20, 0.5, 10},
        {"AtMaxLengthOut", limits, 5, 0.5, 20, 0, 0},
        {"AtMaxLengthIn", limits, 5, -0.5, 20, -0.5, -10},
        {"AtMinLengthIn", limits, 1, -0.5, 20, 0, 0},
        {"OverMaxForceIn", limits, 3, -0.5, 100, 0, 0},
        {"UnderMinForceOut", limits, 3, 0.5, -10, 0, 0},
        {"LoadDrivesOut", limits, 3, 0.5, -5, 0.5, -2.5},
        // A zero reference stalls, and the stalled speed is clamped into the speed range.
        {"StalledOffZero",
         {{"MaxForce", "100"}, {"MinSpeed", "0.2"}, {"MaxSpeed", "1"}},
         3,
         0,
         150,
         0.2,
         30},
        {"SpeedLimit", {{"MaxSpeed", "0.3"}}, 3, 2, 10, 0.3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCreator creator("Act", c.params);
        CActuator actuator("Act", &creator);
        creator.EndConstruction();
        TestPort speedRef(std::vector<double>{c.speedRef}), force(std::vector<double>{c.force});
        creator.Connect("SpeedRef", &speedRef);
        creator.Connect("Force", &force);
        std::vector<double> x = creator.InitialStates(), dx(x.size());
        x[static_cast<size_t>(creator.states.at("State").first)] = c.length;
        // The power answers for the states it is read with, before any evaluation too.
        EXPECT_DOUBLE_EQ(creator.Read(actuator, "Power", 0, x.data())[0], c.power);
        actuator.OdeFcn(0, x.data(), dx.data(), true);
        EXPECT_DOUBLE_EQ(dx[static_cast<size_t>(creator.states.at("State").first)], c.speed);
        EXPECT_DOUBLE_EQ(creator.Read(actuator, "Power", 0, x.data())[0], c.power);
        EXPECT_DOUBLE_EQ(dx[static_cast<size_t>(creator.states.at("Energy").first)],
                         std::max(c.power, 0.0));
    }
}

// The PID block is stepped at the start of each step and its output held over the step,
// so the actuator length is the sequence L(n+1) = L(n) + h clamp(u(n)), with u(0) the
// initial output and u(n) = I(n) - Kp e(n), I(n) = I(n-1) - Ki e(n) h, e = L - Lref.
// The energy sums h max(u F, 0): the overshoot, driven back against the load, adds none.
TEST(PidActuatorModel, LengthFollowsTheDiscreteClosedLoop) {
    const double h = 0.1, kp = 0.8, ki = 0.6, init = 0.2, lref = 3, force = 40, maxSpeed = 1.5;
    const int steps = 100;
    const std::string objects =
        "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/PIDController\" Name=\"Pid\" "
        "InitOutput=\"0.2\" ProportionalGain=\"0.8\" IntegratorGain=\"0.6\"/>"
        "<Lib LibName=\"vuderezOzu.dll\" SimObject=\"Trawl/Actuator\" Name=\"Act\" "
        "InitialLength=\"1\" MaxSpeed=\"1.5\"/>";
    const std::string connections =
        "<Connection Pid.Measurement=\"Act.Length\" Pid.Reference=\"3\" "
        "Act.SpeedRef=\"Pid.Out\" Act.Force=\"40\"/>";
    ModelTest test("pid_actuator");
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:0.1:10,10\" STEPSIZE=\"0.1\" "
                                "FILEOUTPUT=\"objects:all\"",
                                objects, connections)),
              StepResult::kEnded);
    const auto table = test.Results();
    ASSERT_EQ(table.rows.size(), static_cast<size_t>(steps + 1));
    const auto length = table.Column("Act", "State_0");
    const auto energy = table.Column("Act", "Energy_0");
    double L = 1, E = 0, I = init, u = init;
    bool overshoot = false, negativePower = false;
    for (int n = 0; n <= steps; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(length[static_cast<size_t>(n)], L, 1e-6 * std::fabs(L));
        EXPECT_NEAR(energy[static_cast<size_t>(n)], E, 1e-6 * (1 + std::fabs(E)));
        const double e = L - lref;
        if (n > 0) {
            I -= e * ki * h;
            u = I - kp * e;
        }
        const double speed = std::min(u, maxSpeed);
        overshoot = overshoot || L > lref;
        negativePower = negativePower || speed * force < 0;
        L += h * speed;
        E += h * std::max(speed * force, 0.0);
    }
    EXPECT_TRUE(overshoot);
    EXPECT_TRUE(negativePower);
}

} // namespace
