// Anchors in whole models through the headless engine, in the default environment's shallow
// sea (bed 40 m down): a torpedo anchor falling and penetrating, a fluke anchor dragged into
// the bed, and the errors a user meets.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.81;
constexpr double kBed = 40.0;

std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

const std::string kSea = Lib("DefaultEnvironment", "Sea", "Seadepth=\"40\"");

// A 12 m torpedo anchor of about 47 t.
struct Torpedo {
    double rho = 7850, L = 12, D = 1.0, ts = 0.04, W = 1.8, S = 4, P = 6, tf = 0.03;
    std::string Xml(const std::string& name) const {
        return Lib("TorpedoAnchor", name,
                   "MaterialRho=\"7850\" ShankLength=\"12\" ShankDiameter=\"1.0\" "
                   "ShankThickness=\"0.04\" FlukeWidth=\"1.8\" FlukeSideLength=\"4\" "
                   "FlukePointLength=\"6\" FlukeThickness=\"0.03\"");
    }
    // Shank, two fins and the ballast core.
    double Mass() const {
        const double bore = D / 2 - ts;
        const double shank = (D * D - (D - 2 * ts) * (D - 2 * ts)) * kPi / 4 * L * rho;
        const double fin = (S + P) * (W / 2) * tf * rho;
        return shank + 2 * fin + bore * bore * rho * kPi * (L - P);
    }
};

std::string Fixed(double step, double dt, double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + std::to_string(dt) + ":" + e + "," + e +
           "\" INTEGRATORMETHOD=\"4\" STEPSIZE=\"" + std::to_string(step) +
           "\" FILEOUTPUT=\"objects:states\"";
}

double At(const testsupport::ResultsTable& t, size_t row, const std::string& element) {
    return t.rows[row][t.ColumnIndex("T", element)];
}

double AtAnchor(const testsupport::ResultsTable& t, size_t row, const std::string& element) {
    return t.rows[row][t.ColumnIndex("Anchor", element)];
}

// Released at rest, clear of the bed: it falls straight down without turning, its first
// acceleration m g / (m + m_a) with m_a = rho pi R^3 the shank's axial added mass (no
// buoyancy).
TEST(TorpedoAnchorModel, FallsStraightWithTheAxialAddedMass) {
    const Torpedo t;
    ModelTest test("torpedo_fall");
    ASSERT_EQ(test.Run(ModelXml(Fixed(1e-5, 1e-3, 2e-3), kSea + t.Xml("T"),
                                "<Connection T.Force=\"0,0,0\"/>",
                                "<InitialCondition T.Position=\"0,0,5\" T.Velocity=\"0,0,0\"/>")),
              StepResult::kEnded);
    const auto table = test.Results();
    const double m = t.Mass(), ma = 1025 * kPi * std::pow(t.D / 2, 3);
    EXPECT_NEAR(At(table, 1, "Velocity_2") / 1e-3, m * kG / (m + ma), 1e-5 * kG);
    EXPECT_LT(m * kG / (m + ma), kG - 0.05); // well beyond the tolerance above
}

// The example model: dropped from 5 m below the surface into 40 m of water.
TEST(TorpedoAnchorModel, PenetratesTheBedAndComesToRest) {
    const Torpedo t;
    ModelTest test("torpedo_drop");
    ASSERT_EQ(
        test.Run(testsupport::ReadFile(testsupport::SourceDir() + "/examples/torpedo_anchor.xml")),
        StepResult::kEnded);
    const auto table = test.Results();
    for (const auto& row : table.rows)
        for (double v : row)
            ASSERT_TRUE(std::isfinite(v));
    // Upright all the way down: no drift, no spin.
    for (size_t r = 0; r < table.rows.size(); ++r) {
        EXPECT_LT(std::hypot(AtAnchor(table, r, "Position_0"), AtAnchor(table, r, "Position_1")),
                  1e-6);
        EXPECT_NEAR(AtAnchor(table, r, "Theta_0"), 1.0, 1e-6);
    }
    const size_t last = table.rows.size() - 1;
    EXPECT_GT(AtAnchor(table, last, "Position_2") + t.L, kBed + 5.0); // the tip well in the bed
    EXPECT_LT(AtAnchor(table, last, "Position_2"), kBed);             // the shackle out of it
    EXPECT_LT(std::fabs(AtAnchor(table, last, "Velocity_2")), 0.01);
    EXPECT_GT(AtAnchor(table, 20, "Velocity_2"), 5.0); // it did fall fast first
}

