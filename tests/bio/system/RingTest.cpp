// The flexible ring and the bottom ring driven directly through a test creator: the
// submerged volume, the drag switch, the ports, the shapes, the connector forces, the
// parameter checks, a state that is not finite, the failed factorisation and the drawing.
#include "CExceptions.h"
#include "HeadlessScene.h"
#include "TestCreator.h"
#include "UniformSea.h"
#include "system/CFlexibleBottomRing.h"
#include "system/CRing.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

using basetest::TestCreator;
using basetest::TestPort;
using structuretest::UniformSea;

namespace {

typedef std::map<std::string, std::string> Params;

// 16 elements on a 5 m circle of 0.1 m pipe.
Params Ring(Params extra = {}) {
    Params p = {{"Length", "31.41592653589793"},
                {"numElements", "16"},
                {"AlphaN", "5"},
                {"BetaN", "10"},
                {"EpsilonN", "1e-4"},
                {"AlphaM", "5"},
                {"BetaM", "10"},
                {"EpsilonM", "1e-3"},
                {"AlphaT", "5"},
                {"BetaT", "10"},
                {"EpsilonT", "1e-3"},
                {"Weight", "20"},
                {"Radius", "0.1"},
                {"CentrePosInit", "0,0,10"}};
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

// A ring of class T on a test creator, its states from its own initial conditions.
template <class T>
struct RingBench {
    explicit RingBench(const Params& params) : creator("R", params), seaCreator("Sea") {
        ring = std::make_unique<T>("R", &creator);
        creator.EndConstruction();
        sea = std::make_unique<UniformSea>(&seaCreator);
        creator.publishedResources["CSeaEnvironment"] = sea.get();
        creator.BindComputations(*ring);
        ring->FinalSetup(0.0, nullptr, &creator);
        x = creator.InitialStates();
        std::vector<double> values(x.size(), std::nan(""));
        ring->InitialConditionSetup(0.0, x.data(), values.data(), &creator);
        x = values;
        dx.assign(x.size(), 0.0);
    }
    void Input(const std::string& port, std::vector<double> values) {
        creator.ownedPorts.push_back(std::make_unique<TestPort>(std::move(values)));
        creator.Connect(port, creator.ownedPorts.back().get());
    }
    Eigen::Vector3d Pos(int i) const {
        return Eigen::Map<const Eigen::Vector3d>(&x[size_t(13 * i)]);
    }

    TestCreator creator;
    TestCreator seaCreator;
    std::unique_ptr<T> ring;
    std::unique_ptr<UniformSea> sea;
    std::vector<double> x, dx;
};

TEST(Ring, SubmergedVolumeAcrossTheLevel) {
    const double r = 0.1, le = 2.0, full = M_PI * r * r * le;
    struct Case {
        double depth, volume;
    };
    const Case cases[] = {{-0.2, 0}, {-r, 0}, {0, full / 2}, {r, full}, {0.5, full}};
    for (const Case& c : cases)
        EXPECT_NEAR(c.volume, System::CRing::SubmergedVolume(c.depth, r, le), 1e-15) << c.depth;
    // Continuous and increasing through the band.
    double previous = 0.0;
    for (double d = -r; d <= r + 1e-12; d += r / 500) {
        const double v = System::CRing::SubmergedVolume(d, r, le);
        EXPECT_GE(v, previous - 1e-15);
        EXPECT_LT(v - previous, full * 0.01);
        previous = v;
    }
    for (double edge : {-r, 0.0, r})
        EXPECT_NEAR(System::CRing::SubmergedVolume(edge - 1e-9, r, le),
                    System::CRing::SubmergedVolume(edge + 1e-9, r, le), 1e-6 * full);
}

// A rigid translation changes the derivatives only through the drag on the own velocity.
TEST(Ring, DragOnlyWithItsCoefficients) {
    for (const char* damping : {"0", "0.8"}) {
        SCOPED_TRACE(damping);
        RingBench<System::CRing> still(
            Ring({{"Damping_Normal", damping}, {"Damping_Tangential", damping}}));
        RingBench<System::CRing> moving(
            Ring({{"Damping_Normal", damping}, {"Damping_Tangential", damping}}));
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k)
                moving.x[size_t(13 * i + 3 + k)] = 0.3 * (k + 1);
        still.ring->OdeFcn(1.0, still.x.data(), still.dx.data(), true);
        moving.ring->OdeFcn(1.0, moving.x.data(), moving.dx.data(), true);
        double difference = 0.0;
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k)
                difference +=
                    std::abs(moving.dx[size_t(13 * i + 3 + k)] - still.dx[size_t(13 * i + 3 + k)]);
        if (std::string(damping) == "0")
            EXPECT_LT(difference, 1e-9);
        else
            EXPECT_GT(difference, 1e-3);
        EXPECT_TRUE(still.creator.inputs.empty()); // connectors off: no ports
        EXPECT_TRUE(still.creator.outputs.empty());
    }
}

