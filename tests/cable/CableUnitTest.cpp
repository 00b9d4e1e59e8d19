// Springs, cables and the virtual current driven through a test creator, and the coloured
// point strip on a scene without a render system.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "DynamicColouredMesh.h"
#include "HeadlessScene.h"
#include "IStateUpdater.h"
#include "VirtualCurrent.h"
#include "environment/CDefaultEnvironment.h"

#include <OgreHardwareBuffer.h>
#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace basetest;

namespace {

void ExpectNear(const std::vector<double>& expected, const std::vector<double>& actual,
                double tol = 1e-12) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tol) << "element " << i;
}

// The positions the manual object holds, read back from its vertex buffer.
std::vector<Ogre::Vector3> MeshPositions(Ogre::ManualObject* manual) {
    const Ogre::RenderOperation* op = manual->getSections()[0]->getRenderOperation();
    const Ogre::VertexElement* pos =
        op->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        op->vertexData->vertexBufferBinding->getBuffer(pos->getSource());
    std::vector<Ogre::Vector3> out;
    const auto* base =
        static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < op->vertexData->vertexCount; ++i) {
        float* p = nullptr;
        pos->baseVertexPointerToElement(
            const_cast<unsigned char*>(base) + i * buffer->getVertexSize(), &p);
        out.emplace_back(p[0], p[1], p[2]);
    }
    buffer->unlock();
    return out;
}

TEST(DynamicColouredMesh, ZeroColourKeepsTheVertexColourAndUpdateMovesTheVertices) {
    viewtest::HeadlessScene scene;
    DynamicColouredMesh mesh(scene.Scene(), Ogre::RenderOperation::OT_LINE_LIST, 3,
                             Ogre::ColourValue(1, 1, 1, 1));
    ASSERT_EQ(mesh.VertexCount(), 3);
    EXPECT_EQ(mesh.Object()->getParentSceneNode()->getParentSceneNode(),
              scene.Scene()->getRootSceneNode());
    mesh.SetVertex(0, 1.0, 2.0, 3.0, Ogre::ColourValue(0, 0, 0, 0));
    mesh.SetVertex(1, -1.0, 0.5, 7.0, Ogre::ColourValue(0, 0, 0, 0.5f));
    mesh.SetVertex(2, 4.0, 5.0, 6.0, Ogre::ColourValue::ZERO);
    EXPECT_EQ(mesh.Colour(0), Ogre::ColourValue(1, 1, 1, 1));
    EXPECT_EQ(mesh.Colour(1), Ogre::ColourValue(0, 0, 0, 0.5f));
    EXPECT_EQ(mesh.Colour(2), Ogre::ColourValue(1, 1, 1, 1));
    for (const auto& p : MeshPositions(mesh.Object()))
        EXPECT_EQ(p, Ogre::Vector3::ZERO);
    mesh.Update();
    const auto p = MeshPositions(mesh.Object());
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(p[1], Ogre::Vector3(-1, 0.5f, 7));
    EXPECT_EQ(p[2], Ogre::Vector3(4, 5, 6));
}

// The ends' positions arrive through test ports the test moves.
struct SpringRig {
    explicit SpringRig(Params params = {{"Stiffness", "10"}, {"RelaxedLength", "4"}})
        : spring("Cable/LinearSpring", std::move(params)) {
        spring.creator.Connect("PosA", &a);
        spring.creator.Connect("PosB", &b);
        spring.creator.EndConstruction();
    }
    std::vector<double> Force(const char* port, double t) {
        return spring.creator.Read(*spring.object, port, t);
    }
    Built spring;
    TestPort a{{0.0, 0.0, 0.0}};
    TestPort b{{3.0, 4.0, 0.0}};
};

