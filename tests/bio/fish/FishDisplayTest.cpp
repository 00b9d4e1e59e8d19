// What the fish-farm objects put into a scene without a render system: the cage's meshes
// and their vertices, the bottom ring's torus, the flow emitters' lattice and the grid.
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "CageLab.h"
#include "DynamicColouredMesh.h"
#include "HeadlessScene.h"
#include "TestSupport.h"
#include "fish/FishCage.h"
#include "fish/FishCageDisplay.h"
#include "fish/FishPopulation.h"
#include "fish/FlowParticles.h"
#include "fish/GridEnvironment.h"

#include <OgreManualObject.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using fishtest::CageGeometry;
using fishtest::CageParameters;
using fishtest::EvaluatedCage;

namespace {

// The positions a section of a manual object holds.
std::vector<Ogre::Vector3> SectionPositions(Ogre::ManualObject* manual, size_t section = 0) {
    // Goes through the vertex declaration rather than assuming that the position comes first, so
    // it also works when normals or colours share the buffer. The section index is not checked,
    // and a section without a position element would give a null element here.
    const Ogre::VertexData* data = manual->getSections()[section]->getRenderOperation()->vertexData;
    const Ogre::VertexElement* element =
        data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::HardwareVertexBufferSharedPtr buffer =
        data->vertexBufferBinding->getBuffer(element->getSource());
    // One position per vertex, in buffer order. The tests rely on that order to tell the two ends
    // of a line apart.
    std::vector<Ogre::Vector3> positions(data->vertexCount);
    const auto* base =
        static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t v = 0; v < data->vertexCount; ++v) {
        // Ogre's accessor takes a non-const pointer, hence the cast, although the lock is
        // read-only and nothing is written through it. Adding vertexStart matters when an
        // operation does not begin at the buffer's first vertex.
        float* p = nullptr;
        element->baseVertexPointerToElement(
            const_cast<unsigned char*>(base + (data->vertexStart + v) * buffer->getVertexSize()),
            &p);
        positions[v] = Ogre::Vector3(p[0], p[1], p[2]);
    }
    // The buffer must be unlocked before the next read, since Ogre refuses to lock a buffer that
    // is still locked.
    buffer->unlock();
    return positions;
}

// Returns -1 when the mesh was never created, which keeps that apart from a mesh that exists with
// 0 vertices. Only the first section is counted.
int VertexCount(const std::unique_ptr<DynamicColouredMesh>& mesh) {
    return mesh ? static_cast<int>(mesh->Object()
                                       ->getSections()[0]
                                       ->getRenderOperation()
                                       ->vertexData->vertexCount)
                : -1;
}

// Narrows the node's coordinates to float, the type of the vertex positions, so the tests can
// compare node and vertex with exact equality. The index must be a valid node number.
Ogre::Vector3 Node(const Fish::FishCage& cage, int i) {
    const auto& p = cage.Geometry.NodePositions[static_cast<size_t>(i)];
    return Ogre::Vector3(static_cast<float>(p.x()), static_cast<float>(p.y()),
                         static_cast<float>(p.z()));
}