TEST(Ring, SquareHasItsSidesAndItsCorners) {
    RingBench<System::CRing> four(Ring({{"numElements", "4"}, {"Shape", "1"}}));
    const double b = 31.41592653589793 / 8; // half the side; one element per side
    const Eigen::Vector3d centres[4] = {{0, b, 10}, {-b, 0, 10}, {0, -b, 10}, {b, 0, 10}};
    for (int i = 0; i < 4; ++i)
        EXPECT_LT((four.Pos(i) - centres[i]).norm(), 1e-12) << i;
    // Built from its own initial conditions, a square at rest is in equilibrium with its
    // corners as reference: no joint moment.
    RingBench<System::CRing> eight(
        Ring({{"numElements", "8"}, {"Shape", "1"}, {"Weight", "3.2201324699295375"}}));
    eight.ring->OdeFcn(1.0, eight.x.data(), eight.dx.data(), true);
    for (size_t i = 0; i < eight.dx.size(); ++i)
        EXPECT_NEAR(0.0, eight.dx[i], 1e-9) << i;
}

TEST(BottomRing, ConnectorAndFluidForces) {
    RingBench<System::CFlexibleBottomRing> b(
        Ring({{"NumNetConnectors", "4"}, {"NumChainConnectors", "8"}}));
    b.Input("NetForce1", {1, 0, 0});
    for (int c = 2; c <= 4; ++c)
        b.Input("NetForce" + std::to_string(c), {0, 0, 0});
    b.Input("ChainForce1", {0, 2, 0});
    b.Input("ChainForce2", {0, 0, 3});
    for (int c = 3; c <= 8; ++c)
        b.Input("ChainForce" + std::to_string(c), {0, 0, 0});
    double f[3];
    // Element 0 carries net connector 1 and chain connector 1, element 2 chain connector 2.
    b.ring->ConnectorForce(0.0, b.x.data(), f, 0);
    EXPECT_EQ((Eigen::Vector3d(1, 2, 0)), Eigen::Vector3d(f[0], f[1], f[2]));
    b.ring->ConnectorForce(0.0, b.x.data(), f, 2);
    EXPECT_EQ((Eigen::Vector3d(0, 0, 3)), Eigen::Vector3d(f[0], f[1], f[2]));
    b.ring->ConnectorForce(0.0, b.x.data(), f, 1);
    EXPECT_EQ((Eigen::Vector3d(0, 0, 0)), Eigen::Vector3d(f[0], f[1], f[2]));
    // In still water a moving element feels the drag on -v, component by component. Element
    // 4 lies at 90 degrees: its axis is -x.
    const double v[3] = {0.4, -0.3, 0.2};
    for (int k = 0; k < 3; ++k)
        b.x[size_t(13 * 4 + 3 + k)] = v[k];
    b.ring->ConnectorForce(0.0, b.x.data(), f, 4);
    const double r = 0.1, le = 31.41592653589793 / 16, rho = 1025;
    EXPECT_NEAR(-rho * M_PI * r * le * 0.01 * 0.16, f[0], 1e-9);
    EXPECT_NEAR(rho * r * le * 1.2 * 0.09, f[1], 1e-9);
    EXPECT_NEAR(-rho * r * le * 1.2 * 0.04, f[2], 1e-9); // its connectors carry no force
}