TEST(LinearSpring, ForceAlongTheLineWithTheSignOfTheStretch) {
    struct Case {
        const char* what;
        std::vector<double> a, b, forceA;
    };
    const Case cases[] = {
        // s = 5 > L0 = 4: f = -10, pulling A towards B.
        {"stretched", {0, 0, 0}, {3, 4, 0}, {6, 8, 0}},
        // s = 2.5 < 4: pushes A away from B.
        {"compressed", {0, 0, 0}, {1.5, 2, 0}, {-9, -12, 0}},
        {"relaxed", {1, 1, 1}, {1, 1, 5}, {0, 0, 0}},
        // No direction: s is taken as 1 and the difference is zero.
        {"coincident", {2, 2, 2}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpringRig rig;
        rig.a.values = c.a;
        rig.b.values = c.b;
        ExpectNear(c.forceA, rig.Force("ForceA", 1.0));
        const std::vector<double> forceB = {-c.forceA[0], -c.forceA[1], -c.forceA[2]};
        ExpectNear(forceB, rig.Force("ForceB", 1.0), 1e-12);
    }
}

TEST(LinearSpring, EveryReadSeesTheEndsItIsGiven) {
    SpringRig rig;
    ExpectNear({6, 8, 0}, rig.Force("ForceA", 1.0));
    rig.b.values = {0.0, 0.0, 8.0};
    // Another state at the same time, or an earlier time, gives its own forces.
    ExpectNear({0, 0, 40}, rig.Force("ForceA", 1.0));
    ExpectNear({0, 0, -40}, rig.Force("ForceB", 0.5));
    ExpectNear({0, 0, 40}, rig.Force("ForceA", 1.5));
}

TEST(LinearSpring, MissingParametersAreTheCreatorsError) {
    EXPECT_EQ(ConstructionError("Cable/LinearSpring", {{"Stiffness", "1"}}),
              "Simobject <B>, Parameter <RelaxedLength>: requested but not found");
    EXPECT_EQ(ConstructionError("Cable/LinearSpring", {{"RelaxedLength", "1"}}),
              "Simobject <B>, Parameter <Stiffness>: requested but not found");
}

TEST(LinearSpring, DrawsOneLineBetweenItsEnds) {
    viewtest::HeadlessScene scene;
    SpringRig rig;
    rig.spring.object->RenderInit(Ogre::Root::getSingletonPtr(), &rig.spring.creator);
    rig.spring.object->RenderUpdate(0.0, nullptr);
    Ogre::SceneNode* root = scene.Scene()->getRootSceneNode();
    ASSERT_EQ(root->numChildren(), 1u);
    auto* node = static_cast<Ogre::SceneNode*>(root->getChildren()[0]);
    auto* manual = static_cast<Ogre::ManualObject*>(node->getAttachedObject(0));
    EXPECT_EQ(manual->getSections()[0]->getRenderOperation()->operationType,
              Ogre::RenderOperation::OT_LINE_LIST);
    const auto p = MeshPositions(manual);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], Ogre::Vector3(0, 0, 0));
    EXPECT_EQ(p[1], Ogre::Vector3(3, 4, 0));
}

// The virtual current's states per layer: current (2), integral (2), filtered error (2).
struct CurrentRig {
    explicit CurrentRig(Params extra = {}) : vc("Adaptive/VirtualCurrent", Merge(extra)) {
        for (size_t i = 0; i < errors.size() && vc.creator.inputs.size() > i; ++i)
            vc.creator.Connect("PlanarError_L" + std::to_string(i + 1), &errors[i]);
        vc.creator.EndConstruction();
        vc.creator.BindComputations(*vc.object);
    }
    static Params Merge(const Params& extra) {
        Params p = {{"ProportionalGain", "2"},         {"IntegralGain", "3"},
                    {"IntegralSaturation", "1"},       {"DerivativeGain", "5"},
                    {"DerivativeTimeConstant", "0.5"}, {"DepthLayerThickness", "5,15"}};
        for (const auto& [k, v] : extra)
            p[k] = v;
        return p;
    }
    Built vc;
    std::vector<TestPort> errors{TestPort({0.0, 0.0}), TestPort({0.0, 0.0})};
};

