// The rigid-element cable in whole models: a chain hanging in still water settles on the
// elastic catenary with its end forces carrying its submerged weight, with the ends at one
// depth or at two, and after hauling in at one end.
#include "ModelTest.h"

#include <Eigen/Dense>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kG = 9.81, kRho = 1025.0;

// The elastic catenary (Irvine) of unstretched length L, submerged weight w per unstretched
// metre and axial stiffness EA, from A to B: horizontal span d, rise h (up positive). With
// H the horizontal tension and p0 the unstretched arc from A to the lowest point, the point
// at unstretched arc p is
//   x = (H/w)(asinh(w (p - p0)/H) + asinh(w p0/H)) + H p / EA,
//   y = (H/w)(sqrt(1 + (w (p - p0)/H)^2) - sqrt(1 + (w p0/H)^2)) + w ((p - p0)^2 - p0^2)/(2 EA).
struct ElasticCatenary {
    double L, w, EA, H = 0, p0 = 0;

    Eigen::Vector2d Point(double p) const {
        const double u = w * (p - p0) / H, u0 = w * p0 / H;
        return Eigen::Vector2d(H / w * (std::asinh(u) + std::asinh(u0)) + H * p / EA,
                               H / w * (std::sqrt(1 + u * u) - std::sqrt(1 + u0 * u0)) +
                                   w * ((p - p0) * (p - p0) - p0 * p0) / (2 * EA));
    }
    // Damped Newton on (H, p0) with difference quotients, from the symmetric guess.
    void Solve(double d, double h) {
        auto residual = [&](double hh, double pp) {
            ElasticCatenary c{L, w, EA, hh, pp};
            return Eigen::Vector2d(c.Point(L) - Eigen::Vector2d(d, h));
        };
        H = w * L;
        p0 = L / 2;
        for (int i = 0; i < 200; ++i) {
            const Eigen::Vector2d r = residual(H, p0);
            if (r.norm() < 1e-12)
                break;
            const double eh = 1e-7 * H, ep = 1e-7 * L;
            Eigen::Matrix2d J;
            J.col(0) = (residual(H + eh, p0) - r) / eh;
            J.col(1) = (residual(H, p0 + ep) - r) / ep;
            Eigen::Vector2d step = J.fullPivLu().solve(r);
            double scale = 1.0;
            while (scale > 1e-6 &&
                   (H - scale * step[0] <= 0 ||
                    residual(H - scale * step[0], p0 - scale * step[1]).norm() >= r.norm()))
                scale /= 2;
            H -= scale * step[0];
            p0 -= scale * step[1];
        }
    }
};

// A 24 m rope of 20 elements, 5 cm thick, 4 kg/m, supple enough that its bending stiffness
// hardly changes the tension.
const double kLength = 24, kDiameter = 0.05, kMass = 4, kE = 1e9;
const int kElements = 20;
const double kl = kLength / kElements;
const double kArea = M_PI * kDiameter * kDiameter / 4;
const double kSubmerged = (kMass - kRho * kArea) * kG; // per metre [N/m]

std::string Cable(const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" "
           "Seadepth=\"100\"/>"
           "<Lib LibName=\"dezEvu.dll\" SimObject=\"System/Cable\" Name=\"C\" cableLength=\"24\" "
           "numElements=\"20\" diameter=\"0.05\" cableWeight=\"4\" E-modulus=\"1e9\" "
           "updateFreq=\"0.05\"/>" +
           extra;
}

std::string Connections(const std::string& a, const std::string& b, const std::string& retraction) {
    return "<Connection C.PositionA=\"" + a + "\" C.PositionB=\"" + b +
           "\" C.VelocityA=\"0,0,0\" C.VelocityB=\"0,0,0\" C.RetractedLengthB=\"0\" "
           "C.RetractedSpeedB=\"0\" " +
           retraction + "/>";
}

std::string Integration(double end) {
    const std::string e = std::to_string(end);
    return "TOUTPUT=\"0,0:" + e + ":" + e + "," + e +
           "\" STEPSIZE=\"0.005\" INTEGRATORMETHOD=\"2\" "
           "FILEOUTPUT=\"union(object.C:states,object.C:ports)\"";
}

struct Settled {
    testsupport::ResultsTable table;
    double Last(const std::string& element) const { return table.Column("C", element).back(); }
    Eigen::Vector3d Pos(int k) const {
        const std::string e = "pos" + std::to_string(k) + "_";
        return Eigen::Vector3d(Last(e + "0"), Last(e + "1"), Last(e + "2"));
    }
    // The joint after element k: half an element along its axis.
    Eigen::Vector3d JointAfter(int k) const {
        const std::string e = "theta" + std::to_string(k) + "_";
        const Eigen::Quaterniond q(Last(e + "0"), Last(e + "1"), Last(e + "2"), Last(e + "3"));
        return Pos(k) + q.normalized() * Eigen::Vector3d(0, 0, kl / 2);
    }
    Eigen::Vector3d Force(const char* port) const {
        const std::string e = std::string(port) + "_";
        return Eigen::Vector3d(Last(e + "0"), Last(e + "1"), Last(e + "2"));
    }
};

