// The floating collar's contact with a meshed box and its prescribed heave, in whole
// models evaluated one derivative at a time, so that the step starts and the time of each
// evaluation are the test's.
#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

// An axis-aligned box as a text mesh file, its faces wound outwards.
void WriteBox(const std::string& file, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
    std::vector<Eigen::Vector3d> v;
    for (int k = 0; k < 8; ++k)
        v.emplace_back(k & 1 ? hi.x() : lo.x(), k & 2 ? hi.y() : lo.y(), k & 4 ? hi.z() : lo.z());
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    const Eigen::Vector3d centre = 0.5 * (lo + hi);
    std::ofstream out(file);
    out << "8\n";
    for (const auto& p : v)
        out << p.x() << ", " << p.y() << ", " << p.z() << "\n";
    out << "12\n";
    for (const auto& q : quads) {
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris) {
            const Eigen::Vector3d n =
                (v[size_t(t[1])] - v[size_t(t[0])]).cross(v[size_t(t[2])] - v[size_t(t[0])]);
            const bool outwards = n.dot(v[size_t(t[0])] - centre) > 0;
            out << t[0] << "," << (outwards ? t[1] : t[2]) << "," << (outwards ? t[2] : t[1])
                << "\n";
        }
    }
}

struct Workers {
    Workers() { setenv("KORVO_SOLVER_WORKERS", "0", 1); }
    ~Workers() { unsetenv("KORVO_SOLVER_WORKERS"); }
};

// A single-tube collar of 16 segments on a 10 m circle, at rest.
std::string Collar(const std::string& extra) {
    return "<Lib LibName=\"dezEvu.dll\" SimObject=\"System/SimpleFloatingCollar\" Name=\"C\" "
           "NumElements=\"16\" TimeConstant=\"0.01\" CollarRingDiameter=\"10\" "
           "CollarTubeDiameter=\"0.5\" CollarTubeThickness=\"0.03\" "
           "CollarTubeMassPerMeter=\"60\" isDoubleTubeCollar=\"0\" InitialPositionNED=\"0,0,0\" " +
           extra + "/>";
}

const char* const kCalm =
    "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\"/>";

// A wave so slow that its surface stands 2 m above still water: -2 cos(w t), w = 1e-6.
const char* const kRaised =
    "<Lib LibName=\"environment\" SimObject=\"DeepSeaGravityWaves\" Name=\"Sea\" "
    "Spectrum=\"Component\" NumberOfWaves=\"1\" WaveFrequency=\"1e-6\" WaveAmplitude=\"2\" "
    "WaveDirection=\"0\" PhaseAngle=\"-1.5707963267948966\" DepthLayerThickness=\"100\"/>";

const char* const kIntegration =
    "TOUTPUT=\"0,0:1:1,1\" STEPSIZE=\"0.01\" INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"object.C:ports\"";

// A built model whose derivatives the test evaluates; an evaluation at an accepted state
// starts a step first, as the integrator does, and every evaluation adds a results row for
// its time, which the test finds by a label of its own once the model is gone.
struct Evaluations {
    Evaluations(ModelTest& t, const std::string& xml) : test(t), sim(t.Build(xml)) {
        model = sim->GetModelStructure();
        x.assign(sim->GetIntegrator()->GetStates(),
                 sim->GetIntegrator()->GetStates() + model->GetNumStates());
        dx.assign(x.size(), 0.0);
    }
    void Evaluate(double t, bool accepted, double label) {
        if (accepted) {
            IKvIntegrator::DirectStateUpdater updater(x.data(), static_cast<int>(x.size()));
            model->StateUpdate(t, x.data(), &updater);
        }
        model->OdeFcn(t, x.data(), dx.data(), accepted);
        model->WriteOutput(t, x.data());
        labels.push_back(label);
    }
    double SegmentAcceleration(int i, int k) const { return dx[size_t(13 * i + 3 + k)]; }
    testsupport::ResultsTable Finish() {
        sim.reset();
        return test.Results();
    }
    // The value of port element k in the row of the evaluation labelled label.
    double Value(const testsupport::ResultsTable& table, double label, const std::string& port,
                 int k) const {
        size_t row = 0;
        while (row < labels.size() && std::abs(labels[row] - label) > 1e-9)
            ++row;
        return table.rows.at(row)[table.ColumnIndex("C", port + "_" + std::to_string(k))];
    }
    ModelTest& test;
    std::unique_ptr<CKvSim> sim;
    ModelStructure* model;
    std::vector<double> x, dx;
    std::vector<double> labels; // one per results row, in order
};

