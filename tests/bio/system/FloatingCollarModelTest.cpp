// The floating collar through whole models: the engine loads the fish-farm library, and the
// tests check the floating equilibrium of the collar's immersion law, the circle, the
// connection loads and points, and the errors.
#include "CExceptions.h"
#include "IKvIntegrator.h"
#include "ModelStructure.h"
#include "ModelTest.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using testsupport::ModelTest;
using testsupport::ModelXml;

namespace {

const double kRho = 1025.0, kG = 9.81;

std::string Num(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

// The solver's workers for the runs of this file; restored afterwards.
struct Workers {
    explicit Workers(const char* count) {
        const char* saved = std::getenv("KORVO_SOLVER_WORKERS");
        had = saved != nullptr;
        if (had)
            old = saved;
        if (count != nullptr)
            setenv("KORVO_SOLVER_WORKERS", count, 1);
        else
            unsetenv("KORVO_SOLVER_WORKERS");
    }
    ~Workers() {
        if (had)
            setenv("KORVO_SOLVER_WORKERS", old.c_str(), 1);
        else
            unsetenv("KORVO_SOLVER_WORKERS");
    }
    bool had = false;
    std::string old;
};

struct Collar {
    int N = 16;
    double D = 10, d = 0.5, wall = 0.03, mu = 60, s = 0;
    bool doubleTube = false;
    double z0 = 0.0; // initial depth of the ring centre [m]
    // Linear damping of the heave; the radial rate alike along x and y, since the model
    // takes each world component with its own coefficient.
    std::string fluid = "Cb_potentialDampingArray=\"0.08,0.08,4\"";
    std::string extra; // further attributes

    double Ro() const { return d / 2; }
    double SegmentMass() const { return M_PI * D / N * mu; }
    double Volume() const { return M_PI / 4 * d * d * M_PI * D / N; }
    // The ring's radius once the joints have closed: the segments are straight and as long
    // as the arc, so the joint points meet on a polygon of that side length.
    double PolygonRadius() const { return M_PI * D / N / (2 * std::tan(M_PI / N)); }
    // Where the partly submerged tube carries the segment mass:
    // ((z / r_o) + 1) rho V_e / 2 = m_e.
    double Draft(double extraForcePerSegment = 0.0) const {
        const double tubes = doubleTube ? 2 : 1;
        const double carried = SegmentMass() + extraForcePerSegment / (tubes * kG);
        return Ro() * (2 * carried / (kRho * Volume()) - 1);
    }
    std::string Xml() const {
        return "<Lib LibName=\"dezEvu.dll\" SimObject=\"System/SimpleFloatingCollar\" Name=\"C\" "
               "NumElements=\"" +
               std::to_string(N) + "\" TimeConstant=\"0.01\" CollarRingDiameter=\"" + Num(D) +
               "\" CollarTubeDiameter=\"" + Num(d) + "\" CollarTubeThickness=\"" + Num(wall) +
               "\" CollarTubeMassPerMeter=\"" + Num(mu) + "\" isDoubleTubeCollar=\"" +
               (doubleTube ? "1" : "0") + "\" DistanceBetweenTubes=\"" + Num(s) +
               "\" InitialPositionNED=\"0,0," + Num(z0) + "\" " + fluid + " " +
               (extra.find("NumNetConnections") == std::string::npos ? "NumNetConnections=\"0\" "
                                                                     : "") +
               extra + "/>";
    }
};

const char* const kSea =
    "<Lib LibName=\"base\" SimObject=\"DefaultEnvironment\" Name=\"Sea\" Seadepth=\"100\"/>";

// One regular wave of the sea-environment library, travelling along x. Its elevation (z of
// the surface, z down) is -a sin(w t - k x), k = w^2 / g.
struct RegularWave {
    double a = 0.1, w = 0.5;
    double Eta(double t, double x) const { return -a * std::sin(w * t - w * w / kG * x); }
    std::string Xml() const {
        return "<Lib LibName=\"environment\" SimObject=\"DeepSeaGravityWaves\" Name=\"Sea\" "
               "Spectrum=\"Component\" NumberOfWaves=\"1\" WaveFrequency=\"" +
               Num(w) + "\" WaveAmplitude=\"" + Num(a) +
               "\" WaveDirection=\"0\" PhaseAngle=\"0\" DepthLayerThickness=\"100\"/>";
    }
};

std::string Integration(double end, const std::string& output = "object.C:states") {
    return "TOUTPUT=\"0,0:1:" + Num(end) + "," + Num(end) +
           "\" STEPSIZE=\"0.005\" INTEGRATORMETHOD=\"2\" FILEOUTPUT=\"" + output + "\"";
}

// A built model stepped here, with the collar's states read in place.
struct CollarRun {
    CollarRun(ModelTest& test, const std::string& xml) : sim(test.Build(xml)) {
        const std::vector<std::string> owners = sim->GetStateObjects();
        while (owners[size_t(first)] != "C")
            ++first;
    }
    const double* X() const { return sim->GetIntegrator()->GetStates(); }
    Eigen::Vector3d Pos(int i) const {
        const double* x = X() + first + 13 * i;
        return Eigen::Vector3d(x[0], x[1], x[2]);
    }
    Eigen::Vector3d Vel(int i) const {
        const double* x = X() + first + 13 * i + 3;
        return Eigen::Vector3d(x[0], x[1], x[2]);
    }
    bool Step() { return sim->PerformSingleStep() == StepResult::kRunning; }
    double Time() { return sim->GetTime(); }

    std::unique_ptr<CKvSim> sim;
    int first = 0;
};

// Steps to the end; the spread of the segments' distances from the centre, largest over
// the run.
double RunToEnd(CollarRun& run, int n) {
    double spread = 0.0;
    while (run.Step()) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < n; ++i) {
            const double r = run.Pos(i).head<2>().norm();
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        spread = std::max(spread, hi - lo);
    }
    return spread;
}

TEST(FloatingCollar, SettlesAtTheDraftThatCarriesItsMass) {
    Workers serial("0");
    // Drag taken component by component in the world frame would ovalise the contracting
    // ring a little; without it every segment sees the same loads.
    const std::string noDrag = " Cd_normal=\"0\" Cd_tangential=\"0\"";
    Collar single;
    single.fluid += noDrag;
    Collar twin;
    twin.fluid += noDrag;
    twin.N = 12;
    twin.D = 20;
    twin.d = 0.4;
    twin.wall = 0.025;
    twin.mu = 30;
    twin.s = 0.5;
    twin.doubleTube = true;
    for (const Collar* c : {&single, &twin}) {
        SCOPED_TRACE(c->doubleTube ? "double tube" : "single tube");
        ModelTest test("collar_draft");
        CollarRun run(test, ModelXml(Integration(12.0), std::string(kSea) + c->Xml()));
        const double spread = RunToEnd(run, c->N);
        const double expected = c->Draft();
        ASSERT_GT(expected, -c->Ro()); // partly submerged
        ASSERT_LT(expected, c->Ro());
        for (int i = 0; i < c->N; ++i) {
            EXPECT_NEAR(expected, run.Pos(i).z(), 0.01 * c->Ro()) << "segment " << i;
            EXPECT_LT(run.Vel(i).norm(), 1e-3) << "segment " << i;
        }
        EXPECT_NEAR(c->PolygonRadius(), run.Pos(0).head<2>().norm(), 1e-4);
        EXPECT_LT(spread, 1e-5);
    }
}

// Equal downward forces on every net connection sink the collar by the immersion that
// carries them.
TEST(FloatingCollar, NetLoadsSinkItByTheImmersionThatCarriesThem) {
    Workers serial("0");
    Collar c;
    const double force = 300.0; // per segment [N]
    std::string angles, connections = "<Connection";
    for (int j = 0; j < c.N; ++j) {
        angles += (j ? "," : "") + Num(2 * M_PI * j / c.N);
        connections += " C.NetConnectForce" + std::to_string(j + 1) + "=\"0,0," + Num(force) + "\"";
    }
    c.extra = "NumNetConnections=\"16\" PosNetConnections=\"" + angles + "\"";
    ModelTest test("collar_loaded");
    CollarRun run(test,
                  ModelXml(Integration(12.0), std::string(kSea) + c.Xml(), connections + "/>"));
    RunToEnd(run, c.N);
    for (int i = 0; i < c.N; ++i)
        EXPECT_NEAR(c.Draft(force), run.Pos(i).z(), 0.01 * c.Ro()) << "segment " << i;
}

// The connection points of a ring at rest with given velocities, read straight from the
// states in results rows, with no derivative evaluation before or between them.
TEST(FloatingCollar, ConnectionPointsInterpolateBetweenSegments) {
    Workers serial("0");
    Collar c;
    c.N = 6;
    c.s = 0.5;
    c.doubleTube = true;
    const double step = 2 * M_PI / c.N;
    // 0; just below segment 1; within half a segment below 2 pi; beyond one turn.
    const double angles[4] = {0.0, 0.99 * step, 2 * M_PI - 0.1 * step, 2 * M_PI + 1.2 * step};
    c.extra = "NumNetConnections=\"4\" PosNetConnections=\"" + Num(angles[0]) + "," +
              Num(angles[1]) + "," + Num(angles[2]) + "," + Num(angles[3]) + "\"";
    std::string states;
    for (int i = 0; i < c.N; ++i) {
        const double th = i * step, r = c.D / 2;
        const double q[4] = {
            std::cos(M_PI / 4) * std::cos(th / 2), -std::sin(M_PI / 4) * std::cos(th / 2),
            -std::sin(M_PI / 4) * std::sin(th / 2), std::cos(M_PI / 4) * std::sin(th / 2)};
        const double v[13] = {r * std::cos(th),
                              r * std::sin(th),
                              0,
                              1.0 * i,
                              2.0 * i,
                              3.0 * i,
                              q[0],
                              q[1],
                              q[2],
                              q[3],
                              0,
                              0,
                              0};
        for (double x : v)
            states += (states.empty() ? "" : ",") + Num(x);
    }
    std::string connections = "<Connection";
    for (int j = 1; j <= 4; ++j)
        connections += " C.NetConnectForce" + std::to_string(j) + "=\"0,0,0\"";
    ModelTest test("collar_points");
    auto sim = test.Build(ModelXml(Integration(1.0, "object.C:ports"), std::string(kSea) + c.Xml(),
                                   connections + "/>",
                                   "<InitialCondition C.ringstates=\"" + states + "\"/>"));
    ModelStructure* model = sim->GetModelStructure();
    std::vector<double> x(sim->GetIntegrator()->GetStates(),
                          sim->GetIntegrator()->GetStates() + model->GetNumStates());
    model->WriteOutput(0.25, x.data());
    model->WriteOutput(0.5, x.data());
    sim.reset();
    const testsupport::ResultsTable table = test.Results();
    auto port = [&](const std::string& name, double t) {
        size_t row = 0;
        while (table.times[row] != t)
            ++row;
        std::vector<double> out;
        for (int k = 0; k < 3; ++k)
            out.push_back(table.rows[row][table.ColumnIndex("C", name + "_" + std::to_string(k))]);
        return out;
    };
    const double rInner = c.D / 2 - c.s;
    auto inner = [&](int i) {
        return Eigen::Vector3d(rInner * std::cos(i * step), rInner * std::sin(i * step), 0);
    };
    auto vel = [&](int i) { return Eigen::Vector3d(1.0 * i, 2.0 * i, 3.0 * i); };
    struct Expect {
        int from, to;
        double lambda;
    };
    const Expect expect[4] = {{0, 1, 0.0}, {0, 1, 0.99}, {5, 0, 0.9}, {1, 2, 0.2}};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const Expect& e = expect[j];
        const Eigen::Vector3d p = inner(e.from) + (inner(e.to) - inner(e.from)) * e.lambda;
        const Eigen::Vector3d v = vel(e.from) + (vel(e.to) - vel(e.from)) * e.lambda;
        for (double t : {0.25, 0.5}) {
            const std::vector<double> gotP = port("NetConnectPos" + std::to_string(j + 1), t);
            const std::vector<double> gotV = port("NetConnectVel" + std::to_string(j + 1), t);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p[k], gotP[size_t(k)], 1e-6);
                EXPECT_NEAR(v[k], gotV[size_t(k)], 1e-6);
            }
        }
    }
}

