// The bernica tanker in whole models: its rudder's lag, a turning circle, and the same
// manoeuvre in a uniform current.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

const std::string kShip =
    Lib("Vessels/Tanker", "Ship", "ModelType=\"bernica\" RudderType=\"medium\"");

// Full ahead (engine command 1), about 8.1 m/s and 1.333 shaft revolutions per second when
// steady, and the rudder command delta. Rows every dt, or with dt 0 a row at every
// accepted step (the states the integrator computed; rows between steps are linear).
ResultsTable RunShip(const std::string& name, double rudder, double end, double dt,
                     const std::string& environment = "", const std::string& velocity = "8.1,0,0",
                     const std::string& integration = "") {
    ModelTest test(name);
    const std::string e = std::to_string(end);
    EXPECT_EQ(
        test.Run(ModelXml(
            "TOUTPUT=\"0,0:" + (dt > 0.0 ? std::to_string(dt) + ":" : std::string()) + e + "," + e +
                "\" " + (integration.empty() ? "RELTOL=\"1e-8\" ABSTOL=\"1e-8\"" : integration) +
                " FILEOUTPUT=\"objects:states\"",
            environment + kShip,
            "<Connection Ship.Force=\"0,0,0\" Ship.Torque=\"0,0,0\" Ship.Engine=\"1\" "
            "Ship.Rudder=\"" +
                std::to_string(rudder) + "\"/>",
            "<InitialCondition Ship.Position=\"0,0,0\" Ship.Velocity=\"" + velocity +
                "\" Ship.Rotation=\"0,0,0\" Ship.Omega=\"0,0,0\" Ship.EngineRPM=\"1.333\" "
                "Ship.RudderAngle=\"0\"/>")),
        StepResult::kEnded);
    return test.Results();
}

TEST(TankerModel, RudderFollowsItsCommandWithASixtySecondLag) {
    const ResultsTable table = RunShip("rudder", 2.0, 300.0, 0.0);
    ASSERT_GT(table.times.size(), 30u);
    const auto delta = table.Column("Ship", "RudderAngle_0");
    for (size_t r = 0; r < delta.size(); ++r)
        EXPECT_NEAR(delta[r], 1.0471975511965976 * (1 - std::exp(-table.times[r] / 60)), 1e-6)
            << table.times[r];
}

// 0.6 rad of rudder in 200 m of water: once the rudder has come over, the ship bleeds off
// speed and the yaw rate settles, and the track is a circle of diameter 2 U / |r|. The
// manoeuvring model of this hull (Van Berlekom and Goddard 1972), run with this object's
// rudder and engine, settles at 2.16 m/s on a circle of 2.03 ship lengths in this depth.
TEST(TankerModel, HardOverTurnLosesSpeedOnATightCircle) {
    const ResultsTable table =
        RunShip("turn", 0.6, 3000.0, 5.0, Lib("DefaultEnvironment", "Sea", "Seadepth=\"200\""));
    const auto r = table.Column("Ship", "Omega_2");
    const auto x = table.Column("Ship", "Position_0"), y = table.Column("Ship", "Position_1");
    const auto u = table.Column("Ship", "Velocity_0"), v = table.Column("Ship", "Velocity_1");
    const size_t last = r.size() - 1;
    const double rate = r[last], speed = std::hypot(u[last], v[last]);
    const double radius = speed / std::fabs(rate);
    EXPECT_NEAR(speed, 2.16, 0.05 * 2.16);
    EXPECT_NEAR(2 * radius / 304.8, 2.03, 0.05 * 2.03);
    // The last full turn.
    const size_t first =
        last - static_cast<size_t>(2 * 3.14159265358979323846 / std::fabs(rate) / 5.0);
    ASSERT_GT(first, 0u);
    double cx = 0, cy = 0;
    for (size_t i = first; i <= last; ++i) {
        EXPECT_NEAR(r[i], rate, 1e-3 * std::fabs(rate)) << table.times[i];
        EXPECT_NEAR(std::hypot(u[i], v[i]), speed, 1e-3 * speed) << table.times[i];
        // The centre lies a radius to the side of the velocity.
        const double side = rate > 0 ? 1.0 : -1.0;
        cx += x[i] - side * v[i] / std::fabs(rate);
        cy += y[i] + side * u[i] / std::fabs(rate);
    }
    cx /= last - first + 1;
    cy /= last - first + 1;
    for (size_t i = first; i <= last; ++i)
        EXPECT_NEAR(std::hypot(x[i] - cx, y[i] - cy), radius, 0.005 * radius) << table.times[i];
    RecordProperty("SteadySpeed", std::to_string(speed));
    RecordProperty("TurningDiameterShipLengths", std::to_string(2 * radius / 304.8));
}