// Lying with its fluke on the bed and pulled at the shackle along +y with a force rising at
// 6.67 kN/s: it pitches its point down, dives into the bed, and its holding force keeps up
// with the pull as it drags deeper.
TEST(FlukeAnchorModel, DraggedAnchorEmbedsAndHoldsMoreWithDistance) {
    const double L = 3, alpha = 0.6;
    ModelTest test("fluke_drag");
    const std::string objects =
        kSea +
        Lib("FlukeAnchor", "T",
            "MaterialRho=\"7850\" ShankLength=\"3\" ShankDiameter=\"0.2\" ShankThickness=\"0.02\" "
            "FlukeWidth=\"2\" FlukeSideLength=\"1.5\" FlukePointLength=\"2.2\" "
            "FlukeThickness=\"0.04\" ShankFlukeAngle=\"0.6\"") +
        Lib("Src/Ramp", "Pull",
            "PortWidth=\"3\" StartValue=\"0,0,0\" StopValue=\"0,4e5,0\" StartTime=\"1\" "
            "StopTime=\"61\"");
    const double z0 = kBed + 0.01 - L * std::sin(alpha); // the fluke 1 cm in the bed
    ASSERT_EQ(
        test.Run(ModelXml(Fixed(1e-4, 1.0, 20.0), objects, "<Connection T.Force=\"Pull.Out\"/>",
                          "<InitialCondition T.Position=\"0,0," + std::to_string(z0) +
                              "\" T.Velocity=\"0,0,0\" T.Theta=\"1,0,0,0\" "
                              "T.Omega=\"0,0,0\"/>")),
        StepResult::kEnded);
    const auto table = test.Results();
    // The fluke plate's centroid: its point 2.2 m, sides 1.5 m, base 2 m wide.
    const double cy =
        (1.5 * 1.5 / 2 * 2 + (2.2 - 1.5) / 2 * 2 * (1.5 + (2.2 - 1.5) / 3)) / (2 * (1.5 + 2.2) / 2);
    auto flukeDepth = [&](size_t r) {
        const double w = At(table, r, "Theta_0"), x = At(table, r, "Theta_1");
        // Turned about x only: the anchor point (0, y, z) lies at depth y sin + z cos.
        const double angle = 2 * std::atan2(x, w);
        const double y = -L * std::cos(alpha) + cy, z = L * std::sin(alpha);
        return At(table, r, "Position_2") + y * std::sin(angle) + z * std::cos(angle);
    };
    EXPECT_NEAR(flukeDepth(0), kBed + 0.01, 1e-5);
    EXPECT_GT(flukeDepth(10), kBed + 0.2);
    EXPECT_GT(flukeDepth(20), flukeDepth(10) + 1.0);
    // From t = 10 s to 20 s the pull doubles and the anchor keeps dragging at about the same
    // speed: its resistance grew with the distance dragged and the depth reached.
    const double pull10 = 4e5 * 9 / 60, pull20 = 4e5 * 19 / 60;
    EXPECT_GT(pull20, 2 * pull10);
    const double drag10 = At(table, 10, "Position_1"), drag20 = At(table, 20, "Position_1");
    EXPECT_GT(drag20, drag10 + 3.0);
    for (size_t r = 10; r <= 20; ++r) {
        SCOPED_TRACE(r);
        EXPECT_GT(At(table, r, "Velocity_1"), 0.3);
        EXPECT_LT(At(table, r, "Velocity_1"), 1.5);
    }
}

std::string BuildError(ModelTest& test, const std::string& xml) {
    try {
        test.Build(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

const std::string kFlukeXml =
    Lib("FlukeAnchor", "F",
        "MaterialRho=\"7850\" ShankLength=\"3\" ShankDiameter=\"0.2\" ShankThickness=\"0.02\" "
        "FlukeWidth=\"2\" FlukeSideLength=\"1.5\" FlukePointLength=\"2.2\" "
        "FlukeThickness=\"0.04\" ShankFlukeAngle=\"0.6\"");

TEST(AnchorModels, ErrorsAUserMeets) {
    const std::string full = "<InitialCondition F.Position=\"0,0,5\" F.Velocity=\"0,0,0\" "
                             "F.Theta=\"1,0,0,0\" F.Omega=\"0,0,0\" T.Position=\"0,0,5\" "
                             "T.Velocity=\"0,0,0\"/>";
    const std::string connections = "<Connection F.Force=\"0,0,0\" T.Force=\"0,0,0\"/>";
    struct Case {
        const char* what;
        std::string objects, initial, error;
    };
    const Case cases[] = {
        {"no environment, fluke", kFlukeXml + Torpedo().Xml("T"), full,
         "Simobject <F>: missing environment data"},
        {"no environment, torpedo", Torpedo().Xml("T") + kFlukeXml, full,
         "Simobject <T>: missing environment data"},
        {"fluke without attitude", kSea + kFlukeXml + Torpedo().Xml("T"),
         "<InitialCondition F.Position=\"0,0,5\" F.Velocity=\"0,0,0\" F.Omega=\"0,0,0\" "
         "T.Position=\"0,0,5\" T.Velocity=\"0,0,0\"/>",
         "Simobject <F>: input file has insufficient information to generate all initial "
         "conditions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelTest test("errors");
        const std::string message =
            BuildError(test, ModelXml("STEPSIZE=\"0.01\"", c.objects, connections, c.initial));
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
    // The torpedo without an attitude starts upright.
    ModelTest test("upright");
    ASSERT_EQ(test.Run(ModelXml(Fixed(1e-3, 0.01, 0.01), kSea + Torpedo().Xml("T"),
                                "<Connection T.Force=\"0,0,0\"/>",
                                "<InitialCondition T.Position=\"0,0,5\" T.Velocity=\"0,0,0\"/>")),
              StepResult::kEnded);
    EXPECT_EQ(test.Results().Column("T", "Theta_0").front(), 1.0);
    EXPECT_EQ(test.Results().Column("T", "Theta_1").front(), 0.0);
}

} // namespace