const std::string kContact = "NumNetConnections=\"0\" NumberOfContactPoints=\"1\" "
                             "NormalContactStiffness=\"1e4\" "
                             "MaximumPenetrationDepth=\"0.5\" ObjectMeshFile=\"box.txt\" ";

std::string ObjectAt(const std::string& position) {
    return "<Connection C.InObjectPos=\"" + position +
           "\" C.InObjectQuat=\"1,0,0,0\" C.InObjectVel=\"0,0,0\" C.InObjectOmega=\"0,0,0\"/>";
}

// The box's face x = 5.1 cuts 0.15 m into the tube of segment 0, centred at (5, 0, 0).
TEST(CollarContact, PenetrationGivesTheStiffnessForceAndItsReaction) {
    Workers serial;
    double unloaded = 0.0;
    for (const char* at : {"100,0,0", "0,0,0"}) {
        SCOPED_TRACE(at);
        ModelTest test("collar_contact");
        WriteBox(test.File("box.txt"), {5.1, -1, -1}, {7, 1, 1});
        Evaluations e(test,
                      ModelXml(kIntegration, std::string(kCalm) + Collar(kContact), ObjectAt(at)));
        e.Evaluate(0.0, true, 0.5);
        const double a0 = e.SegmentAcceleration(0, 0);
        if (std::string(at) == "100,0,0") {
            unloaded = a0;
            continue;
        }
        std::vector<double> change(16);
        const auto table = e.Finish();
        EXPECT_NEAR(1e4 * 0.15, e.Value(table, 0.5, "ContactForce", 0), 1e-3);
        for (int k : {1, 2, 3, 4, 5})
            EXPECT_NEAR(0.0, e.Value(table, 0.5, "ContactForce", k), 1e-3) << k;
        EXPECT_NEAR(5.0, e.Value(table, 0.5, "ContactPosition", 0), 1e-6);
        EXPECT_NEAR(0.0, e.Value(table, 0.5, "ContactPosition", 2), 1e-6);
        // The collar is pushed back: inwards, on the segment in contact.
        EXPECT_LT(a0 - unloaded, -1.0);
    }
}

// Evaluated at most once per "ContactUpdateFrequency" and only with the flag set; in
// between the force holds its value.
TEST(CollarContact, TheForceHoldsBetweenContactEvaluations) {
    Workers serial;
    ModelTest test("collar_contact_timing");
    WriteBox(test.File("box.txt"), {5.1, -1, -1}, {7, 1, 1});
    Evaluations e(
        test, ModelXml(kIntegration,
                       std::string(kCalm) + Collar(kContact + "ContactUpdateFrequency=\"0.01\""),
                       ObjectAt("0,0,0")));
    e.Evaluate(0.0, true, 0.1);   // contact, 0.15 m
    e.x[0] = 5.05;                // segment 0 now 0.2 m into the box
    e.Evaluate(0.005, true, 0.2); // before the next contact time
    e.Evaluate(0.01, false, 0.3); // not an accepted state
    e.Evaluate(0.01, true, 0.4);  // evaluated again
    const auto table = e.Finish();
    EXPECT_NEAR(1500.0, e.Value(table, 0.1, "ContactForce", 0), 1e-3);
    EXPECT_NEAR(1500.0, e.Value(table, 0.2, "ContactForce", 0), 1e-3);
    EXPECT_NEAR(1500.0, e.Value(table, 0.3, "ContactForce", 0), 1e-3);
    EXPECT_NEAR(2000.0, e.Value(table, 0.4, "ContactForce", 0), 1e-3);
}