// A 10/10 zig-zag in 200 m of water: the rudder command flips between +10 and -10 degrees
// each time the heading passes 10 degrees to the side the rudder turns it to. A relay built
// from blocks holds the command's sign m: m' = 5 (sign(sign(m) + psi / 10 deg) - m), so m
// flips within a fraction of a second once the heading reaches the far threshold. The
// hull's model with this object's rudder overshoots the first reversal by 24 degrees.
TEST(TankerModel, ZigZagFirstOvershoot) {
    const double tenDegrees = 10.0 * 3.14159265358979323846 / 180.0;
    const std::string ten = std::to_string(tenDegrees);
    ModelTest test("zigzag");
    const std::string objects =
        Lib("DefaultEnvironment", "Sea", "Seadepth=\"200\"") + kShip +
        Lib("Signal/Selector", "Psi", "PortWidth=\"3\" OutputIndex=\"2\"") +
        Lib("Math/Gain", "Scaled", "Gain=\"" + std::to_string(1.0 / tenDegrees) + "\"") +
        Lib("Math/Sign", "Held", "") + Lib("Math/Sum", "Sum", "NumInput=\"2\" PortWidth=\"1\"") +
        Lib("Math/Sign", "Target", "") +
        Lib("Math/Sum", "Error", "NumInput=\"2\" PortWidth=\"1\"") +
        Lib("Math/Gain", "Minus", "Gain=\"-1\"") + Lib("Math/Gain", "Rate", "Gain=\"5\"") +
        Lib("Math/Integrator", "M", "") + Lib("Math/Gain", "Command", "Gain=\"" + ten + "\"");
    const std::string connections =
        "<Connection Ship.Force=\"0,0,0\" Ship.Torque=\"0,0,0\" Ship.Engine=\"1\" "
        "Ship.Rudder=\"Command.Out\" Psi.In=\"Ship.Rotation\" Scaled.In=\"Psi.Out\" "
        "Held.In=\"M.Out\" Sum.In1=\"Held.Out\" Sum.In2=\"Scaled.Out\" Target.In=\"Sum.Out\" "
        "Minus.In=\"M.Out\" Error.In1=\"Target.Out\" Error.In2=\"Minus.Out\" "
        "Rate.In=\"Error.Out\" M.In=\"Rate.Out\" Command.In=\"M.Out\"/>";
    ASSERT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:1:1500,1500\" RELTOL=\"1e-8\" ABSTOL=\"1e-8\" "
                                "FILEOUTPUT=\"union(object.Ship:states,object.M:states)\"",
                                objects, connections,
                                "<InitialCondition Ship.Position=\"0,0,0\" "
                                "Ship.Velocity=\"8.1,0,0\" Ship.Rotation=\"0,0,0\" "
                                "Ship.Omega=\"0,0,0\" Ship.EngineRPM=\"1.333\" "
                                "Ship.RudderAngle=\"0\" M.State=\"1\"/>")),
              StepResult::kEnded);
    const ResultsTable table = test.Results();
    const auto psi = table.Column("Ship", "Rotation_2");
    const auto m = table.Column("M", "State_0");
    // The first reversal: the command turns negative once the heading reached -10 degrees.
    size_t reversal = 0;
    while (reversal < m.size() && m[reversal] > 0.0)
        ++reversal;
    ASSERT_LT(reversal, m.size());
    EXPECT_NEAR(psi[reversal], -tenDegrees, 0.02 * tenDegrees);
    double lowest = psi[reversal];
    size_t i = reversal;
    while (i + 1 < psi.size() && psi[i + 1] <= lowest)
        lowest = psi[++i];
    ASSERT_LT(i + 1, psi.size()); // the heading came back
    const double overshoot = (-lowest - tenDegrees) * 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(overshoot, 24.0, 2.0);
    RecordProperty("FirstOvershootDegrees", std::to_string(overshoot));
}

// Rudder amidships: the propeller's side force and moment start a slow turn, which this
// full-form hull, unstable in course like most large tankers, lets grow into a steady one
// (near r L / U = 0.4). The run stays finite and the ship never speeds up.
TEST(TankerModel, StraightAheadStaysFiniteAndNeverSpeedsUp) {
    const ResultsTable table = RunShip("straight", 0.0, 3000.0, 50.0,
                                       Lib("DefaultEnvironment", "Sea", "Seadepth=\"200\""));
    const auto u = table.Column("Ship", "Velocity_0"), v = table.Column("Ship", "Velocity_1");
    const auto r = table.Column("Ship", "Omega_2");
    ASSERT_EQ(u.size(), 61u);
    for (size_t i = 0; i < u.size(); ++i) {
        ASSERT_TRUE(std::isfinite(u[i]) && std::isfinite(v[i]) && std::isfinite(r[i]))
            << table.times[i];
        EXPECT_LE(std::hypot(u[i], v[i]), 8.1 * 1.01) << table.times[i];
        EXPECT_LT(std::fabs(r[i]) * 304.8 / std::hypot(u[i], v[i]), 0.5) << table.times[i];
    }
}

// The hull sees only the flow: in a uniform current c, started at the still-water velocity
// plus c, the track is the still-water one carried along by c t.
TEST(TankerModel, UniformCurrentCarriesTheTrack) {
    const std::string fixed = "INTEGRATORMETHOD=\"4\" STEPSIZE=\"0.5\"";
    const ResultsTable still =
        RunShip("still", 0.3, 400.0, 20.0, Lib("DefaultEnvironment", "Sea", "Seadepth=\"200\""),
                "8.1,0,0", fixed);
    const ResultsTable carried =
        RunShip("carried", 0.3, 400.0, 20.0,
                Lib("DefaultEnvironment", "Sea", "Seadepth=\"200\" CurrentVelocity=\"0.5,-0.3,0\""),
                "8.6,-0.3,0", fixed);
    const auto x0 = still.Column("Ship", "Position_0"), y0 = still.Column("Ship", "Position_1");
    const auto x1 = carried.Column("Ship", "Position_0"), y1 = carried.Column("Ship", "Position_1");
    ASSERT_EQ(x0.size(), x1.size());
    for (size_t i = 0; i < x0.size(); ++i) {
        const double t = still.times[i];
        EXPECT_NEAR(x1[i], x0[i] + 0.5 * t, 1e-3) << t;
        EXPECT_NEAR(y1[i], y0[i] - 0.3 * t, 1e-3) << t;
    }
    EXPECT_GT(std::fabs(y0.back()), 100.0); // it did turn
}

} // namespace