TEST(VirtualCurrent, IntegralStopsGrowingBeyondTheSaturationOnly) {
    struct Case {
        double I, e, dI;
    };
    // S = 1.
    const Case cases[] = {{1.2, 0.3, 0.0},  {1.2, -0.3, -0.3}, {-1.2, -0.3, 0.0},
                          {-1.2, 0.3, 0.3}, {0.9, 0.3, 0.3},   {1.0, 0.3, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.I) + " " + std::to_string(c.e));
        CurrentRig rig;
        rig.errors[0].values = {c.e, -c.e};
        std::vector<double> x(12, 0.0), dx(12, 0.0);
        x[2] = c.I;
        x[3] = -c.I;
        x[4] = 0.1; // filtered error
        rig.vc.object->OdeFcn(0.0, x.data(), dx.data(), true);
        EXPECT_DOUBLE_EQ(dx[2], c.dI);
        EXPECT_DOUBLE_EQ(dx[3], -c.dI);
        // The current's rate takes the integral and filter states, not their rates.
        EXPECT_DOUBLE_EQ(dx[4], (c.e - 0.1) / 0.5);
        EXPECT_DOUBLE_EQ(dx[0], 3 * c.I + 2 * c.e + 5 * (c.e - 0.1) / 0.5);
    }
}

TEST(VirtualCurrent, FieldInterpolatesBetweenLayerDepths) {
    struct Case {
        double z;
        Vec3 current;
    };
    // Layers at 5 m with (1, 0) and at 15 m with (0, 1).
    const Case cases[] = {{-3.0, {1, 0, 0}},     {2.0, {1, 0, 0}},        {5.0, {1, 0, 0}},
                          {10.0, {0.5, 0.5, 0}}, {12.5, {0.25, 0.75, 0}}, {15.0, {0, 1, 0}},
                          {20.0, {0, 1, 0}}};
    CurrentRig rig;
    std::vector<double> x(12, 0.0);
    x[0] = 1.0;
    x[7] = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        Vec3 out{7, 7, 7};
        static_cast<ICurrentField&>(dynamic_cast<VirtualCurrent&>(*rig.vc.object))
            .GetCurrent(0.0, x.data(), {100.0, -50.0, c.z}, out);
        EXPECT_DOUBLE_EQ(out.x, c.current.x);
        EXPECT_DOUBLE_EQ(out.y, c.current.y);
        EXPECT_EQ(out.z, 0.0);
    }
    // One layer answers at every depth.
    CurrentRig one(Params{{"DepthLayerThickness", "8"}});
    const double single[6] = {0.3, -0.2, 0, 0, 0, 0};
    for (double z : {0.0, 8.0, 30.0}) {
        Vec3 out{};
        dynamic_cast<VirtualCurrent&>(*one.vc.object).GetCurrent(0.0, single, {0, 0, z}, out);
        EXPECT_EQ(out.x, 0.3);
        EXPECT_EQ(out.y, -0.2);
    }
}

// Records the writes of StateUpdate.
struct RecordingUpdater final : IStateUpdater {
    void SetStates(int first, const double* values, int count) override {
        for (int i = 0; i < count; ++i)
            writes.emplace_back(first + i, values[i]);
    }
    std::vector<std::pair<int, double>> writes;
};

TEST(VirtualCurrent, ClampsCurrentsOnlyWithAPositiveMaximum) {
    std::vector<double> x(12, 0.0);
    x[0] = 0.7;
    x[1] = -0.9;
    x[6] = 0.2;
    x[2] = 3.0; // an integral state is never clamped
    {
        CurrentRig rig;
        RecordingUpdater updater;
        rig.vc.object->RunStateUpdate(0.0, x.data(), &updater);
        EXPECT_TRUE(updater.writes.empty());
    }
    CurrentRig rig(Params{{"MaximumCurrent", "0.5"}});
    RecordingUpdater updater;
    rig.vc.object->RunStateUpdate(0.0, x.data(), &updater);
    const std::vector<std::pair<int, double>> expected = {{0, 0.5}, {1, -0.5}};
    EXPECT_EQ(updater.writes, expected);
}

TEST(VirtualCurrent, InitialConditionsZeroOnlyTheUnsetStates) {
    CurrentRig rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x0(12, nan), values(12, nan);
    x0[0] = 0.4; // layer 1's current given
    x0[1] = 0.1;
    x0[10] = 2.0; // layer 2's filter given
    x0[11] = 2.0;
    rig.vc.object->InitialConditionSetup(0.0, x0.data(), values.data(), &rig.vc.creator);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        if (i <= 1 || i >= 10)
            EXPECT_TRUE(std::isnan(values[i]));
        else
            EXPECT_EQ(values[i], 0.0);
    }
}