// The vertical acceleration each segment gets from a downward force on one net
// connection, over that of the unloaded collar.
std::vector<double> ExtraHeaveAcceleration(const std::string& connectionAttributes) {
    Collar c;
    std::vector<double> result(size_t(c.N), 0.0);
    for (double force : {0.0, 1000.0}) {
        c.extra = "NumNetConnections=\"1\" PosNetConnections=\"0\" " + connectionAttributes;
        ModelTest test("collar_index");
        auto sim =
            test.Build(ModelXml(Integration(1.0), std::string(kSea) + c.Xml(),
                                "<Connection C.NetConnectForce1=\"0,0," + Num(force) + "\"/>"));
        ModelStructure* model = sim->GetModelStructure();
        std::vector<double> x(sim->GetIntegrator()->GetStates(),
                              sim->GetIntegrator()->GetStates() + model->GetNumStates());
        std::vector<double> dx(x.size());
        model->OdeFcn(0.0, x.data(), dx.data(), true);
        for (int i = 0; i < c.N; ++i)
            result[size_t(i)] += (force > 0 ? 1 : -1) * dx[size_t(13 * i + 5)];
    }
    return result;
}

TEST(FloatingCollar, AnExplicitIndexMovesTheForceToItsSegment) {
    Workers serial("0");
    // A connection at angle 0 loads segment 0, or segment 5 when its index says so.
    const std::vector<double> own = ExtraHeaveAcceleration("");
    const std::vector<double> named = ExtraHeaveAcceleration("IndexNetConnections=\"5\"");
    EXPECT_GT(own[0], 2 * own[5]);
    EXPECT_GT(named[5], 2 * named[0]);
    EXPECT_GT(named[5], 2 * own[5]);
}