Settled RunToRest(const std::string& objects, const std::string& connections, double end) {
    setenv("KORVO_SOLVER_WORKERS", "0", 1);
    ModelTest test("cable_statics");
    EXPECT_EQ(StepResult::kEnded, test.Run(ModelXml(Integration(end), objects, connections)));
    return Settled{test.Results()};
}

TEST(CableModel, HangingChainSettlesOnTheElasticCatenary) {
    struct Case {
        const char* name;
        Eigen::Vector3d a, b;
    };
    const Case cases[] = {{"equal depths", {0, 0, 10}, {20, 0, 10}},
                          {"different depths", {0, 0, 5}, {20, 0, 12}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = std::to_string(c.a.x()) + ",0," + std::to_string(c.a.z());
        const std::string b = std::to_string(c.b.x()) + ",0," + std::to_string(c.b.z());
        const Settled s = RunToRest(
            Cable(""), Connections(a, b, "C.RetractedLengthA=\"0\" C.RetractedSpeedA=\"0\""), 15.0);
        const Eigen::Vector3d ends = s.Force("ForceA") + s.Force("ForceB");
        const double weight = kSubmerged * kLength;
        EXPECT_NEAR(weight, ends.z(), 0.01 * weight);
        EXPECT_LT(std::abs(ends.x()), 0.01 * std::abs(s.Force("ForceA").x()));
        ElasticCatenary curve{kLength, kSubmerged, kE * kArea};
        curve.Solve(c.b.x() - c.a.x(), -(c.b.z() - c.a.z()));
        // The depth of the lowest point below the shallower end sets the scale.
        const double sag = c.a.z() - curve.Point(curve.p0).y() - std::min(c.a.z(), c.b.z());
        // The joint in the middle of the chain against the curve at half its length.
        const Eigen::Vector3d joint = s.JointAfter(kElements / 2 - 1);
        const Eigen::Vector2d expected = curve.Point(kLength / 2);
        EXPECT_NEAR(c.a.x() + expected.x(), joint.x(), 0.01 * sag);
        EXPECT_NEAR(c.a.z() - expected.y(), joint.z(), 0.01 * sag);
        EXPECT_NEAR(curve.H, std::abs(s.Force("ForceA").x()), 0.01 * curve.H);
    }
}

// Hauling two elements in at A over 8 s: the chain settles on the catenary of its shorter
// free length, and the retracted elements ride at A.
TEST(CableModel, HaulingInGivesTheStaticsOfTheShorterLength) {
    const std::string a = "0,0,10", b = "20,0,10";
    const std::string ramp = "<Lib LibName=\"base\" SimObject=\"Src/Ramp\" Name=\"Haul\" "
                             "StartValue=\"0\" StopValue=\"2.4\" StartTime=\"0\" StopTime=\"8\"/>";
    const Settled s = RunToRest(Cable(ramp),
                                Connections(a, b,
                                            "C.RetractedLengthA=\"Haul.Out\" "
                                            "C.RetractedSpeedA=\"Haul.OutDot\""),
                                25.0);
    const double free = kLength - 2.4;
    const Eigen::Vector3d ends = s.Force("ForceA") + s.Force("ForceB");
    EXPECT_NEAR(kSubmerged * free, ends.z(), 0.01 * kSubmerged * free);
    ElasticCatenary curve{free, kSubmerged, kE * kArea};
    curve.Solve(20, 0);
    const double sag = -curve.Point(curve.p0).y();
    // 18 active elements from index 2: the middle joint follows element 10.
    const Eigen::Vector3d joint = s.JointAfter(10);
    EXPECT_NEAR(10.0, joint.x(), 0.01 * sag);
    EXPECT_NEAR(10.0 - curve.Point(free / 2).y(), joint.z(), 0.01 * sag);
    for (int k : {0, 1})
        EXPECT_LT((s.Pos(k) - Eigen::Vector3d(0, 0, 10)).norm(), 1e-3) << k;
}

} // namespace

namespace {

// The pay-out example, cut to its first seconds: the chain hangs from its upper end and
// the forces on the two attachments carry about its submerged weight.
TEST(CableModel, ExamplePayout) {
    std::string xml =
        testsupport::ReadFile(testsupport::SourceDir() + "/examples/bio/chain_payout.xml");
    const std::string span = "TOUTPUT=\"0,0:0.1:60,60\"";
    ASSERT_NE(std::string::npos, xml.find(span));
    xml.replace(xml.find(span), span.size(), "TOUTPUT=\"0,0:0.1:3,3\"");
    ModelTest test("cable_example");
    EXPECT_EQ(StepResult::kEnded, test.Run(xml));
    const auto table = test.Results();
    const double a = table.Column("Chain", "ForceA_2").back();
    const double b = table.Column("Chain", "ForceB_2").back();
    const double weight = (8 - kRho * M_PI * 0.02 * 0.02) * kG * 42; // 8 m hauled in
    EXPECT_NEAR(weight, a + b, 0.3 * weight);
}

} // namespace