TEST(CollarContact, ClosestDistanceToABoxInFront) {
    Workers serial;
    ModelTest test("collar_closest");
    WriteBox(test.File("box.txt"), {6, -1, -1}, {8, 1, 1});
    Evaluations e(
        test, ModelXml(kIntegration,
                       std::string(kCalm) + Collar(kContact + "NumberOfDeteconPoints=\"1\" "
                                                              "MaximumDetectionRadius=\"3\" "
                                                              "TangentialContactStiffness=\"5\""),
                       ObjectAt("0,0,0")));
    e.Evaluate(0.0, true, 0.5);
    const auto table = e.Finish();
    EXPECT_NEAR(0.75, e.Value(table, 0.5, "ClosestDistnace", 0), 1e-6);
    EXPECT_NEAR(5.0, e.Value(table, 0.5, "ClosestPosition", 0), 1e-6);
    EXPECT_NEAR(0.0, e.Value(table, 0.5, "ContactForce", 0), 1e-9); // no contact
    EXPECT_NE(std::string::npos, test.Log().find("TangentialContactStiffness"));
}

// The wave heave moves towards the elevation by at most the change limit per accepted step,
// as the net connection's height shows; evaluations within a step see the step's heave.
TEST(CollarHeave, WaveModeSteps) {
    Workers serial;
    struct Case {
        const char* name;
        const char* sea;
        double t;
        std::vector<double> heights; // at each evaluation, accepted and not in turn
    };
    const Case cases[] = {
        {"calm water stays at 0", kCalm, 200.0, {0, 0, 0}},
        {"limited steps after the ramp", kRaised, 200.0, {-0.5, -0.5, -1.0, -1.0, -1.5}},
        {"half steps at 50 s", kRaised, 50.0, {-0.25, -0.25, -0.5, -0.5, -0.75, -0.75, -1.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest test("collar_wave_heave");
        Evaluations e(test, ModelXml(kIntegration,
                                     std::string(c.sea) +
                                         Collar("InputHeaveRAO=\"1\" NumNetConnections=\"1\" "
                                                "PosNetConnections=\"0\""),
                                     "<Connection C.NetConnectForce1=\"0,0,1000\"/>"));
        for (int i = 0; i < 16; ++i)
            e.x[size_t(13 * i + 2)] = 0.3; // the states' depth does not enter
        for (size_t k = 0; k < c.heights.size(); ++k) {
            e.Evaluate(c.t, k % 2 == 0, 0.1 * double(k + 1));
            for (int i = 0; i < 16; ++i)
                ASSERT_NEAR(0.0, e.SegmentAcceleration(i, 2), 1e-12)
                    << "no vertical force, segment " << i;
        }
        const auto table = e.Finish();
        for (size_t k = 0; k < c.heights.size(); ++k)
            EXPECT_NEAR(c.heights[k], e.Value(table, 0.1 * double(k + 1), "NetConnectPos1", 2),
                        1e-5)
                << "evaluation " << k;
    }
}

// Equal displacements of 3 m: a constant spline that every segment approaches at the speed
// limit, one step per accepted state.
TEST(CollarHeave, MeasuredModeFollowsAtTheSpeedLimit) {
    Workers serial;
    ModelTest test("collar_measured_heave");
    Evaluations e(test,
                  ModelXml(kIntegration,
                           std::string(kCalm) +
                               Collar("NumAccMeas=\"4\" PosAccMeas=\"0,1.5707963,3.14159,4.71\" "
                                      "NumNetConnections=\"2\" PosNetConnections=\"0,2\" "
                                      "MaximumVerticalVelocity=\"0.5\" "
                                      "IntegratorTimeStep=\"0.01\""),
                           "<Connection C.Disp1=\"3\" C.Disp2=\"3\" C.Disp3=\"3\" C.Disp4=\"3\" "
                           "C.NetConnectForce1=\"0,0,0\" C.NetConnectForce2=\"0,0,0\"/>"));
    double label = 0.0;
    for (int step = 0; step < 6; ++step) {
        e.Evaluate(0.01 * (step + 1), true, label += 0.1);
        e.Evaluate(0.01 * (step + 1) + 0.005, false, label += 0.1); // a stage: no change
    }
    const auto table = e.Finish();
    for (int k = 0; k < 12; ++k) {
        const double expected = 0.005 * (k / 2 + 1);
        EXPECT_NEAR(expected, e.Value(table, 0.1 * (k + 1), "NetConnectPos1", 2), 1e-6) << k;
        EXPECT_NEAR(expected, e.Value(table, 0.1 * (k + 1), "NetConnectPos2", 2), 1e-6) << k;
    }
}

TEST(CollarHeave, MeasurementAnglesAreSnappedToSegments) {
    Workers serial;
    ModelTest test("collar_snap");
    testing::internal::CaptureStdout();
    std::string message = "(no error)";
    try {
        auto sim = test.Build(
            ModelXml(kIntegration,
                     std::string(kCalm) + Collar("NumNetConnections=\"0\" NumAccMeas=\"3\" "
                                                 "PosAccMeas=\"0.26,2,4\" "),
                     "<Connection C.Disp1=\"0\" C.Disp2=\"0\" C.Disp3=\"0\"/>"));
    } catch (const CExceptions& e) {
        message = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("(no error)", message);
    // With 16 segments of 0.3927 rad: 0.26 -> 1 step, 2 -> 5 steps, 4 -> 10 steps.
    EXPECT_EQ("\nAcc pos #0: 0.26\nCorrected0: 0.392699\n\nAcc pos #1: 2\nCorrected1: 1.9635\n"
              "\nAcc pos #2: 4\nCorrected2: 3.92699\n\n",
              out);
}

TEST(CollarContactHeave, ErrorsNameTheFileTheRecordOrTheAngles) {
    Workers serial;
    struct Case {
        const char* label;
        const char* mesh; // text of box.txt; null: no file
        std::string collar;
        const char* message;
        bool contact = true;
    };
    const Case cases[] = {
        // Named as resolved, in the model's folder.
        {"no mesh file", nullptr, kContact,
         "/model_collar_contact_errors/box.txt\": cannot be opened"},
        {"short mesh file", "3\n0,0,0\n1,0,0\n", kContact,
         "Simobject <C>, Parameter <ObjectMeshFile>: Text mesh file \"box.txt\": vertex 3 of 3 "
         "is missing or malformed"},
        {"triangle index", "3\n0,0,0\n1,0,0\n0,1,0\n2\n0,1,2\n0,2,7\n", kContact,
         "Simobject <C>, Parameter <ObjectMeshFile>: Text mesh file \"box.txt\": triangle 2 of 2 "
         "names vertex 7, outside 0 to 2"},
        {"two measurements", nullptr, "NumAccMeas=\"2\" PosAccMeas=\"0,3\"",
         "Simobject <C>, Parameter <PosAccMeas>: needs at least 3 angles that increase strictly "
         "within one turn from the first once placed on their segments, got 0, 3 (on segments "
         "at 0, 3.14159)",
         false},
        {"two on one segment", nullptr, "NumAccMeas=\"3\" PosAccMeas=\"0,0.1,3\"",
         "Simobject <C>, Parameter <PosAccMeas>: needs at least 3 angles that increase strictly "
         "within one turn from the first once placed on their segments, got 0, 0.1, 3 (on "
         "segments at 0, 0, 3.14159)",
         false},
        {"a full turn from the first", nullptr, "NumAccMeas=\"3\" PosAccMeas=\"1,3,7.6\"",
         "Simobject <C>, Parameter <PosAccMeas>: needs at least 3 angles", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("collar_contact_errors");
        if (c.mesh != nullptr)
            std::ofstream(test.File("box.txt")) << c.mesh;
        std::string message = "(no error)";
        testing::internal::CaptureStdout();
        try {
            test.Build(
                ModelXml(kIntegration,
                         std::string(kCalm) +
                             Collar(c.contact ? c.collar : c.collar + " NumNetConnections=\"0\""),
                         c.contact ? ObjectAt("0,0,0") : ""));
        } catch (const CExceptions& e) {
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