TEST(VirtualCurrent, ParameterErrors) {
    const Params good = CurrentRig::Merge({});
    struct Case {
        const char* parameter;
        const char* value; // nullptr removes it
        const char* error;
    };
    const Case cases[] = {
        {"DerivativeTimeConstant", "0",
         "Simobject <B>, Parameter <DerivativeTimeConstant>: must be greater than 0, got 0"},
        {"DerivativeTimeConstant", "-1",
         "Simobject <B>, Parameter <DerivativeTimeConstant>: must be greater than 0, got -1"},
        {"DepthLayerThickness", nullptr,
         "Simobject <B>, Parameter <DepthLayerThickness>: requested parameter of size:0"},
        {"IntegralGain", nullptr,
         "Simobject <B>, Parameter <IntegralGain>: requested but not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        Params p = good;
        if (c.value != nullptr)
            p[c.parameter] = c.value;
        else
            p.erase(c.parameter);
        EXPECT_EQ(ConstructionError("Adaptive/VirtualCurrent", p), c.error);
    }
}

// A cable of L = 100 m with 9 nodes (L0 = 10 m) between A = (0, 0, 20) and B = (100, 0, 20)
// in deep still water, its ports fed by the test, node i at rest at (10 (i + 1), 0, 20).
struct CableRig {
    explicit CableRig(Params extra = {}, Params sea = {})
        : env("DefaultEnvironment", Sea(sea)), cable("Cable", Merge(extra)) {
        const char* ports[] = {"PositionA",       "PositionB",        "VelocityA",
                               "VelocityB",       "RetractedLengthA", "RetractedLengthB",
                               "RetractedSpeedA", "RetractedSpeedB"};
        TestPort* values[] = {&a, &b, &va, &vb, &rA, &rB, &sA, &sB};
        for (int i = 0; i < 8; ++i)
            cable.creator.Connect(ports[i], values[i]);
        cable.creator.EndConstruction();
        cable.creator.BindComputations(*cable.object);
        cable.creator.publishedResources["CSeaEnvironment"] =
            static_cast<CEnvironment*>(static_cast<CDefaultEnvironment*>(env.object.get()));
        x.assign(static_cast<size_t>(cable.creator.totalStates), 0.0);
        n = static_cast<int>(x.size() / 6);
        for (int i = 0; i < n; ++i) {
            Pos(i)[0] = 10.0 * (i + 1);
            Pos(i)[2] = 20.0;
        }
        cable.object->FinalSetup(0.0, x.data(), &cable.creator);
    }
    static Params Sea(Params sea) {
        sea.emplace("Seadepth", "1000");
        return sea;
    }
    static Params Merge(const Params& extra) {
        Params p = {{"cableLength", "100"}, {"numElements", "9"}, {"diameter", "0.02"}};
        for (const auto& [k, v] : extra)
            p[k] = v;
        return p;
    }
    double* Pos(int i) { return x.data() + 3 * i; }
    double* Vel(int i) { return x.data() + 3 * (n + i); }
    std::vector<double> Derivative() {
        std::vector<double> dx(x.size(), 0.0);
        cable.object->OdeFcn(0.0, x.data(), dx.data(), true);
        return dx;
    }
    std::vector<double> Force(const char* port) {
        return cable.creator.Read(*cable.object, port, 0.0, x.data());
    }
    // EA of the default steel cable [N].
    static double EA() { return 0.75 * 0.02 * 0.02 * 3.14159265358979323846 / 4 * 1e11; }

    Built env;
    Built cable;
    TestPort a{{0.0, 0.0, 20.0}}, b{{100.0, 0.0, 20.0}}, va{{0, 0, 0}}, vb{{0, 0, 0}};
    TestPort rA{{0.0}}, rB{{0.0}}, sA{{0.0}}, sB{{0.0}};
    std::vector<double> x;
    int n = 0;
};

// Which end each node follows, read from the derivative with every node at rest: 'A' or
// 'B' for the end point itself, 'v' for a virtual end, 'f' for a free node.
std::string Partition(CableRig& rig) {
    const auto dx = rig.Derivative();
    std::string out;
    for (int i = 0; i < rig.n; ++i) {
        const double rate = dx[3 * i];
        const double x = rig.Pos(i)[0];
        if (rate == 0.0 && dx[3 * i + 2] == 0.0)
            out += 'f';
        else if (std::fabs(rate - 100.0 * (0.0 - x)) < 1e-9)
            out += 'A';
        else if (std::fabs(rate - 100.0 * (100.0 - x)) < 1e-9)
            out += 'B';
        else
            out += 'v';
    }
    return out;
}

TEST(Cable, RetractedLengthsPartitionTheNodes) {
    struct Case {
        double rA, rB;
        const char* nodes;
    };
    const Case cases[] = {
        {0, 0, "fffffffff"},
        {-5, 0, "fffffffff"}, // negative lengths are nothing retracted
        {24, 0, "AAfffffff"}, // the nearest count: 2, 4 m more in the virtual end
        {26, 0, "AAvffffff"}, // 3 counted, the third only partly in: it follows A*
        {0, 35, "fffffvBBB"},
        {4, 6, "ffffffffv"},
        // Less than one element free: every node is in, in proportion.
        {30, 60, "AAABBBBBB"},
        {45, 50, "AAAABBBBB"}, // 4.26 and 4.74 nodes: the larger remainder is at A
        // Beyond the full length: held at 99.9 m, scaled in proportion.
        {60, 60, "AAAAvBBBB"},
        {100, 0, "AAAAAAAAA"},
        {300, 0, "AAAAAAAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rA) + ", " + std::to_string(c.rB));
        CableRig rig;
        rig.rA.values = {c.rA};
        rig.rB.values = {c.rB};
        rig.Pos(4)[0] = 47.0; // off the midpoint, where B* of the case (60, 60) lies
        EXPECT_EQ(Partition(rig), c.nodes);
        for (const char* port : {"ForceA", "ForceB"})
            for (double f : rig.Force(port))
                EXPECT_TRUE(std::isfinite(f)) << port;
    }
}

// The virtual end extends the partial element to a full one in the same stretch ratio:
// with 24 m in, A* lies 4/6 of the way from node 2 to A beyond A; with 26 m in, between A
// and node 3 at 4/14 of that distance. The end element is 10 % stretched in both.
TEST(Cable, VirtualEndKeepsTheStretchRatioOfThePartialElement) {
    const double weight =
        4.905 * 100 * (0.75 - 1025 * 0.9 / 7900) * 7900 * 0.0001 * 3.14159265358979323846 / 10;
    {
        CableRig rig;
        rig.rA.values = {24.0};
        rig.Pos(2)[0] = 6.6; // 6 m of free length, 10 % stretched
        const auto f = rig.Force("ForceA");
        EXPECT_NEAR(f[0], 0.1 * CableRig::EA(), 1e-6 * CableRig::EA());
        EXPECT_NEAR(f[2], weight, 1e-9 * weight);
    }
    CableRig rig;
    rig.rA.values = {26.0};
    rig.Pos(2)[0] = 2.0;
    rig.Pos(3)[0] = 15.4; // 14 m of free length to node 3
    const auto f = rig.Force("ForceA");
    EXPECT_NEAR(f[0], 0.1 * CableRig::EA(), 1e-6 * CableRig::EA());
    const auto dx = rig.Derivative();
    // Node 2 heads for A* = 15.4 * 4 / 14 = 4.4 m from A.
    EXPECT_NEAR(dx[3 * 2], 100.0 * (4.4 - 2.0), 1e-9);
}

TEST(Cable, ElementForces) {
    // Every node slack on a line 5 m apart: no axial force, only the submerged weight.
    CableRig slack;
    for (int i = 0; i < slack.n; ++i)
        slack.Pos(i)[0] = 5.0 * (i + 1);
    slack.b.values = {50.0, 0.0, 20.0};
    const auto dx = slack.Derivative();
    const double g = 9.81;
    const double w = 0.75 * 7900, rho = 1025 * 0.9;
    for (int i = 0; i < slack.n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(dx[3 * (slack.n + i)], 0.0, 1e-12);
        // Node mass L w / n, an element's submerged weight per node, in the ratio n/(n+1).
        EXPECT_NEAR(dx[3 * (slack.n + i) + 2], g * (w - rho) / w * 9.0 / 10.0, 1e-12);
    }
    // Lifted above the water (z < 0): the dry weight only, and no drag on a moving node.
    CableRig air;
    air.a.values = {0.0, 0.0, -50.0};
    air.b.values = {50.0, 0.0, -50.0};
    for (int i = 0; i < air.n; ++i) {
        air.Pos(i)[0] = 5.0 * (i + 1);
        air.Pos(i)[2] = -50.0;
    }
    air.Vel(4)[1] = 3.0;
    const auto dxAir = air.Derivative();
    for (int i = 0; i < air.n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(dxAir[3 * (air.n + i) + 1], 0.0, 1e-12);
        EXPECT_NEAR(dxAir[3 * (air.n + i) + 2], g * 9.0 / 10.0, 1e-12);
    }
}

// A taut cable at rest in a 0.5 m/s current at an angle to it: by the cross-flow principle
// the water pushes across the cable with the normal part of the flow only, and along it
// with the tangential term alone. Cable of 20 m, 5 cm (drag diameter 5.25 cm), in nine
// nodes on the straight line; each free node carries the drag of two half elements.
TEST(Cable, InclinedCableDragFollowsTheCrossFlowPrinciple) {
    const double U = 0.5, rho = 1025.0, dh = 0.0525, L = 20.0, L0 = 2.0, pi = 3.14159265358979;
    struct Case {
        double degrees;
    };
    const Case cases[] = {{90.0}, {45.0}, {20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const double angle = c.degrees * pi / 180.0, sine = std::sin(angle);
        const double e[3] = {std::cos(angle), sine, 0.0};       // along the cable
        const double across[3] = {sine, -std::cos(angle), 0.0}; // the flow's normal side
        CableRig rig({{"cableLength", "20"}, {"diameter", "0.05"}},
                     {{"CurrentVelocity", "0.5,0,0"}});
        const double span = 20.02; // 0.1 % stretched
        rig.b.values = {span * e[0], span * e[1], 20.0};
        for (int i = 0; i < rig.n; ++i)
            for (int k = 0; k < 3; ++k)
                rig.Pos(i)[k] = (k == 2 ? 20.0 : 0.0) + span * (i + 1) / 10.0 * e[k];
        // One coefficient for both terms in this Reynolds range, formed with the cross flow.
        const double Re = U * dh / (sine * 1.005e-6);
        ASSERT_GT(Re, 2515.0);
        const double Cd = 1.15 - 5.05 / (std::sqrt(Re) - 31.6);
        const double alongPerMetre = 0.5 * rho * dh * Cd * std::pow(U * std::cos(angle), 2);
        const double acrossPerMetre = 0.5 * rho * dh * Cd * std::pow(U * sine, 2);
        const auto dx = rig.Derivative();
        const double mass = 20.0 * 0.75 * 0.05 * 0.05 * pi / 4 * 7900 / 9; // node mass
        double total[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < rig.n; ++i) {
            SCOPED_TRACE(i);
            const double* acc = dx.data() + 3 * (rig.n + i);
            double f[3];
            for (int k = 0; k < 3; ++k)
                total[k] += f[k] = mass * acc[k];
            EXPECT_NEAR(f[0] * e[0] + f[1] * e[1], alongPerMetre * L0, 1e-6 * acrossPerMetre * L0);
            EXPECT_NEAR(f[0] * across[0] + f[1] * across[1], acrossPerMetre * L0,
                        1e-6 * acrossPerMetre * L0);
        }
        // The whole cable: the free nodes and the two end elements' halves at A and B.
        for (const char* port : {"ForceA", "ForceB"}) {
            const auto f = rig.Force(port);
            for (int k = 0; k < 3; ++k)
                total[k] += f[k];
        }
        EXPECT_NEAR(total[0] * e[0] + total[1] * e[1], alongPerMetre * L,
                    1e-6 * acrossPerMetre * L);
        EXPECT_NEAR(total[0] * across[0] + total[1] * across[1], acrossPerMetre * L,
                    1e-6 * acrossPerMetre * L);
    }
}

// A sea the same everywhere is asked once per evaluation; an added current field makes the
// water differ from point to point, and the cable then asks at each element. A field that
// blows beyond x = 50 m only leaves the derivative of the nodes short of it bit for bit as
// in the sea without it, and moves those beyond it.
TEST(Cable, CurrentFieldReachesTheElementsWhereItBlowsOnly) {
    struct Beyond50 : ICurrentField {
        void GetCurrent(double, const double*, const Vec3& pos, Vec3& out) override {
            out = {0.0, pos.x > 50.0 ? 0.3 : 0.0, 0.0};
        }
    };
    CableRig plain({}, {{"CurrentVelocity", "0.2,0,0.1"}});
    CableRig fielded({}, {{"CurrentVelocity", "0.2,0,0.1"}});
    auto* sea = static_cast<CDefaultEnvironment*>(fielded.env.object.get());
    ASSERT_TRUE(sea->UniformWater());
    Beyond50 field;
    sea->AddCurrentField(&field);
    EXPECT_FALSE(sea->UniformWater());
    // A sea derived from it may answer otherwise from point to point: it is asked everywhere.
    struct DerivedSea : CDefaultEnvironment {
        using CDefaultEnvironment::CDefaultEnvironment;
    };
    basetest::TestCreator creator("Derived", {{"Seadepth", "50"}});
    EXPECT_FALSE(DerivedSea("Derived", &creator).UniformWater());
    for (CableRig* rig : {&plain, &fielded})
        for (int i = 0; i < rig->n; ++i)
            rig->Vel(i)[2] = 0.05 * (i % 3); // some relative flow of its own at each node
    const auto a = plain.Derivative(), b = fielded.Derivative();
    // Node i sits at x = 10 (i + 1); the elements on either side of nodes 0 to 3 have their
    // midpoints at x <= 45.
    for (int i = 0; i < plain.n; ++i) {
        SCOPED_TRACE(i);
        const double* accA = a.data() + 3 * (plain.n + i);
        const double* accB = b.data() + 3 * (plain.n + i);
        if (i <= 3) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(accA[k], accB[k]);
        } else {
            EXPECT_EQ(accA[1], 0.0);
            EXPECT_GT(accB[1], 0.0); // dragged along +y by the field
        }
    }
}

// Lying still in the bed, sunk half a diameter: the soil holds finite forces, with no
// normal resistance and no lift at rest, and every derivative is finite.
TEST(Cable, CableAtRestInTheBedGetsFiniteSoilForces) {
    CableRig rig;
    const double bed = 1000.0 + 0.01; // half a diameter below the bed surface
    rig.a.values = {0.0, 0.0, bed};
    rig.b.values = {100.0, 0.0, bed};
    for (int i = 0; i < rig.n; ++i)
        rig.Pos(i)[2] = bed;
    const auto dx = rig.Derivative();
    for (double v : dx)
        EXPECT_TRUE(std::isfinite(v));
    for (int i = 0; i < rig.n; ++i) {
        EXPECT_EQ(dx[3 * (rig.n + i)], 0.0);
        EXPECT_EQ(dx[3 * (rig.n + i) + 1], 0.0);
    }
}

TEST(Cable, ParameterAndSetUpErrors) {
    struct Case {
        Params params;
        const char* error;
    };
    const Case cases[] = {
        {{{"numElements", "9"}, {"diameter", "1"}},
         "Simobject <B>, Parameter <cableLength>: requested but not found"},
        {{{"cableLength", "9"}, {"diameter", "1"}},
         "Simobject <B>, Parameter <numElements>: requested but not found"},
        {{{"cableLength", "9"}, {"numElements", "9"}},
         "Simobject <B>, Parameter <diameter>: requested but not found"},
        {{{"cableLength", "0"}, {"numElements", "0"}, {"diameter", "0"}},
         "Simobject <B>: cable lengthmust be positive"},
        {{{"cableLength", "1"}, {"numElements", "0"}, {"diameter", "0"}},
         "Simobject <B>: number of elementsmust be positive"},
        {{{"cableLength", "1"}, {"numElements", "1"}, {"diameter", "0"}},
         "Simobject <B>: cable weightmust be positive"},
        {{{"cableLength", "1"}, {"numElements", "1"}, {"diameter", "1"}, {"E-modulus", "0"}},
         "Simobject <B>: cable E-modulusmust be positive"},
        {{{"cableLength", "1"}, {"numElements", "1"}, {"diameter", "0"}, {"cableWeight", "1"}},
         "Simobject <B>: cable diametermust be positive"},
        {{{"cableLength", "1"},
          {"numElements", "1"},
          {"diameter", "1"},
          {"hydrodynamicDiameter", "-1"}},
         "Simobject <B>: cable hydrodynamic diametermust be positive"},
        {{{"cableLength", "1"},
          {"numElements", "1"},
          {"diameter", "1"},
          {"tensileCrossSectionArea", "0"},
          {"cableWeight", "1"}},
         "Simobject <B>: cable cross sectional areamust be positive"},
        {{{"cableLength", "1"},
          {"numElements", "1"},
          {"diameter", "1"},
          {"internalDampingCoefficient", "0"}},
         "Simobject <B>: internal damping coefficientmust be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ConstructionError("Cable", c.params), c.error);
    }

    Built lonely("Cable", CableRig::Merge({}));
    lonely.creator.EndConstruction();
    std::vector<double> x(54, 0.0);
    try {
        lonely.object->FinalSetup(0.0, x.data(), &lonely.creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <B>: missing environment data");
    }

    CableRig rig;
    rig.Vel(3)[1] = std::numeric_limits<double>::quiet_NaN();
    try {
        rig.Derivative();
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <B>: the state of node 3 is not finite at time 0");
    }
}

TEST(Cable, InitialShapeIsTheStraightLineBetweenTheFreeNodes) {
    CableRig rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x0(rig.x.size(), nan), values(rig.x.size(), nan);
    auto& creator = rig.cable.creator;
    // An end not yet known: nothing is written and both forces wait.
    rig.b.values = {nan, nan, nan};
    rig.cable.object->InitialConditionSetup(0.0, x0.data(), values.data(), &creator);
    EXPECT_EQ(creator.unfinished, (std::set<std::string>{"ForceA", "ForceB"}));
    EXPECT_TRUE(std::isnan(values[0]));

    // 20 m in at A, 12 m at B over an 80 m span: 2 and 1 nodes at their ends; the free
    // nodes 2..7 evenly from their natural place 10 m beyond A to 8 m before B.
    rig.b.values = {80.0, 0.0, 20.0};
    rig.rA.values = {20.0};
    rig.rB.values = {12.0};
    rig.cable.object->InitialConditionSetup(0.0, x0.data(), values.data(), &creator);
    const double expected[9] = {0, 0, 10, 22.4, 34.8, 47.2, 59.6, 72, 80};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(values[3 * i], expected[i], 1e-12);
        EXPECT_EQ(values[3 * i + 2], 20.0);
        EXPECT_EQ(values[3 * (9 + i)], 0.0);
    }
    EXPECT_TRUE(creator.Logged(
        "Simobject <B>: initial cable endpoint distance is larger than free cable length"));

    rig.rA.values = {-1.0};
    try {
        rig.cable.object->InitialConditionSetup(0.0, x0.data(), values.data(), &creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(),
                     "Simobject <B>: initial retracted cable length A is a negative number");
    }
}

TEST(Cable, DrawsAlternatingWhiteAndGreyElements) {
    viewtest::HeadlessScene scene;
    CableRig rig;
    rig.cable.object->RenderInit(Ogre::Root::getSingletonPtr(), &rig.cable.creator);
    rig.cable.object->RenderUpdate(0.0, rig.x.data());
    Ogre::SceneNode* root = scene.Scene()->getRootSceneNode();
    ASSERT_EQ(root->numChildren(), 2u);
    auto manual = [&](int k) {
        auto* node = static_cast<Ogre::SceneNode*>(root->getChildren()[k]);
        return static_cast<Ogre::ManualObject*>(node->getAttachedObject(0));
    };
    const auto white = MeshPositions(manual(0));
    const auto grey = MeshPositions(manual(1));
    ASSERT_EQ(white.size(), 11u);
    ASSERT_EQ(grey.size(), 10u);
    EXPECT_EQ(white[0], Ogre::Vector3(0, 0, 20));
    EXPECT_EQ(white[10], Ogre::Vector3(100, 0, 20));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(white[i + 1], Ogre::Vector3(10.0f * (i + 1), 0, 20));
        EXPECT_EQ(grey[i], white[i + 1]);
    }
    EXPECT_EQ(grey[9], white[10]);
}

} // namespace
