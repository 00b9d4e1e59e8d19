// The purse-seine objects through a test creator: the operation's schedule, warps, net-bin
// factor and file rows, the buoy's switch and the seine vessel's attractors.
#include "CExceptions.h"
#include "FisheryTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "cables/CAttractor.h"
#include "seine/CSeineConnector.h"
#include "seine/CSeineOperation.h"
#include "vessels/CVessel_Deploy.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;
using testsupport::ScratchDir;

namespace {

// Positions that move with time, so that rows can be checked against the inputs.
void PWing(double T, const double*, double* out) {
    out[0] = 3 * T;
    out[1] = -1;
    out[2] = 4;
}
void SWing(double T, const double*, double* out) {
    out[0] = 10 + T;
    out[1] = 2 * T;
    out[2] = 1;
}

struct Operation {
    explicit Operation(std::map<std::string, std::string> params) : creator("Op", params) {
        op = std::make_unique<CSeineOperation>("Op", &creator);
        creator.EndConstruction();
        computations = fisherytest::InstallComputations(creator, *op);
        creator.ConnectAllConstant(0.0);
        ports.push_back(std::make_unique<TestPort>(3, [](double T, const double*, double* out) {
            out[0] = 7 * T;
            out[1] = -T;
            out[2] = 5;
        }));
        creator.Connect("VesselPos", ports.back().get());
        for (const char* wing : {"NetPWingPos", "PBridlePos"}) {
            ports.push_back(std::make_unique<TestPort>(3, PWing));
            creator.Connect(wing, ports.back().get());
        }
        for (const char* wing : {"NetSWingPos", "SBridlePos"}) {
            ports.push_back(std::make_unique<TestPort>(3, SWing));
            creator.Connect(wing, ports.back().get());
        }
        creator.publishedResources["NetBin"] = static_cast<CAttractorBase*>(&bin);
        op->FinalSetup(0, nullptr, &creator);
    }
    double Out(const std::string& port, double T) { return creator.Read(*op, port, T)[0]; }

    TestCreator creator;
    std::unique_ptr<CSeineOperation> op;
    std::vector<std::unique_ptr<fisherytest::Computation>> computations;
    std::vector<std::unique_ptr<TestPort>> ports;
    CAttractorNetBin bin;
};

std::map<std::string, std::string> Own() {
    return {{"AttractorNameWarps", "WarpBin"},
            {"AttractorNameNet", "NetBin"},
            {"WarpLength", "200"},
            {"AddedTrackLength", "40"},
            {"SpreadAngle", "90"},
            {"SetSpeed", "5"},
            {"WinchHaulSpeed", "2"},
            {"MinWarpLength", "30"},
            {"TowHeading", "20"},
            {"HaulSpeed", "0.7"}};
}

TEST(SeineOperation, ScheduleFromItsParameters) {
    Operation o(Own());
    const double L = 2 * 200 + 40, s = std::sin(M_PI / 4);
    const double net = s * L / (s + 1), leg = 0.5 * (L - net) / 5;
    const double t[6] = {10,
                         10 + leg,
                         10 + leg + net / 5,
                         10 + 2 * leg + net / 5,
                         10 + 2 * leg + net / 5 + (200 - 30) / 2.0,
                         10 + 2 * leg + net / 5 + (200 - 30) / 2.0 + 100};
    for (int i = 1; i <= 6; ++i)
        EXPECT_NEAR(o.op->SwitchTime(i), t[i - 1], 1e-9) << i;
    const double tow = 20 * M_PI / 180;
    const double headings[7] = {
        0, tow + M_PI - M_PI / 4, tow + 3 * M_PI / 2, tow + M_PI / 4, tow, tow, tow};
    const double speeds[7] = {4, 5, 5, 5, 2, 0.7, 0.5};
    // Strict switches; "WarpConnectedVessel" only before t1 and while towing.
    struct Step {
        double T;
        int phase;
    };
    const Step steps[] = {{0, 0},        {10, 0},       {10 + 1e-9, 1}, {t[1], 1},    {t[1] + 1, 2},
                          {t[2] + 1, 3}, {t[3] + 1, 4}, {t[4] + 1, 5},  {t[5] + 1, 6}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.T);
        EXPECT_EQ(o.Out("WarpConnectedVessel", st.T), st.phase == 0 || st.phase == 4 ? 1 : 0);
        EXPECT_NEAR(o.Out("VesselHeading", st.T), headings[st.phase], 1e-12);
        EXPECT_EQ(o.Out("VesselSpeed", st.T), speeds[st.phase]);
        o.op->StateUpdate(st.T, nullptr, nullptr);
        EXPECT_EQ(o.op->Phase(), st.phase);
    }
    // Every read answers for its own time: back at 0 the vessel holds the warps again.
    EXPECT_EQ(o.Out("WarpConnectedVessel", 0), 1);
    EXPECT_EQ(o.Out("VesselSpeed", 0), speeds[0]);
}

