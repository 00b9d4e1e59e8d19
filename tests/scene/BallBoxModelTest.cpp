// Balls in a box as whole models: a ball bouncing on its spring contact with the floor, and a
// moving box carrying its balls along.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ResultsTable;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

ResultsTable RunBox(const std::string& name, const std::string& balls, const std::string& initial,
                    const std::string& boxVelocity, double end, double dt) {
    ModelTest test(name);
    const std::string e = std::to_string(end);
    EXPECT_EQ(test.Run(ModelXml("TOUTPUT=\"0,0:" + std::to_string(dt) + ":" + e + "," + e +
                                    "\" RELTOL=\"1e-10\" ABSTOL=\"1e-12\" HMAX=\"0.001\" "
                                    "FILEOUTPUT=\"objects:all\"",
                                Lib("Ballbox/Box", "Box", "BoxDimensions=\"2,2,2\"") + balls,
                                "<Connection Balls.BoxPos=\"Box.Pos\" Balls.BoxRot=\"Box.Rot\"/>",
                                "<InitialCondition Box.Pos=\"0,0,0\" Box.Vel=\"" + boxVelocity +
                                    "\" Box.Rot=\"0,0,0\" " + initial + "/>")),
              StepResult::kEnded);
    return test.Results();
}

// Resting on the floor (z = 1) it sinks m g / k into it; lifted 1 mm off that rest it swings
// about it with 2 pi sqrt(m / k), the contact holding.
TEST(BallBoxModel, BallOnTheFloorRestsAndSwingsOnItsContact) {
    const double m = 2, k = 1000, r = 0.1, sink = m * 9.81 / k;
    const std::string balls =
        Lib("Ballbox/Ball", "Balls",
            "Count=\"1\" Gravity=\"9.81\" Masses=\"2\" Radii=\"0.1\" Stiffnesses=\"1000\" "
            "BoxDimensions=\"2,2,2\"");
    const double rest = 1 - r + sink;
    const ResultsTable table =
        RunBox("floor", balls,
               "Balls.Pos=\"0,0," + std::to_string(rest - 0.001) + "\" Balls.Vel=\"0,0,0\"",
               "0,0,0", 3.0, 0.001);
    const auto z = table.Column("Balls", "Pos_2"), force = table.Column("Balls", "ForceOut_2");
    const double w = std::sqrt(k / m);
    for (size_t i = 0; i < z.size(); ++i) {
        const double t = table.times[i];
        EXPECT_NEAR(z[i], rest - 0.001 * std::cos(w * t), 1e-6) << t;
        // The ball's press on the floor less its weight: k times its sinking beyond rest.
        EXPECT_NEAR(force[i], k * (z[i] - rest), 1e-3) << t;
    }
    EXPECT_NEAR(2 * kPi / w, 0.281, 1e-3);
}

// The box moves at 1 m/s along x: its walls keep the ball inside, so it travels along at the
// box's speed on average.
TEST(BallBoxModel, MovingBoxCarriesItsBalls) {
    const std::string balls = Lib("Ballbox/Ball", "Balls",
                                  "Count=\"2\" Gravity=\"9.81\" Masses=\"1,1\" Radii=\"0.2,0.2\" "
                                  "Stiffnesses=\"5000,5000\" BoxDimensions=\"2,2,2\"");
    const ResultsTable table =
        RunBox("carried", balls, "Balls.Pos=\"-0.5,0,0.8,0.5,0.3,0.8\" Balls.Vel=\"0,0,0,0,0,0\"",
               "1,0,0", 10.0, 0.01);
    const auto box = table.Column("Box", "Pos_0");
    for (int b = 0; b < 2; ++b) {
        const auto x = table.Column("Balls", "Pos_" + std::to_string(3 * b));
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_LT(std::fabs(x[i] - box[i]), 1.0) << table.times[i];
        EXPECT_GT(x.back(), 7.0);
    }
    EXPECT_NEAR(box.back(), 10.0, 1e-9);
}

} // namespace