// A cage drawn into a scene without a render system.
struct DrawnCage : EvaluatedCage {
    // The order in this constructor matters: the base builds the cage from the parameters, the
    // loops give the external points their positions, and only then is the cage evaluated and its
    // rendering set up. After construction the meshes exist, but their vertices are placed by the
    // first RenderUpdate, which the tests call themselves.
    explicit DrawnCage(std::map<std::string, std::string> parameters, void* logger = nullptr)
        : EvaluatedCage(parameters, 0.01, logger) {
        // External top points on a circle of 6 m, 1 m above the net.
        const int points = parameters.count("ExternalTopConnectionNumber")
                               ? std::stoi(parameters.at("ExternalTopConnectionNumber"))
                               : 0;
        // Does not run when the parameter is absent, because points is then 0; this also keeps the
        // division below away from zero.
        for (int k = 0; k < points; ++k) {
            const double a = 2 * M_PI * k / points;
            // The input names count from 1 while k counts from 0. With 4 points, k = 1 gives an
            // angle of pi/2 and sets TopInPos2 to (0, 6, -1). Depth is positive downwards, so -1
            // lies above the surface.
            Set("TopInPos" + std::to_string(k + 1), {6 * std::cos(a), 6 * std::sin(a), -1});
        }
        // Chains anchored 20 m down on a circle of 10 m.
        for (int k = 0; cage.Ring.ExternalChain && k < cage.Ring.ChainCount; ++k) {
            // The flag in the loop condition keeps these inputs from being set for a cage that has
            // no external chains, and the count comes from the cage itself rather than from the
            // parameters.
            const double a = 2 * M_PI * k / cage.Ring.ChainCount;
            Set("ChainPos" + std::to_string(k + 1), {10 * std::cos(a), 10 * std::sin(a), 20});
        }
        // An external ring of 5 m, 8 m down.
        for (int k = 0; cage.Ring.ExternalBottomRing && k < cage.Ring.ChainCount; ++k) {
            const double a = 2 * M_PI * k / cage.Ring.ChainCount;
            Set("BottomRingPos" + std::to_string(k + 1), {5 * std::cos(a), 5 * std::sin(a), 8});
        }
        // Has to follow every Set above, so that the evaluation sees the external points where
        // this constructor put them.
        Evaluate();
        cage.RenderInit(Ogre::Root::getSingletonPtr(), &creator);
    }
    // True if any line of the creator's log contains the text. The mesh test uses it to find out
    // whether a colour parameter was looked up at all.
    bool Logged(const std::string& text) const {
        for (const std::string& line : creator.log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Gives each test a fresh scene. The scene is a member, so it is constructed before SetUp runs and
// outlives the cages, grids and populations that the test bodies hold as local variables.
class FishDisplayTest : public ::testing::Test {
protected:
    // Depends on the scene member already existing, because the material manager is reached
    // through its singleton.
    void SetUp() override {
        // The materials the objects name, so that their sections keep the names.
        for (const char* material : {"DiffuseSpecular", "BasicColour", "Simple/Dynamic"})
            Ogre::MaterialManager::getSingleton().create(
                material, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    }
    viewtest::HeadlessScene scene;
};

TEST_F(FishDisplayTest, EveryCageMeshHasTheVerticesItsCaseNeeds) {
    // Written before any cage is built, since the tracking parameters below name this file as
    // their panel input.
    testsupport::WriteFile("panels.txt", "2\n0,1,9,8,0,1,0,2\n0,1,9,8,0,1,1,2\n2\n1.5\n2.5\n");
    const std::map<std::string, std::string> tracking = {
        {"NetTrack", "1"},           {"NetTrackTimeInterval", "1"},
        {"NetTrackDistance", "2"},   {"NetPanelOutputTimeInterval", "-1"},
        {"NetPanelOutputFile", "p"}, {"NetPanelInputFile", "panels.txt"}};
    const CageGeometry eight;
    // Only the number of columns differs from the default geometry; the expected counts for both
    // use the same number of rings and wall rows.
    CageGeometry twelve;
    twelve.columns = 12;
    struct Expected {
        // Expected vertices per mesh, in the order of the checks below. -1 stands for a mesh that
        // must not exist, matching what VertexCount returns for a null pointer.
        int net, surface, skirt, top, chain, ring, circle, panel;
    };
    struct Case {
        const char* name;
        CageGeometry geometry;
        std::map<std::string, std::string> extra;
        Expected expected;
        // Compared only when the case has a skirt mesh, so the default does no harm in the cases
        // without one.
        float skirtEnd = 3.0f; // depth of the skirt's lower edge
    };
    // For 8 columns this is 32 + 24 + 8 = 64 edges, for 12 columns 48 + 36 + 12 = 96. Each edge is
    // drawn as its own pair of vertices, so the net meshes hold 128 and 192.
    const int E8 = 8 * 4 + 8 * 3 + 8, E12 = 12 * 4 + 12 * 3 + 12; // rings, walls, apex
    // Triangles of the whole net with 8 columns: 3 wall rows of 8 quads, two triangles each, make
    // 48, and the apex adds 8, giving 56. The net surface is then expected to hold 96 + 6 * 56 =
    // 432 vertices.
    const int Tri8 = 2 * 8 * 3 + 8;
    auto surfaces = tracking;
    // insert leaves existing keys alone, so this only adds to the tracking parameters and cannot
    // replace one of them.
    surfaces.insert({{"NetRender", "1"},
                     {"SkirtRender", "1"},
                     {"SkirtDepth", "3"}, // the skirt ends between the second and third ring
                     {"ExternalTopConnection", "1"},
                     {"ExternalTopConnectionNumber", "4"},
                     {"TopConnectionLength", "20"},
                     {"BottomRingForce", "200"}});
    // A rigid ring is expected only where the case sets no bottom ring force, chain or external
    // ring. External top points replace the top lines by the circle. The weighted case passes "x"
    // as the net colour, which is no colour; it goes through because the net surface is not drawn
    // there.
    const Case cases[] = {
        {"rigid ring", eight, {}, {2 * E8, -1, -1, 16, -1, 16, -1, -1}},
        {"surfaces, circle and panels",
         eight,
         surfaces,
         {2 * E8, 12 * 8 + 6 * Tri8, 12 * 8 + 6 * 2 * 8 * 2, -1, -1, -1, 16, 24}},
        {"skirt below the net's last ring",
         eight,
         {{"SkirtRender", "1"}, {"SkirtDepth", "100"}},
         {2 * E8, -1, 12 * 8 + 6 * 2 * 8 * 3, 16, -1, 16, -1, -1},
         6.0f}, // the whole wall, down to the last ring at 6 m
        {"skirt without depth, weighted nodes",
         eight,
         {{"SkirtRender", "1"}, {"BottomRingForce", "1"}, {"NetRenderColor", "x"}},
         {2 * E8, -1, -1, 16, -1, -1, -1, -1}},
        {"chains",
         twelve,
         {{"ExternalChain", "1"}, {"ExternalChainLength", "1"}},
         {2 * E12, -1, -1, 24, 6 * 12, -1, -1, -1}},
        {"external ring",
         twelve,
         {{"ExternalBottomRing", "1"}},
         {2 * E12, -1, -1, 24, 2 * 4, -1, -1, -1}},
        {"chains to an external ring",
         twelve,
         {{"ExternalChain", "1"}, {"ExternalChainLength", "1"}, {"ExternalBottomRing", "1"}},
         {2 * E12, -1, -1, 24, 4 * 4, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure below, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        DrawnCage d(CageParameters(c.geometry, c.extra));
        const Fish::FishCage& k = d.cage;
        const Expected& e = c.expected;
        EXPECT_EQ(VertexCount(k.Display->NetLines), e.net);
        EXPECT_EQ(VertexCount(k.Display->NetSurface), e.surface);
        EXPECT_EQ(VertexCount(k.Display->SkirtSurface), e.skirt);
        EXPECT_EQ(VertexCount(k.Display->TopLines), e.top);
        EXPECT_EQ(VertexCount(k.Display->ChainLines), e.chain);
        EXPECT_EQ(VertexCount(k.Display->RingLines), e.ring);
        EXPECT_EQ(VertexCount(k.Display->TopCircleLines), e.circle);
        EXPECT_EQ(VertexCount(k.Display->PanelSurface), e.panel);
        // The scene node must exist exactly when the ring mesh does; a missing ring is -1 and so
        // not above 0.
        EXPECT_EQ(k.Display->RingNode != nullptr, e.ring > 0);
        // Colours the case does not draw are not read.
        EXPECT_EQ(d.Logged("NetRenderColor"), e.surface > 0);
        // The equality works in both directions: a drawn skirt must leave its colour's name in the
        // log, and an undrawn one must not.
        EXPECT_EQ(d.Logged("SkirtRenderColor"), e.skirt > 0);
        // Every vertex placed by the first update: none stays at the origin, where the
        // meshes start.
        d.cage.RenderUpdate(0.0, d.X.data());
        // Takes the addresses of the owning pointers, not of the meshes, so that a case's missing
        // meshes can be listed too and skipped.
        for (const auto* mesh :
             {&k.Display->NetLines, &k.Display->NetSurface, &k.Display->SkirtSurface,
              &k.Display->TopLines, &k.Display->ChainLines, &k.Display->RingLines,
              &k.Display->TopCircleLines, &k.Display->PanelSurface}) {
            if (!*mesh)
                continue;
            for (const Ogre::Vector3& p : SectionPositions((*mesh)->Object()))
                ASSERT_GT(p.length(), 0.1f) << (*mesh)->Object()->getName();
        }
        // With its depth at 3 m the skirt ends half way between the rings at 2 m and 4 m.
        if (k.Display->SkirtSurface) {
            // z grows with depth, so the largest z is the skirt's lower edge. Starting at 0 is
            // enough because the skirt reaches below the surface.
            float deepest = 0;
            for (const Ogre::Vector3& p : SectionPositions(k.Display->SkirtSurface->Object()))
                deepest = std::max(deepest, p.z);
            EXPECT_FLOAT_EQ(deepest, c.skirtEnd);
        }
    }
}

// First checks which vertices belong to which edge, then the rule that decides whether an update
// moves the lines at all.
TEST_F(FishDisplayTest, NetLinesJoinEdgeNodesAndStopOnceTheLoadIsSmall) {
    const CageGeometry g;
    DrawnCage d(CageParameters(g));
    Fish::FishCage& cage = d.cage;
    cage.RenderUpdate(0.0, d.X.data());
    // An edge packs two node numbers into one value: the first in the low 16 bits, the second in
    // the bits above. For example 0x00090001 joins node 1 to node 9.
    const auto edgeNodes = [&](int e, Ogre::Vector3& a, Ogre::Vector3& b) {
        a = Node(cage, static_cast<int>(cage.Geometry.Edges[static_cast<size_t>(e)] & 0xFFFFu));
        b = Node(cage, static_cast<int>(cage.Geometry.Edges[static_cast<size_t>(e)] >> 16));
    };
    std::vector<Ogre::Vector3> lines = SectionPositions(cage.Display->NetLines->Object());
    // Edge e owns vertices 2e and 2e + 1, in the order in which its nodes are packed. The
    // comparison can be exact because both sides are the same positions narrowed to float.
    for (int e = 0; e < cage.Geometry.EdgeCount; ++e) {
        Ogre::Vector3 a, b;
        edgeNodes(e, a, b);
        ASSERT_EQ(lines[static_cast<size_t>(2 * e)], a) << e;
        ASSERT_EQ(lines[static_cast<size_t>(2 * e + 1)], b) << e;
    }
    // The net moved by 1 m: after the first second with the wall's load within 5 N the
    // lines stay, a larger load of either sign redraws them.
    const auto original = cage.Geometry.NodePositions;
    struct Step {
        double t, load;
        bool redrawn;
    };
    // The time limit is inclusive: at t = 1.0 the lines are still redrawn even with no load. At t
    // = 2.0 only the size of the load decides, with 4.9 N on one side of the limit and 5.1 N on
    // the other, each in both signs.
    for (const Step& s : {Step{2.0, 4.9, false}, Step{2.0, -4.9, false}, Step{1.0, 0.0, true},
                          Step{2.0, -5.1, true}, Step{2.0, 5.1, true}}) {
        SCOPED_TRACE(testing::Message() << "t " << s.t << " load " << s.load);
        // Every step starts from the same picture. The nodes go back to their original places and
        // an update at t = 0, inside the first second, redraws the lines whatever load the
        // previous step left behind.
        cage.Geometry.NodePositions = original;
        cage.RenderUpdate(0.0, d.X.data());
        for (auto& p : cage.Geometry.NodePositions)
            p.x() += 1.0;
        // Set between the two updates, so that the second one decides with this step's load.
        cage.Dynamics.NetLoadSums[2] = s.load;
        cage.RenderUpdate(s.t, d.X.data());
        Ogre::Vector3 a, b;
        edgeNodes(0, a, b);
        // All nodes moved together, so one vertex tells whether the mesh was redrawn: it equals
        // the moved node after a redraw and lies 1 m away otherwise.
        EXPECT_EQ(SectionPositions(cage.Display->NetLines->Object())[0] == a, s.redrawn);
    }
}

// A panel file that cannot be created: one warning for its base name, and the frames go on
// marking and writing the files due after it.
TEST_F(FishDisplayTest, UnwritablePanelFileWarnsOnce) {
    testsupport::WriteFile("panels.txt", "1\n0,1,9,8,0,1,0,1\n1\n1.5\n");
    const std::string log = "panel_warning.log";
    {
        // Declared before the cage, so it is destroyed after the cage that uses it. The enclosing
        // block ends both before the log file is read back.
        CPrintDuringExec logger(3, -1, log, nullptr);
        DrawnCage d(CageParameters(CageGeometry{}, {{"NetTrack", "1"},
                                                    {"NetTrackTimeInterval", "1"},
                                                    {"NetPanelOutputTimeInterval", "1"},
                                                    {"NetPanelOutputFile", "no/such/folder/p"},
                                                    {"NetTrackDistance", "2"},
                                                    {"NetPanelInputFile", "panels.txt"}}),
                    &logger);
        // Four frames at 0, 1, 2 and 3 s with an output interval of 1 s. Each one counts a file
        // although none can be created, which gives 4, while the tracking count ends at 3.
        for (int k = 0; k < 4; ++k)
            d.cage.RenderUpdate(k, d.X.data());
        EXPECT_EQ(d.cage.NetPanelOutputCount, 4);
        EXPECT_EQ(d.cage.Track.NetTrackCount, 3);
    }
    const std::string text = testsupport::ReadFile(log);
    const std::string warning = std::string(CPrintDuringExec::Prefix(LogLevel::kWarning)) +
                                "Simobject <Pop>: could not create the net panel file "
                                "no/such/folder/p0.dat";
    EXPECT_NE(text.find(warning), std::string::npos) << text;
    // The first and the last occurrence coincide only if the text appears once. If it were missing
    // both searches would return npos and agree as well, so the check before this one is needed to
    // rule that out.
    EXPECT_EQ(text.find("could not create"), text.rfind("could not create"));
}

// Checks the torus twice: as a free function with small numbers, then as the ring that a cage
// builds and moves.
TEST_F(FishDisplayTest, RigidRingTorusAndItsNode) {
    Ogre::ManualObject* torus = scene.Scene()->createManualObject();
    const double R = 3.0, r = 0.5;
    const int n = 6;
    // n is both the number of sections around the ring and the source of the points around the
    // tube. With n = 6 there are 6 strips of 2 * (2 * 3 + 1) = 14 vertices.
    Fish::DrawTorus(torus, R, r, n, "DiffuseSpecular");
    ASSERT_EQ(torus->getSections().size(), 6u);
    for (size_t s = 0; s < 6; ++s) {
        EXPECT_EQ(torus->getSections()[s]->getMaterialName(), "DiffuseSpecular");
        EXPECT_EQ(torus->getSections()[s]->getRenderOperation()->operationType,
                  Ogre::RenderOperation::OT_TRIANGLE_STRIP);
        const auto points = SectionPositions(torus, s);
        ASSERT_EQ(points.size(), 14u); // 2 (2 floor(n/2) + 1)
        for (size_t v = 0; v < points.size(); ++v) {
            const Ogre::Vector3& p = points[v];
            // Distance of the point from the tube's centre circle: the inner hypot is the distance
            // from the ring's axis, less R, then combined with the height. A point at (3.5, 0, 0)
            // gives 0.5, which is r.
            const double tube = std::hypot(std::hypot(p.x, p.y) - R, p.z);
            EXPECT_NEAR(tube, r, 1e-5);
            // The strip alternates between the section's two meridians.
            const double theta = std::atan2(p.y, p.x);
            // Even vertices lie on meridian s and odd ones on s + 1. In the last section the odd
            // ones reach 6 * 2 pi / 6, a full turn, where atan2 returns about 0. Comparing cosine
            // and sine instead of the angles avoids that jump.
            const double expected = 2 * M_PI * (s + v % 2) / n;
            EXPECT_NEAR(std::cos(theta), std::cos(expected), 1e-5);
            EXPECT_NEAR(std::sin(theta), std::sin(expected), 1e-5);
        }
    }
    // The cage's ring: n = twice the bottom nodes, at the ring's pose.
    DrawnCage d(CageParameters(CageGeometry{}));
    // Stops the test if there is no node, as the next line dereferences it.
    ASSERT_NE(d.cage.Display->RingNode, nullptr);
    auto* ring = static_cast<Ogre::ManualObject*>(d.cage.Display->RingNode->getAttachedObject(0));
    EXPECT_EQ(ring->getSections().size(), 16u);
    EXPECT_EQ(SectionPositions(ring).size(), 2u * (2 * 8 + 1));
    // The ring's position is changed directly, without a new evaluation, so the update has to
    // carry it over to the scene node.
    d.cage.Ring.Position[2] = 7.0;
    d.cage.RenderUpdate(0.0, d.X.data());
    EXPECT_EQ(d.cage.Display->RingNode->getPosition(), Ogre::Vector3(0, 0, 7));
}

// Needs neither a scene nor parameters: the colour depends only on the start colour set here and
// on the status passed in.
TEST(FishPanelColours, StatusScale) {
    Fish::FishCage cage;
    const double start[4] = {0.2, 0.4, 0.6, 0.5};
    std::copy(start, start + 4, cage.Track.NetTrackColor);
    struct Case {
        int status;
        float rgba[4];
    };
    // Status 0 gives the start colour and 50 gives blue, so 25 is half way: red 0.2 becomes 0.1,
    // blue 0.6 becomes 0.8. Then 60 is half way from blue to green, 80 from green to yellow and 95
    // from yellow to red. Up to 150 the alpha stays the start colour's 0.5; from 200 on the
    // colours are opaque.
    const Case cases[] = {
        {0, {0.2f, 0.4f, 0.6f, 0.5f}}, {25, {0.1f, 0.2f, 0.8f, 0.5f}}, {50, {0, 0, 1, 0.5f}},
        {60, {0, 0.5f, 0.5f, 0.5f}},   {80, {0.5f, 1, 0, 0.5f}},       {95, {1, 0.5f, 0, 0.5f}},
        {100, {1, 0, 0, 0.5f}},        {150, {1, 0, 0, 0.5f}},         {200, {1, 1, 0, 1}},
        {300, {1, 0, 0, 1}},           {1000, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        float rgba[4];
        cage.Track.PanelColour(c.status, rgba);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rgba[k], c.rgba[k], 1e-6) << "status " << c.status << " channel " << k;
    }
}

TEST(FlowEmitters, LatticeCountsOrderAndOrigin) {
    const double size[3] = {2, 2, 1}, origin[3] = {10, 20, 1}, dims[3] = {8, 8, 5};
    Fish::EmitterLattice lattice;
    // Across x and y both ends are included: 8 m at 2 m spacing gives 8 / 2 + 1 = 5. In z the last
    // layer is left out, so 5 m at 1 m spacing also gives 5.
    ASSERT_TRUE(Fish::MakeEmitterLattice(size, origin, dims, lattice));
    EXPECT_EQ(lattice.Counts[0], 5);
    EXPECT_EQ(lattice.Counts[1], 5);
    EXPECT_EQ(lattice.Counts[2], 5);
    EXPECT_EQ(lattice.Size(), 125);
    // z innermost, x outermost.
    EXPECT_EQ(lattice.Index(0, 0, 1), 1);
    // With 5 emitters per axis the index is 25 i + 5 j + k, so the last one is 100 + 20 + 4 = 124,
    // one less than the size.
    EXPECT_EQ(lattice.Index(0, 1, 0), 5);
    EXPECT_EQ(lattice.Index(1, 0, 0), 25);
    EXPECT_EQ(lattice.Index(4, 4, 4), 124);
    double p[3];
    lattice.Position(0, 0, 0, p);
    // x starts half the width before the origin, 10 - 4 = 6, and y at 20 - 4 = 16, while z starts
    // at the origin's own depth of 1.
    EXPECT_EQ(p[0], 6.0);
    EXPECT_EQ(p[1], 16.0);
    EXPECT_EQ(p[2], 1.0);
    lattice.Position(4, 4, 4, p); // symmetric about the given origin across x and y
    EXPECT_EQ(p[0], 14.0);
    EXPECT_EQ(p[1], 24.0);
    EXPECT_EQ(p[2], 5.0);
    // A depth that is not a whole number of spacings rounds up.
    const double deeper[3] = {8, 8, 4.5};
    ASSERT_TRUE(Fish::MakeEmitterLattice(size, origin, deeper, lattice));
    EXPECT_EQ(lattice.Counts[2], 5);
    // 255 x 255 emitters fit a 16-bit index, 257 x 257 do not.
    const double unit[3] = {1, 1, 1};
    // 254 spacings make 255 emitters per side and 255 * 255 = 65025. 256 spacings make 257 per
    // side and 66049, which is above 65535.
    const double fits[3] = {254, 254, 1}, over[3] = {256, 256, 1};
    EXPECT_TRUE(Fish::MakeEmitterLattice(unit, origin, fits, lattice));
    EXPECT_EQ(lattice.Size(), 65025);
    EXPECT_FALSE(Fish::MakeEmitterLattice(unit, origin, over, lattice));
    // A refused lattice is left empty, not with the counts of the successful call before it.
    EXPECT_EQ(lattice.Size(), 0);
    // Some 8e9 emitters across x and y, far more than a 32-bit int can count, must still end in a
    // refusal rather than in a wrapped number that looks small enough.
    const double fine[3] = {1e-9, 1e-9, 1e-9};
    EXPECT_FALSE(Fish::MakeEmitterLattice(fine, origin, dims, lattice));
}

TEST(FlowEmitters, WakeColourScale) {
    struct Case {
        double w;
        float rgb[3];
    };
    // Scale top 2: quarters at 0.5, 1, 1.5.
    const Case cases[] = {{0, {0, 0, 1}},       {0.25, {0, 0.5f, 1}}, {0.5, {0, 1, 1}},
                          {0.75, {0, 1, 0.5f}}, {1.25, {0.5f, 1, 0}}, {1.75, {1, 0.625f, 0}},
                          {2, {1, 0.25f, 0}},   {5, {1, 0.25f, 0}}};
    for (const Case& c : cases) {
        float rgb[3];
        Fish::WakeColour(c.w, 2.0, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.rgb[k], 1e-6) << "w " << c.w << " channel " << k;
    }
}

// Builds the grid without setting up its rendering, so a test can look at the points alone. An
// exception from the constructor reaches the caller, which the test of a zero cell size relies on.
std::unique_ptr<GridEnvironment> Grid(basetest::TestCreator& creator) {
    return std::make_unique<GridEnvironment>("Grid", &creator);
}

TEST_F(FishDisplayTest, GridPointsAndSegments) {
    {
        // No cell size is given, and the counts below show a default of 1 m.
        basetest::TestCreator creator(
            "Grid", {{"SouthWestUpCorner", "0,0,0"}, {"NorthEastDownCorner", "10,10,5"}});
        const auto grid = Grid(creator);
        EXPECT_EQ(grid->Counts()[0], 10);
        EXPECT_EQ(grid->Counts()[1], 10);
        EXPECT_EQ(grid->Counts()[2], 5);
        const auto s = grid->Segments();
        // 100 lines of 4 along z, then 50 of 9 along y and 50 of 9 along x.
        ASSERT_EQ(s.size(), 400u + 450u + 450u);
        // A segment holds its start point followed by its end point, each as x, y, z.
        EXPECT_EQ(s[0], (GridEnvironment::Segment{0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(s[3], (GridEnvironment::Segment{0, 0, 3, 0, 0, 4}));
        EXPECT_EQ(s[4], (GridEnvironment::Segment{0, 1, 0, 0, 1, 1})); // next line, no bridge
        EXPECT_EQ(s[400], (GridEnvironment::Segment{0, 0, 0, 0, 1, 0}));
        // Lines along y have 9 segments, so index 409 begins the second of them, which lies one
        // step further in z.
        EXPECT_EQ(s[409], (GridEnvironment::Segment{0, 0, 1, 0, 1, 1}));
        // The lines along x start after the 400 segments along z and the 450 along y.
        EXPECT_EQ(s[850], (GridEnvironment::Segment{0, 0, 0, 1, 0, 0}));
        EXPECT_EQ(s.back(), (GridEnvironment::Segment{8, 9, 4, 9, 9, 4})); // one cell short
        // Not drawn unless asked.
        grid->RenderInit(Ogre::Root::getSingletonPtr(), &creator);
        // RenderInit without RenderGrid must leave both fixed names unused in the scene.
        EXPECT_FALSE(scene.Scene()->hasManualObject("EnvironmentRenderNode0"));
        EXPECT_FALSE(scene.Scene()->hasSceneNode("EnvironmentFollowNode"));
    }
    struct Case {
        const char* name;
        const char* sw;
        const char* ne;
        const char* cell;
        int counts[3];
        size_t segments;
    };
    // The segments are nx ny (nz - 1) + nx nz (ny - 1) + ny nz (nx - 1). For counts 2, 2, 1 that
    // is 0 + 2 + 2 = 4. A part cell rounds the count up, so 10.5 m gives 11 points. Reversed
    // corners keep a negative count, and neither they nor equal corners produce any segment.
    const Case cases[] = {
        {"part cell", "0,0,0", "10.5,1,1", "1", {11, 1, 1}, 10},
        {"coarse cell", "-2,-2,0", "2,2,2", "2", {2, 2, 1}, 4},
        {"equal corners", "1,1,1", "1,1,1", "1", {0, 0, 0}, 0},
        {"reversed", "10,0,0", "0,10,5", "1", {-10, 10, 5}, 0},
        {"one point in z", "0,0,0", "3,2,1", "1", {3, 2, 1}, 3 * 1 + 2 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        basetest::TestCreator creator(
            "Grid",
            {{"SouthWestUpCorner", c.sw}, {"NorthEastDownCorner", c.ne}, {"GridCellSize", c.cell}});
        const auto grid = Grid(creator);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(grid->Counts()[a], c.counts[a]) << a;
        const auto s = grid->Segments();
        EXPECT_EQ(s.size(), c.segments);
        if (std::string(c.name) == "part cell") {
            // The 11 points lie at 0 to 10, so the last line ends at 10 and not at the corner's
            // 10.5.
            EXPECT_EQ(s.back()[3], 10.0);
        }
    }
    basetest::TestCreator zero(
        "Grid",
        {{"SouthWestUpCorner", "0,0,0"}, {"NorthEastDownCorner", "1,1,1"}, {"GridCellSize", "0"}});
    // Written as a try block because the message is checked as well as the throw. The failure
    // inside it is reached only if the constructor returns.
    try {
        Grid(zero);
        ADD_FAILURE() << "a cell of 0 m was accepted";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(),
                     "Simobject <Grid>, Parameter <GridCellSize>: must be greater than 0, got 0");
    }
}

TEST_F(FishDisplayTest, DrawnGridHasOneSectionPerSegmentAndFixedNames) {
    basetest::TestCreator creator(
        "Grid",
        {{"SouthWestUpCorner", "0,0,0"}, {"NorthEastDownCorner", "3,2,2"}, {"RenderGrid", "1"}});
    const auto grid = Grid(creator);
    grid->RenderInit(Ogre::Root::getSingletonPtr(), &creator);
    Ogre::ManualObject* manual = scene.Scene()->getManualObject("EnvironmentRenderNode0");
    const auto segments = grid->Segments();
    // Fatal on a mismatch, since the loop uses the same index for sections and segments. Counts of
    // 3, 2 and 2 give 6 + 6 + 8 = 20.
    ASSERT_EQ(manual->getSections().size(), segments.size());
    for (size_t s = 0; s < manual->getSections().size(); ++s) {
        EXPECT_EQ(manual->getSections()[s]->getMaterialName(), "BasicColour");
        EXPECT_EQ(manual->getSections()[s]->getRenderOperation()->operationType,
                  Ogre::RenderOperation::OT_LINE_LIST);
        const auto p = SectionPositions(manual, s);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[1], Ogre::Vector3(static_cast<float>(segments[s][3]),
                                      static_cast<float>(segments[s][4]),
                                      static_cast<float>(segments[s][5])));
    }
    // The grid hangs in the scene, but not on the follow node, which is created and stays empty.
    ASSERT_TRUE(manual->isAttached());
    EXPECT_TRUE(scene.Scene()->getSceneNode("EnvironmentFollowNode")->numAttachedObjects() == 0);
    // The names are fixed: a second drawn grid cannot join the scene.
    const auto second = Grid(creator);
    // Building the second grid is fine; only its RenderInit collides with the names already taken.
    // The type of the exception is left open.
    EXPECT_ANY_THROW(second->RenderInit(Ogre::Root::getSingletonPtr(), &creator));
}

// A population with wake colouring: one object's wake radius 1 m, full across 1 m and
// fading to 3 m, full down to half its depth and fading to its depth.
std::map<std::string, std::string> WakeParameters(int objects, const char* power) {
    // insert keeps any value the base parameters already have. The tests that need a bad value
    // assign it with [] afterwards, which does overwrite.
    auto p = fishtest::PopulationParameters(3);
    p.insert({{"GetWakeEffect", "1"},
              {"NumberOfWakeObjects", std::to_string(objects)},
              {"WakeObjectDiameter", "2"},
              {"WakeObjectDiameterFull", "1"},
              {"WakeObjectDiameterStart", "3"},
              {"WakeObjectDepth", "10"},
              {"WakeObjectDepthFull", "0.5"},
              {"WakeObjectDepthStart", "1"},
              {"WakeObjectFlowReductionPower", power}});
    return p;
}

TEST_F(FishDisplayTest, WakeFlowFactorAtTheObjectAlongAndAcrossItsWake) {
    fishtest::WriteStandardFiles();
    fishtest::Population one(WakeParameters(1, "1"));
    // The reference is kept so that the direction can be turned later without building a new
    // population.
    basetest::TestPort& direction = one.Set("WakeDirection", {0.0});
    one.Set("WakeRatio", {0.5});
    one.Set("WakeObjectPos1", {0, 0, 10}); // 10 m down; the wake runs along +x
    std::vector<double> X = one.SetUp();
    struct Case {
        const char* name;
        double p[3];
        double exponent; // of the ratio
    };
    // The factor is the ratio raised to an exponent: 0 a radius ahead, 1 at the object, 2 far
    // behind. The fades scale it. At y = 2 the weight is (3 - 2) / (3 - 1) = 0.5, at a depth of
    // 7.5 m it is (10 - 7.5) / (10 - 5) = 0.5, and either turns the 2 into 1.
    const Case cases[] = {
        {"at the object", {0, 0, 2}, 1.0},
        {"far behind", {5, 0, 2}, 2.0},
        {"half a radius ahead", {-0.5, 0, 2}, 0.5},
        {"beyond its front", {-1, 0, 2}, 0.0},
        {"half way across the fade", {5, 2, 2}, 1.0},
        {"beside the wake", {5, 3, 2}, 0.0},
        {"half way down the fade", {5, 0, 7.5}, 1.0},
        {"below it", {5, 0, 10}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(one.population->WakeFlowFactor(0.0, X.data(), c.p), std::pow(0.5, c.exponent),
                    1e-15)
            << c.name;
    // Turned to +y, the wake lies behind along y.
    direction.values[0] = M_PI / 2;
    const double behind[3] = {0, 5, 2}, aside[3] = {5, 0, 2};
    // The point 5 m along y now has the full exponent, 0.5 squared. The point that was behind
    // before is now 5 m to the side, past the end of the fade at 3 m, so its factor is exactly 1.
    EXPECT_NEAR(one.population->WakeFlowFactor(0.0, X.data(), behind), 0.25, 1e-15);
    EXPECT_EQ(one.population->WakeFlowFactor(0.0, X.data(), aside), 1.0);

    // The objects' exponents add; an object at or above the surface has no wake; the power
    // acts on each object's weight: 2 (0.25^2) per object half a radius ahead.
    fishtest::Population three(WakeParameters(3, "2"));
    three.Set("WakeDirection", {0.0});
    three.Set("WakeRatio", {0.5});
    // The first two objects share one place and the third sits at the surface, so exactly two
    // wakes contribute.
    three.Set("WakeObjectPos1", {0, 0, 10});
    three.Set("WakeObjectPos2", {0, 0, 10});
    three.Set("WakeObjectPos3", {0, 0, 0});
    X = three.SetUp();
    const double ahead[3] = {-0.5, 0, 2}, at[3] = {0, 0, 2};
    // Each object's weight here is 0.25; squared and doubled it adds 0.125, and two objects make
    // 0.25. At the object the weight is 0.5, so each adds 2 * 0.25 = 0.5 and the exponent is 1.
    EXPECT_NEAR(three.population->WakeFlowFactor(0.0, X.data(), ahead), std::pow(0.5, 0.25), 1e-15);
    EXPECT_NEAR(three.population->WakeFlowFactor(0.0, X.data(), at), std::pow(0.5, 2 * 2 * 0.25),
                1e-15);
}

// Returns the message of the CExceptions thrown, or "no error", so that a missing error shows up
// as a readable mismatch. Other exception types pass through and fail the test. Rendering is set
// up only on request, because the particle parameters are checked there while the wake parameters
// are already refused during construction.
std::string PopulationError(const std::map<std::string, std::string>& parameters,
                            bool render = false) {
    try {
        fishtest::Population p(parameters);
        if (render) {
            p.SetUp();
            p.population->RenderInit(Ogre::Root::getSingletonPtr(), &p.creator);
        }
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(FishDisplayTest, WakeAndParticleParameterErrors) {
    fishtest::WriteStandardFiles();
    auto p = WakeParameters(1, "1");
    // Each case starts from a valid set and spoils one value. With start and full equal the fade
    // would have no width, and its weight would divide by zero.
    p["WakeObjectDiameterStart"] = "1";
    EXPECT_EQ(PopulationError(p), "Simobject <Pop>, Parameter <WakeObjectDiameterStart>: must "
                                  "differ from WakeObjectDiameterFull, both are 1");
    p = WakeParameters(1, "1");
    p["WakeObjectDepthStart"] = "0.5";
    EXPECT_EQ(PopulationError(p), "Simobject <Pop>, Parameter <WakeObjectDepthStart>: must "
                                  "differ from WakeObjectDepthFull, both are 0.5");
    p = WakeParameters(1, "1");
    p["MaxVisValue"] = "0";
    EXPECT_EQ(PopulationError(p),
              "Simobject <Pop>, Parameter <MaxVisValue>: must be greater than 0, got 0");

    // 256 spacings of 1 m give 257 emitters per side and 257 * 257 = 66049 in one layer, too many
    // for the particle system.
    auto cloud = fishtest::PopulationParameters(1);
    cloud.insert({{"VisParticleGridSize", "1,1,1"},
                  {"VisParticleGridOrigin", "0,0,0"},
                  {"VisParticleGridDimensions", "256,256,1"},
                  {"VisParticleSize", "0.1,0.1"},
                  {"VisParticleMultiplier", "1"},
                  {"VisParticleSpeedMultiplier", "1"},
                  {"VisParticleFadeRate", "0"},
                  {"VisParticleQuota", "2"},
                  {"VisParticleAngleSpread", "0"},
                  {"VisParticleColorRange", "0,0,1"}});
    EXPECT_EQ(PopulationError(cloud, true),
              "Simobject <Pop>, Parameter <VisParticleGridSize>: with VisParticleGridDimensions "
              "it gives 65536 emitters or more; a particle system holds at most 65535");
    // The dimensions are still too large, but the zero spacing is reported first, as no count can
    // be worked out with it.
    cloud["VisParticleGridSize"] = "1,0,1";
    EXPECT_EQ(PopulationError(cloud, true),
              "Simobject <Pop>, Parameter <VisParticleGridSize>: all three spacings must be above "
              "0, got 0 and 1");
}

TEST_F(FishDisplayTest, FishLinesRunAlongEachFishOverItsBodyLength) {
    fishtest::WriteStandardFiles();
    {
        auto parameters = fishtest::PopulationParameters(2);
        parameters["FishColor"] = "1,0,0";
        fishtest::Population p(parameters);
        std::vector<double> X = p.SetUp();
        const int first = p.population->FirstFishState();
        const double at[2][3] = {{1, 2, 3}, {-1, 0.5, 4}}, v[2][3] = {{0.3, 0.4, 0}, {0, 0, -2}};
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) {
                // Each fish takes ten states, with its position in the first three and its
                // velocity in the next three. The second fish starts at first + 10.
                X[static_cast<size_t>(first + 10 * i + k)] = at[i][k];
                X[static_cast<size_t>(first + 10 * i + 3 + k)] = v[i][k];
            }
        std::vector<double> dX(X.size(), 0.0);
        // One evaluation with the edited states runs before anything is drawn. The rendering and
        // the body lengths read below therefore follow a call that has seen these positions and
        // velocities.
        p.population->OdeFcn(0.0, X.data(), dX.data(), true);
        p.population->RenderInit(Ogre::Root::getSingletonPtr(), &p.creator);
        p.population->RenderUpdate(0.0, X.data());
        const DynamicColouredMesh* lines = p.population->FishLines();
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->Object()->getName(), "Pop_FishLines");
        const auto points = SectionPositions(lines->Object());
        ASSERT_EQ(points.size(), 4u);
        for (int i = 0; i < 2; ++i) {
            const Fish::FishIndividual& f = p.population->Records()[static_cast<size_t>(i)];
            // Each fish owns two vertices, the tail first and the head second. The position from
            // the state is the middle between them.
            const Ogre::Vector3 tail = points[static_cast<size_t>(2 * i)],
                                head = points[static_cast<size_t>(2 * i + 1)];
            const Ogre::Vector3 centre(static_cast<float>(at[i][0]), static_cast<float>(at[i][1]),
                                       static_cast<float>(at[i][2]));
            const Ogre::Vector3 heading(static_cast<float>(v[i][0]), static_cast<float>(v[i][1]),
                                        static_cast<float>(v[i][2]));
            EXPECT_LT(((tail + head) * 0.5f - centre).length(), 1e-5f) << i;
            EXPECT_NEAR((head - tail).length(), f.BodyLength, 1e-5) << i;
            // The product exceeds 0.99 of its largest possible value only within about 8 degrees
            // of the velocity, and a line drawn backwards would make it negative. The second fish
            // moves straight along z, so the heading is also checked without any horizontal part.
            EXPECT_GT((head - tail).dotProduct(heading), 0.99f * f.BodyLength * heading.length());
            EXPECT_EQ(lines->Colour(2 * i), Ogre::ColourValue(1, 0, 0, 1));
        }
    }
    // No lines for one fish, nor with the advanced animation.
    for (const auto& [fish, advanced] : {std::pair<int, const char*>{1, "0"}, {3, "1"}}) {
        // One condition at a time: a single fish without the advanced animation, then three fish
        // with it. Either alone is enough to leave the lines out.
        auto parameters = fishtest::PopulationParameters(fish);
        parameters["AdvancedFishAnimation"] = advanced;
        fishtest::Population p(parameters);
        std::vector<double> X = p.SetUp();
        p.population->RenderInit(Ogre::Root::getSingletonPtr(), &p.creator);
        p.population->RenderUpdate(0.0, X.data());
        // Checked after an update as well, so that the lines are not created late by the first
        // frame.
        EXPECT_EQ(p.population->FishLines(), nullptr) << fish << " fish";
    }
}

} // namespace