TEST(SeineOperation, BuoyWarpsAndNetBin) {
    Operation o(Own());
    // Before the set the buoy goes with the vessel; then it keeps the vessel's x, y of the
    // last step start of phase 0.
    EXPECT_EQ(o.creator.Read(*o.op, "BuoyPos", 2), (std::vector<double>{14, -2, 0}));
    for (double T : {4.0, 9.0, 15.0})
        o.op->StateUpdate(T, nullptr, nullptr);
    const auto buoy = o.creator.Read(*o.op, "BuoyPos", 20);
    EXPECT_EQ(buoy, (std::vector<double>{63, -9, 0}));

    // The net is held 101 times harder at 0 s, 51 at 2.5 s, normally from 5 s on, set at
    // each step start.
    Operation fresh(Own());
    for (const auto& [T, factor] :
         std::vector<std::pair<double, double>>{{0, 101}, {2.5, 51}, {4.9, 3}, {5, 1}, {8, 1}}) {
        fresh.op->StateUpdate(T, nullptr, nullptr);
        EXPECT_NEAR(fresh.bin.Factor(), factor, 1e-9) << T;
    }

    // While hauling the warps shorten by 0.7 m per second from t5, down to MinWarpLength,
    // and stay there; when hauling ends they keep their length. Each read answers for its
    // own time, in any order.
    auto shortWarps = Own();
    shortWarps["WarpLength"] = "50";
    shortWarps["MinWarpLength"] = "20";
    Operation haul(shortWarps);
    const double t5 = haul.op->SwitchTime(5);
    EXPECT_EQ(haul.Out("PWarpLength", t5), 50);
    for (int k : {1, 20, 10, 42, 43, 100, 120, 5}) {
        const double T = t5 + k;
        const double p = haul.Out("PWarpLength", T);
        EXPECT_NEAR(p, std::max(50 - 0.7 * std::min(k, 100), 20.0), 1e-9) << T;
        EXPECT_EQ(haul.Out("SWarpLength", T), p);
    }
    EXPECT_EQ(haul.Out("PWarpLength", t5 + 120), 20);
}

// Rows at the first step start past the period, strictly: steps starting at 0, 0.5, 1.0,
// 1.5 and 2.6 s write rows at 0, 1.5 and 2.6 s, with the spreads of the inputs at those
// times.
TEST(SeineOperation, FileRows) {
    ScratchDir dir("seine_file");
    auto params = Own();
    params["Fileoutput"] = "1";
    params["Outputfile"] = dir.File("seine.csv");
    params["TensionFilterConstant"] = "0.5";
    {
        Operation o(params);
        o.ports.push_back(std::make_unique<TestPort>(std::vector<double>{100}));
        o.creator.Connect("PBridleTension", o.ports.back().get());
        o.ports.push_back(std::make_unique<TestPort>(std::vector<double>{300}));
        o.creator.Connect("SBridleTension", o.ports.back().get());
        for (double T : {0.0, 0.5, 1.0, 1.5, 2.6, 11.0})
            o.op->StateUpdate(T, nullptr, nullptr);
    }
    std::istringstream file(testsupport::ReadFile(dir.File("seine.csv")));
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "Time; Phase; Speed; Heading; WingSpread; Bridlespread; BridleTensionSb; "
                    "BridleTensionPrt; NetNormalSpeed; NetTangentialSpeed");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(file, line)) {
        EXPECT_EQ(line.find("; "), std::string::npos) << line;
        std::vector<std::string> fields;
        std::istringstream in(line);
        std::string f;
        while (std::getline(in, f, ';'))
            fields.push_back(f);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 4u);
    const double times[4] = {0, 1.5, 2.6, 11};
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(times[r]);
        ASSERT_EQ(rows[r].size(), 10u);
        EXPECT_DOUBLE_EQ(std::stod(rows[r][0]), times[r]);
        double p[3], s[3];
        PWing(times[r], nullptr, p);
        SWing(times[r], nullptr, s);
        const double spread =
            std::sqrt((s[0] - p[0]) * (s[0] - p[0]) + (s[1] - p[1]) * (s[1] - p[1]) +
                      (s[2] - p[2]) * (s[2] - p[2]));
        EXPECT_NEAR(std::stod(rows[r][4]), spread, 1e-5 * spread);
        EXPECT_NEAR(std::stod(rows[r][5]), spread, 1e-5 * spread);
    }
    EXPECT_EQ(rows[0][1], "Not set");
    EXPECT_EQ(rows[0][2], "4");
    // The first filter step takes the tensions as they are (one start-up frame), the next
    // move half way: here they do not change.
    EXPECT_EQ(rows[0][6], "300");
    EXPECT_EQ(rows[0][7], "100");
    // While the first leg is set the net speeds are 0.
    EXPECT_EQ(rows[3][1], "Setting first leg");
    EXPECT_EQ(rows[3][8], "0");
    EXPECT_EQ(rows[3][9], "0");
}