TEST(Ring, ParameterChecks) {
    struct Case {
        Params extra;
        bool bottom;
        const char* message;
    };
    const Case cases[] = {
        {{{"AdditionalConnectors", "1"}, {"NumConnectors", "3"}},
         false,
         "Simobject <R>, Parameter <NumConnectors>: numElements must be an integer multiple of "
         "NumConnectors."},
        {{{"AdditionalConnectors", "1"}, {"NumConnectors", "0"}},
         false,
         "Simobject <R>, Parameter <NumConnectors>: must be above 0 with AdditionalConnectors, "
         "got 0"},
        {{{"numElements", "6"}, {"Shape", "1"}},
         false,
         "Simobject <R>, Parameter <Shape>: numElements must be an integer multiple of 4."},
        {{{"Shape", "2"}},
         false,
         "Simobject <R>, Parameter <Shape>: must be 0 (circle) or 1 (square), got 2"},
        {{{"numElements", "2"}},
         false,
         "Simobject <R>, Parameter <numElements>: must be at least 3, got 2"},
        {{{"NumNetConnectors", "5"}},
         true,
         "Simobject <R>, Parameter <NumNetConnectors>: numElements must be an integer multiple "
         "of NumNetConnectors."},
        {{{"NumChainConnectors", "3"}},
         true,
         "Simobject <R>, Parameter <NumChainConnectors>: numElements must be an integer multiple "
         "of NumChainConnectors."},
        {{{"NumChainConnectors", "-2"}},
         true,
         "Simobject <R>, Parameter <NumChainConnectors>: must be 0 or more, got -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestCreator creator("R", Ring(c.extra));
        try {
            if (c.bottom)
                System::CFlexibleBottomRing ring("R", &creator);
            else
                System::CRing ring("R", &creator);
            ADD_FAILURE() << "accepted";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(c.message), e.what());
        }
    }
    TestCreator creator("R", Ring({{"RingAxisOrientation", "0,0,0,0"}}));
    System::CRing ring("R", &creator);
    creator.EndConstruction();
    std::vector<double> values(size_t(creator.totalStates));
    EXPECT_THROW(ring.InitialConditionSetup(0.0, values.data(), values.data(), &creator),
                 CExceptions);
    TestCreator sealess("R", Ring());
    System::CFlexibleBottomRing bottom("R", &sealess);
    sealess.EndConstruction();
    EXPECT_THROW(bottom.FinalSetup(0.0, nullptr, &sealess), CExceptions);
}