// A wave much longer than the collar and slower than its heave: every segment rides on the
// local surface.
TEST(FloatingCollar, SegmentsHeaveWithALongWave) {
    Workers serial("0");
    const RegularWave wave;
    Collar c;
    c.z0 = c.Draft(); // starts afloat
    ModelTest test("collar_wave");
    CollarRun run(test, ModelXml(Integration(20.0), wave.Xml() + c.Xml()));
    double worst = 0.0;
    while (run.Step()) {
        if (run.Time() < 3.0)
            continue;
        for (int i = 0; i < c.N; ++i) {
            const Eigen::Vector3d p = run.Pos(i);
            worst = std::max(worst, std::abs(p.z() - c.Draft() - wave.Eta(run.Time(), p.x())));
        }
    }
    EXPECT_LT(worst, 0.1 * wave.a);
}

// In waves, the force set queries the environment from the solver's workers.
TEST(FloatingCollar, WorkersGiveTheCallingThreadsResult) {
    std::vector<Eigen::Vector3d> ends[2];
    // The calling thread; one worker per hardware thread, given explicitly, since by default
    // a collar this small keeps to the calling thread.
    const std::string hardware = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
    const char* counts[2] = {"0", hardware.c_str()};
    for (int k = 0; k < 2; ++k) {
        Workers workers(counts[k]);
        Collar c;
        c.extra = "NumNetConnections=\"2\" PosNetConnections=\"0.3,3.5\"";
        ModelTest test("collar_workers");
        CollarRun run(test, ModelXml(Integration(0.5), RegularWave().Xml() + c.Xml(),
                                     "<Connection C.NetConnectForce1=\"100,0,500\" "
                                     "C.NetConnectForce2=\"0,-200,100\"/>"));
        RunToEnd(run, c.N);
        for (int i = 0; i < c.N; ++i)
            ends[k].push_back(run.Pos(i));
    }
    for (size_t i = 0; i < ends[0].size(); ++i)
        EXPECT_LT((ends[0][i] - ends[1][i]).norm(), 1e-6) << "segment " << i;
}