TEST(SeineOperation, Errors) {
    auto bad = Own();
    bad["Fileoutput"] = "1";
    bad["Outputfile"] = "/nonexistent-folder/seine.csv";
    struct Case {
        std::map<std::string, std::string> params;
        std::string message;
    };
    auto noWarps = Own();
    noWarps.erase("AttractorNameWarps");
    auto noNet = Own();
    noNet.erase("AttractorNameNet");
    const Case cases[] = {
        {bad, "Simobject <Op>: In CSeineOperation. Object Op is unable to open file "
              "/nonexistent-folder/seine.csv"},
        {noWarps, "Simobject <Op>, Parameter <AttractorNameWarps>: "},
        {noNet, "Simobject <Op>, Parameter <AttractorNameNet>: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestCreator creator("Op", c.params);
        try {
            CSeineOperation op("Op", &creator);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(SeineBuoy, SwitchesBothValuesTogether) {
    struct Case {
        double connected;
        bool second;
    };
    for (const Case& c : {Case{0.5, false}, Case{0.51, true}, Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.connected);
        TestCreator creator("Buoy");
        CSeineConnector buoy("Buoy", &creator);
        creator.EndConstruction();
        TestPort connected(std::vector<double>{c.connected}), p1({1, 2, 3}), v1({4, 5, 6}),
            p2({7, 8, 9}), v2({10, 11, 12});
        creator.Connect("Connected", &connected);
        creator.Connect("Pos1", &p1);
        creator.Connect("Vel1", &v1);
        creator.Connect("Pos2", &p2);
        creator.Connect("Vel2", &v2);
        EXPECT_EQ(creator.Read(buoy, "Pos", 0), c.second ? p2.values : p1.values);
        EXPECT_EQ(creator.Read(buoy, "Vel", 0), c.second ? v2.values : v1.values);
    }
}

// Both attractors sit 2 m above the surface at the vessel, whatever its heading, move
// with it from step start to step start, and are published under the names given.
TEST(SeineVessel, AttractorsFollowTheVessel) {
    TestCreator creator("Vessel", {{"AttractorNameNet", "NetBin"},
                                   {"AttractorNameWarp", "WarpBin"},
                                   {"AttractorDampingNet", "0"},
                                   {"AttractorStiffnessNet", "10"},
                                   {"AttractorRadiusNet", "100"}});
    CVessel_Deploy vessel("Vessel", &creator);
    creator.EndConstruction();
    const auto computations = fisherytest::InstallComputations(creator, vessel);
    TestPort heading(std::vector<double>{0.4}), speed(std::vector<double>{3});
    creator.Connect("Heading", &heading);
    creator.Connect("Vel", &speed);
    ASSERT_EQ(creator.sharedResources.count("NetBin"), 1u);
    ASSERT_EQ(creator.sharedResources.count("WarpBin"), 1u);
    auto* net = static_cast<CAttractorBase*>(creator.sharedResources.at("NetBin"));
    std::vector<double> x = {12, -7, 2.5};
    vessel.StateUpdate(0, x.data(), nullptr);
    // With damping 0: F = -k (p - a), so a = p + F / k.
    const double p[3] = {0, 0, 0}, still[3] = {3 * std::cos(2.5), 3 * std::sin(2.5), 0};
    double F[3];
    net->ComputeForce(F, p, still);
    EXPECT_NEAR(F[0] / 10, 12, 1e-9);
    EXPECT_NEAR(F[1] / 10, -7, 1e-9);
    EXPECT_NEAR(F[2] / 10, -2, 1e-9);
    // The wanted heading and speed come from the inputs.
    std::vector<double> dx(3);
    vessel.OdeFcn(0, x.data(), dx.data(), true);
    EXPECT_NEAR(dx[0], 3 * std::cos(2.5), 1e-12);
    EXPECT_NEAR(dx[2], 0.1 * 0 + 0.01 * (0.4 - 2.5), 1e-12);
}

} // namespace