// A joint system that cannot be factorised: zero quaternions and no rotational compliance
// leave the moment rows empty.
TEST(Ring, FailedFactorisationIsReported) {
    RingBench<System::CRing> b(Ring({{"EpsilonM", "0"}, {"EpsilonT", "0"}}));
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            b.x[size_t(13 * i + 6 + k)] = 0.0;
    testing::internal::CaptureStdout();
    std::string message = "(none)";
    try {
        b.ring->OdeFcn(1.0, b.x.data(), b.dx.data(), true);
    } catch (const CExceptions& e) {
        message = e.what();
    }
    EXPECT_EQ("ERROR IN CRing: matrix inversion failed\nERROR IN CRing: matrix inversion failed\n"
              "ERROR IN CRing: matrix inversion failed\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ("matrix inversion failed", message);
}

// The fluid acceleration across an element's axis gives the inertia force
// rho pi r^2 Le Cm a_n; its part along the axis none. Element 4 lies at 90 degrees: its
// axis is -x.
TEST(BottomRing, FluidAccelerationAcrossTheAxis) {
    RingBench<System::CFlexibleBottomRing> b(Ring({{"Cm_addedMass_diff", "0.7"}}));
    b.sea->acceleration = {0.3, -0.4, 0.5};
    double f[3];
    b.ring->ConnectorForce(0.0, b.x.data(), f, 4);
    const double r = 0.1, le = 31.41592653589793 / 16, rho = 1025;
    const double scale = rho * M_PI * r * r * le * 0.7;
    EXPECT_NEAR(0.0, f[0], 1e-9);
    EXPECT_NEAR(-0.4 * scale, f[1], 1e-9);
    EXPECT_NEAR(0.5 * scale, f[2], 1e-9);
}

// A state that is not finite stops the evaluation with an error naming the element.
TEST(Ring, ANonFiniteStateNamesItsElement) {
    RingBench<System::CRing> b(Ring());
    b.x[size_t(13 * 5 + 8)] = std::nan(""); // a quaternion component of element 5
    try {
        b.ring->OdeFcn(0.5, b.x.data(), b.dx.data(), true);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ("Simobject <R>: the state of element 5 is not finite at time 0.5", e.what());
    }
}

// Each element is drawn as a six-sided open tube of the pipe's radius and the element's
// length along its axis, faces alternately black and white, on a node of its own that
// takes the element's position and orientation.
TEST(Ring, DrawsEachElementAsAStripedTubeOnANodeThatFollowsIt) {
    viewtest::HeadlessScene scene;
    // The tube mesh's buffers must go while the scene's buffer manager still exists.
    struct MeshRelease {
        Ogre::SceneManager* scene;
        ~MeshRelease() {
            scene->clearScene();
            Ogre::MeshManager::getSingleton().removeAll();
        }
    } release{scene.Scene()};
    RingBench<System::CRing> b(Ring({{"numElements", "4"}, {"Shape", "1"}}));
    b.ring->RenderInit(Ogre::Root::getSingletonPtr(), &b.creator);

    const Ogre::RenderOperation* op =
        scene.Scene()->getManualObject("R")->getSections()[0]->getRenderOperation();
    EXPECT_EQ(Ogre::RenderOperation::OT_TRIANGLE_STRIP, op->operationType);
    ASSERT_EQ(14u, op->vertexData->vertexCount);
    const Ogre::VertexDeclaration* declaration = op->vertexData->vertexDeclaration;
    const Ogre::VertexElement* position = declaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* colour = declaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    ASSERT_NE(nullptr, colour);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        op->vertexData->vertexBufferBinding->getBuffer(position->getSource());
    auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    const double r = 0.1, le = 31.41592653589793 / 4;
    for (size_t v = 0; v < 14; ++v) {
        SCOPED_TRACE(v);
        unsigned char* vertex = base + v * buffer->getVertexSize();
        float* p = nullptr;
        position->baseVertexPointerToElement(vertex, &p);
        const double phi = M_PI / 3 * double(v / 2);
        EXPECT_NEAR(r * std::cos(phi), p[0], 1e-6);
        EXPECT_NEAR(r * std::sin(phi), p[1], 1e-6);
        EXPECT_NEAR(v % 2 == 0 ? le / 2 : -le / 2, p[2], 1e-6);
        uint32_t* packed = nullptr;
        colour->baseVertexPointerToElement(vertex, &packed);
        // White packs to all bits set in any byte order; opaque black does not.
        EXPECT_EQ((v / 2) % 2 == 1, *packed == 0xffffffffu);
    }
    buffer->unlock();

    const double turned[4] = {std::cos(0.3), 0, std::sin(0.3), 0};
    for (int k = 0; k < 4; ++k)
        b.x[size_t(13 * 2 + 6 + k)] = turned[k];
    b.x[size_t(13 * 2)] = 4;
    b.ring->RenderUpdate(0.0, b.x.data());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Ogre::SceneNode* node = scene.Scene()->getSceneNode("R_node" + std::to_string(i));
        EXPECT_EQ(scene.Scene()->getRootSceneNode(), node->getParentSceneNode());
        const Ogre::Vector3 at = node->getPosition();
        const Ogre::Quaternion q = node->getOrientation();
        const double* state = &b.x[size_t(13 * i)];
        EXPECT_NEAR(state[0], at.x, 1e-6);
        EXPECT_NEAR(state[1], at.y, 1e-6);
        EXPECT_NEAR(state[2], at.z, 1e-6);
        EXPECT_NEAR(state[6], q.w, 1e-6);
        EXPECT_NEAR(state[7], q.x, 1e-6);
        EXPECT_NEAR(state[8], q.y, 1e-6);
        EXPECT_NEAR(state[9], q.z, 1e-6);
        ASSERT_EQ(1u, node->numAttachedObjects());
        auto* entity = static_cast<Ogre::Entity*>(node->getAttachedObject(0));
        EXPECT_EQ("R_cylinder.mesh", entity->getMesh()->getName());
    }
}

} // namespace
