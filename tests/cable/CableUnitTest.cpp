// Springs, cables and the virtual current driven through a test creator, and the coloured
// point strip on a scene without a render system.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "DynamicColouredMesh.h"
#include "HeadlessScene.h"
#include "IStateUpdater.h"
#include "VirtualCurrent.h"

#include <OgreHardwareBuffer.h>
#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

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

TEST(LinearSpring, ForcesChangeOnlyAtALaterTime) {
    SpringRig rig;
    ExpectNear({6, 8, 0}, rig.Force("ForceA", 1.0));
    rig.b.values = {0.0, 0.0, 8.0};
    // The same time, or an earlier one, returns the first read's forces.
    ExpectNear({6, 8, 0}, rig.Force("ForceA", 1.0));
    ExpectNear({-6, -8, 0}, rig.Force("ForceB", 0.5));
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
        rig.vc.object->StateUpdate(0.0, x.data(), &updater);
        EXPECT_TRUE(updater.writes.empty());
    }
    CurrentRig rig(Params{{"MaximumCurrent", "0.5"}});
    RecordingUpdater updater;
    rig.vc.object->StateUpdate(0.0, x.data(), &updater);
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
         "Simobject <B>, Parameter <DerivativeTimeConstant>: Must be a real number greater than "
         "zero."},
        {"DerivativeTimeConstant", "-1",
         "Simobject <B>, Parameter <DerivativeTimeConstant>: Must be a real number greater than "
         "zero."},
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

} // namespace