// The example, cut to its first seconds: the collar rides the wave, the fastening points
// stay on the outer tube.
TEST(FloatingCollar, ExampleInWaves) {
    Workers serial("0");
    std::string xml = testsupport::ReadFile(testsupport::SourceDir() +
                                            "/examples/bio/floating_collar_in_waves.xml");
    const std::string span = "TOUTPUT=\"0,0:0.1:60,60\"";
    ASSERT_NE(std::string::npos, xml.find(span));
    xml.replace(xml.find(span), span.size(), "TOUTPUT=\"0,0:0.1:5,5\"");
    ModelTest test("collar_example");
    EXPECT_EQ(StepResult::kEnded, test.Run(xml));
    const testsupport::ResultsTable table = test.Results();
    ASSERT_EQ(51u, table.times.size());
    const std::vector<double> x = table.Column("Collar", "FastConnectPos1_0");
    const std::vector<double> z = table.Column("Collar", "FastConnectPos1_2");
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(10.0, x[i], 0.3) << table.times[i];
        EXPECT_LT(std::abs(z[i]), 0.5 + 0.225) << table.times[i]; // wave and tube radius
    }
}

TEST(FloatingCollar, ErrorsNameTheParameterAndTheValue) {
    Workers serial("0");
    struct Case {
        const char* label;
        std::string sea;
        std::string replace; // attribute text replacing its default
        const char* message;
    };
    auto with = [](const std::string& from, const std::string& to, const std::string& extra = "") {
        Collar c;
        c.extra = extra;
        std::string xml = c.Xml();
        if (!from.empty())
            xml.replace(xml.find(from), from.size(), to);
        return xml;
    };
    const Case cases[] = {
        {"no environment", "", "",
         "Simobject <C>: Required CSeaEnvironment resource not available, use "
         "<DefaultEnvironment> in <KvSimBaseLibrary> in simulation model"},
        {"segments", kSea, with("NumElements=\"16\"", "NumElements=\"2\""),
         "Simobject <C>, Parameter <NumElements>: must be at least 3, got 2"},
        {"time constant", kSea, with("TimeConstant=\"0.01\"", "TimeConstant=\"0\""),
         "Simobject <C>, Parameter <TimeConstant>: must be greater than 0, got 0"},
        {"ring diameter", kSea, with("CollarRingDiameter=\"10\"", "CollarRingDiameter=\"-3\""),
         "Simobject <C>, Parameter <CollarRingDiameter>: must be greater than 0, got -3"},
        {"infinite ring", kSea, with("CollarRingDiameter=\"10\"", "CollarRingDiameter=\"inf\""),
         "Simobject <C>, Parameter <CollarRingDiameter>: must be greater than 0, got INF"},
        {"tube diameter", kSea, with("CollarTubeDiameter=\"0.5\"", "CollarTubeDiameter=\"0\""),
         "Simobject <C>, Parameter <CollarTubeDiameter>: must be greater than 0, got 0"},
        {"wall", kSea, with("CollarTubeThickness=\"0.03\"", "CollarTubeThickness=\"0.3\""),
         "Simobject <C>, Parameter <CollarTubeThickness>: must lie in (0, 0.25] (half the tube "
         "diameter), got 0.3"},
        {"mass", kSea, with("CollarTubeMassPerMeter=\"60\"", "CollarTubeMassPerMeter=\"0\""),
         "Simobject <C>, Parameter <CollarTubeMassPerMeter>: must be greater than 0, got 0"},
        {"count", kSea, with("", "", "NumNetConnections=\"-1\""),
         "Simobject <C>, Parameter <NumNetConnections>: must be 0 or more, got -1"},
        {"index", kSea,
         with("", "", "NumNetConnections=\"1\" PosNetConnections=\"1\" IndexNetConnections=\"16\""),
         "Simobject <C>, Parameter <IndexNetConnections>: segment index 16 lies outside 0 to 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelTest test("collar_errors");
        std::string message = "(no error)";
        try {
            test.Build(ModelXml(Integration(1.0),
                                c.sea + (c.replace.empty() ? Collar().Xml() : c.replace)));
        } catch (const CExceptions& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
