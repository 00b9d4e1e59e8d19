// The shell's node and mesh files, its topology pass, its bending patch and its set-up,
// driven directly.
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "CPrintDuringExec.h"
#include "ShellFixture.h"
#include "TestCreator.h"
#include "membrane/CRFShell.h"
#include "membrane/ShellElements.h"
#include "membrane/ShellFiles.h"
#include "membrane/ShellTopology.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using basetest::TestCreator;
using membrane::ShellPatch;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, and a
// reader called next finds the whole text. An existing file of that name is overwritten, which
// lets the cases of a table share one name.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Turns an expected throw into text that can be compared. A body that returns normally gives "(no
// error)", which holds none of the expected messages, so the comparison fails with readable
// output. Exceptions of types other than CExceptions pass through to the test framework.
std::string ErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ShellFiles, SeparatorsCountsAndBottomConnections) {
    struct Case {
        const char* label;
        // After the node count and the coordinates come the top count with its indices, the bottom
        // count with its indices, and last the bottom node. The tail "2 0 1, 1 2, 0" of the first
        // text thus reads as top nodes 0 and 1, bottom connection 2 and bottom node 0.
        const char* text;
        std::vector<int> bottom;
        int bottomNode;
    };
    // Three nodes; the separators between the numbers of a line are one character each,
    // with any blanks around them.
    const Case cases[] = {
        {"commas and blanks", "3\n1.5, -2, 3e-1\n0 ,0,  0\n1\t;\t1;1\n2 0 1\n1 2\n0\n", {2}, 0},
        {"semicolons", "3\n1.5;-2;3e-1\n0;0;0\n1;1;1\n2\n0\n1\n0\n2\n", {}, 2},
        {"two bottom connections", "3 1.5,-2,0.3 0,0,0 1,1,1 0 2 1 2 0", {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteText("nodes.txt", c.text);
        const membrane::ShellNodeFile file = membrane::ReadShellNodeFile("nodes.txt");
        // An assertion, not an expectation, since the lines below index nodes 0 and 2 and would
        // read outside a shorter vector.
        ASSERT_EQ(file.nodes.size(), 3u);
        // Exact equality is meant: "3e-1" and "0.3" name the same decimal value and have to give
        // the same double as the literal here.
        EXPECT_EQ(file.nodes[0], Eigen::Vector3d(1.5, -2, 0.3));
        EXPECT_EQ(file.nodes[2], Eigen::Vector3d(1, 1, 1));
        EXPECT_EQ(file.bottomConnections, c.bottom);
        EXPECT_EQ(file.bottomNode, c.bottomNode);
    }
}

TEST(ShellFiles, RefuseWhatTheyCannotReadNamingFileAndPlace) {
    struct Case {
        const char* label;
        // Null stands for no node file at all; the loop then leaves nodes.txt absent.
        const char* nodes;
        const char* mesh;
        std::string message;
    };
    // Four corners of a unit square, no top and no bottom connections, bottom node 3. The node
    // file passes, so the message in a case that uses it has to come from the mesh file.
    const char* const goodNodes = "4\n0,0,0\n1,0,0\n0,1,0\n1,1,0\n0\n0\n3\n";
    const Case cases[] = {
        // A file that cannot be opened is named as resolved, in the working folder.
        {"missing file", nullptr, "1\n0,1,2\n",
         "Node file \"" + ShownPath("nodes.txt") + "\" cannot be opened"},
        {"blanks alone between numbers", "3\n0 0 0\n1,0,0\n0,1,0\n0\n0\n2\n", "1\n0,1,2\n",
         "Node file \"nodes.txt\", line 2: expected a separator (a comma, for example) before "
         "y of node 0, found '0'"},
        {"fewer nodes than counted", "5\n0,0,0\n1,0,0\n", "1\n0,1,2\n",
         "Node file \"nodes.txt\", line 4: the file ends before x of node 2"},
        {"top node outside", "3\n0,0,0\n1,0,0\n0,1,0\n1\n3\n0\n2\n", "1\n0,1,2\n",
         "Node file \"nodes.txt\", line 6: top node 1 must be a node index from 0 to 2, got 3"},
        {"not a number", "3\n0,0,0\n1,x,0\n", "1\n0,1,2\n",
         "Node file \"nodes.txt\", line 3: expected a number for y of node 1"},
        {"vertex outside", goodNodes, "2\n0,1,2\n1,3,4\n",
         "Mesh file \"mesh.txt\", line 3: vertex 3 of triangle 1 must be a node index from 0 to "
         "3, got 4"},
        {"coincident vertices", goodNodes, "2\n0,1,3\n2,2,3\n",
         "Mesh file \"mesh.txt\", line 3: triangle 1 (nodes 2, 2, 3) has no area"},
        {"node in no triangle", goodNodes, "1\n0,1,3\n",
         "Mesh file \"mesh.txt\": node 2 belongs to no triangle, so it has no mass"},
        {"fewer triangles than counted", goodNodes, "3\n0,1,3\n0,3,2\n",
         "Mesh file \"mesh.txt\", line 4: the file ends before vertex 1 of triangle 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A nodes.txt left in the folder by an earlier case or test would be read in the
        // missing-file case, and nothing would be refused.
        std::remove("nodes.txt");
        if (c.nodes != nullptr)
            WriteText("nodes.txt", c.nodes);
        WriteText("mesh.txt", c.mesh);
        // The nodes are read first because the mesh reader needs them to check index ranges, areas
        // and unused nodes. An error in the node file therefore ends the body before the mesh file
        // is opened.
        const std::string message = ErrorOf([] {
            const auto file = membrane::ReadShellNodeFile("nodes.txt");
            membrane::ReadShellMeshFile("mesh.txt", file.nodes);
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ShellTopology, NeighboursPatchTypesAndRotation) {
    // A fan of four triangles around node 0 (the first has three neighbours once the
    // others close it in), plus strips that leave one or two edges free.
    struct Case {
        const char* label;
        std::vector<std::array<int, 3>> triangles;
        int element;
        // The type is the number of edges with a neighbour, and opposite[k] is the vertex of
        // neighbour[k] off the shared edge: (1, 0, 3) across edge (0, 1) gives 3. With type 2,
        // slot 0 belongs to the free edge and holds 0. With type 1 the slots stay 0 although one
        // neighbour exists.
        ShellPatch expected;
        // Rotation keeps the cyclic order, and so the side the normal points to. With edge (2, 0)
        // free, (0, 1, 2) becomes (2, 0, 1): the free edge comes first, then (0, 1) with opposite
        // node 3 and (1, 2) with opposite node 4.
        std::array<int, 3> vertices; // after the pass
    };
    const Case cases[] = {
        // Elements 1, 2, 3 surround element 0 = (0, 1, 2) across edges (0,1), (1,2), (2,0).
        {"three neighbours",
         {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}},
         0,
         {3, {1, 2, 3}, {3, 4, 5}},
         {0, 1, 2}},
        // One edge without a neighbour: it becomes edge 1.
        {"edge 3 free", {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}}, 0, {2, {0, 1, 2}, {0, 3, 4}}, {2, 0, 1}},
        {"edge 2 free", {{0, 1, 2}, {1, 0, 3}, {0, 2, 5}}, 0, {2, {0, 2, 1}, {0, 5, 3}}, {1, 2, 0}},
        {"edge 1 free", {{0, 1, 2}, {2, 1, 4}, {0, 2, 5}}, 0, {2, {0, 1, 2}, {0, 4, 5}}, {0, 1, 2}},
        // Edge (0,1) shared by three triangles: the lowest-index other one is the neighbour.
        {"edge of three triangles",
         {{0, 1, 2}, {3, 1, 0}, {1, 0, 4}, {2, 1, 5}, {0, 2, 6}},
         0,
         {3, {1, 3, 4}, {3, 5, 6}},
         {0, 1, 2}},
        // Two triangles sharing only an edge: one neighbour each, no bending patch.
        {"two triangles", {{0, 1, 2}, {2, 1, 3}}, 1, {1, {0, 0, 0}, {0, 0, 0}}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The pass rotates the triangles in place, so it gets a copy; the table itself is const.
        auto triangles = c.triangles;
        const auto patches = membrane::BuildShellTopology(triangles);
        const ShellPatch& p = patches[size_t(c.element)];
        EXPECT_EQ(p.type, c.expected.type);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p.neighbour[k], c.expected.neighbour[k]) << k;
            EXPECT_EQ(p.opposite[k], c.expected.opposite[k]) << k;
        }
        EXPECT_EQ(triangles[size_t(c.element)], c.vertices);
    }
}

// A regular patch: element (0, 1, 2) with a neighbour across each edge, every pair of
// triangles a parallelogram. Heights of a constant-curvature field above the element's
// plane give that curvature exactly: the outer-fibre stress is 6/t^2 D_b kappa, with
// kappa = (w_xx, w_yy, 2 w_xy).
TEST(ShellBending, PatchReproducesConstantCurvatureAndTheLimitScalesIt) {
    // Each outer node is the sum of the two ends of its edge minus the third vertex. For edge (1,
    // 2) that is (1, 0, 0) + (0, 1, 0) - (0, 0, 0) = (1, 1, 0), node 4.
    const std::vector<Eigen::Vector3d> nodes = {{0, 0, 0},  {1, 0, 0}, {0, 1, 0},
                                                {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    std::vector<std::array<int, 3>> triangles = {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}};
    // This has to run before the elements are built, as it may rotate the triangles that the
    // patches describe. Element 0 has three neighbours and keeps its order, with opposite nodes 3,
    // 4 and 5.
    const auto patches = membrane::BuildShellTopology(triangles);
    membrane::ShellMaterial material;
    const double t = 0.01;
    material.D = membrane::PlaneStressMatrix(2e9, 0.3);
    // With this factor, 6/t^2 Db equals t/2 D, the stress at half the thickness from the middle
    // plane. For t = 0.01 that is 0.005 D times the curvature.
    material.Db = t * t * t / 12.0 * material.D;
    material.thickness = t;
    material.boundaryCondition = 0;
    const auto elements = membrane::BuildShellElements(nodes, triangles, patches, material, false,
                                                       Eigen::Vector2d::Zero());
    const membrane::ShellElement& e = elements[0];
    // The six heights below are laid out for a patch with three neighbours; with another type the
    // product with Sb would mean something else.
    ASSERT_EQ(e.patch.type, 3);
    struct Field {
        double wxx, wyy, wxy;
    };
    for (const Field& f : {Field{0.02, 0, 0}, Field{0, -0.03, 0}, Field{0.01, 0.02, 0.015}}) {
        // w = the field minus its interpolant on the element, which is zero at 0, 1, 2.
        auto field = [&](const Eigen::Vector3d& p) {
            return 0.5 * f.wxx * p.x() * p.x() + 0.5 * f.wyy * p.y() * p.y() +
                   f.wxy * p.x() * p.y();
        };
        // The field is 0 at node 0, so its linear interpolant is w1 x + w2 y, and taking that away
        // leaves the second derivatives as they are. For wxx = 0.02, w1 is 0.01 and w2 is 0, so
        // nodes 3 and 4 get height 0 and node 5, at x = -1, gets 0.01 + 0.01 = 0.02.
        auto height = [&](const Eigen::Vector3d& p) {
            const double w1 = field(nodes[1]), w2 = field(nodes[2]);
            return field(p) - (w1 * p.x() + w2 * p.y());
        };
        membrane::Vector6 w;
        // The element's own vertices come first, at height 0, then the opposite nodes in the order
        // of the patch's edges.
        w << 0, 0, 0, height(nodes[3]), height(nodes[4]), height(nodes[5]);
        const Eigen::Vector3d sigma = e.Sb * w;
        const Eigen::Vector3d expected =
            6.0 / (t * t) * material.Db * Eigen::Vector3d(f.wxx, f.wyy, 2 * f.wxy);
        EXPECT_NEAR(membrane::EquivalentStress(sigma), membrane::EquivalentStress(expected),
                    1e-9 * membrane::EquivalentStress(expected));
        // Equal equivalent stresses alone would also accept another mix of components. The product
        // with the expected vector ties down the direction too, while the absolute value leaves
        // the sign of the bending open.
        EXPECT_NEAR(std::abs(sigma.dot(expected)), expected.squaredNorm(),
                    1e-9 * expected.squaredNorm());

        // A limit of half the stress: the excess grows at a tenth of the elastic rate, so
        // the limited stress is L (1 + 0.1 (s/L - 1)) = 0.55 s.
        const double s = membrane::EquivalentStress(sigma);
        // The limiter changes the heights in place, so it works on a copy and w stays available
        // for the second limit.
        membrane::Vector6 limited = w;
        membrane::LimitBendingHeights(limited, e.Sb, 0.5 * s);
        EXPECT_NEAR(membrane::EquivalentStress(e.Sb * limited), 0.55 * s, 1e-9 * s);
        limited = w;
        membrane::LimitBendingHeights(limited, e.Sb, 2.0 * s);
        // Below the limit the heights must come back bit for bit, hence the exact comparison and
        // no tolerance.
        EXPECT_EQ(limited, w);
    }
}

TEST(ShellSetup, SubStepsEndAtTheEngineTime) {
    // The count is dt / h rounded up, so that no sub-step is longer than h: 0.0025 / 0.001 = 2.5
    // gives 3, and 1.5 gives 2. Whole ratios such as 10 and 3 must not gain a sub-step from
    // floating-point rounding.
    const struct {
        double dt, h;
        int count;
    } cases[] = {{0.0025, 0.001, 3},
                 {0.01, 0.001, 10},
                 {0.001, 0.001, 1},
                 {0.0015, 0.001, 2},
                 {0.003, 0.001, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(membrane::CRFShell::SubStepCount(c.dt, c.h), c.count) << c.dt;
}

// The ports of one bottom connection, and the console summary of a closed cube of side 2
// with node 0 at a corner: area 24 over 8 nodes gives the mesh size sqrt(3).
TEST(ShellSetup, PortsStatesAndSummaryOfAClosedCube) {
    shelltest::Mesh cube = shelltest::Cube(0.0);
    cube.top = {0, 1};
    cube.bottom = {6};
    cube.bottomNode = 7;
    // The constructor reads these files, since its summary already reports their counts, so they
    // have to be written first.
    shelltest::WriteFiles(cube);
    TestCreator creator("S", {{"NodeFile", "nodes.txt"},
                              {"MeshFile", "mesh.txt"},
                              {"OutputFolder", "out/"},
                              {"Location", "0,0,0"},
                              {"Dimension", "1,1,1,1"},
                              {"Thickness", "0.01"},
                              {"Density", "1000"},
                              {"Youngs", "1e6"},
                              {"Poissons", "0.3"}});
    testing::internal::CaptureStdout();
    std::unique_ptr<membrane::CRFShell> shell;
    // Without the catch, a throwing constructor would leave standard output captured and its text
    // lost. Fetching the text ends the capture, so that it can be printed before the exception
    // goes on.
    try {
        shell = std::make_unique<membrane::CRFShell>("S", &creator);
    } catch (...) {
        std::cout << testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string summary = testing::internal::GetCapturedStdout();
    std::ostringstream expected;
    // The mesh size goes through a stream with default precision, as six significant digits,
    // 1.73205. The 12 elements are two triangles on each of six faces, and the volume is 2 x 2 x 2
    // = 8.
    expected << "Number of nodes: 8\nIndex of the bottom node: 7\nNumber of top connections: 2\n"
             << "Number of bottom connections: 1\nNumber of elements: 12\nMesh size: "
             << std::sqrt(3.0) << "\nVolume: 8\n";
    EXPECT_EQ(summary, expected.str());

    // Numbered ports count from 1 in the order of the connection lists. The two top nodes give
    // four inputs and then two forces, and the single bottom connection gives the last three
    // entries. The ports ending in M belong to the bottom node and come before the numbered bottom
    // ports.
    const std::vector<std::string> order = {
        "in:Force_B",       "state:Pos",      "state:Vel",      "state:Vol",
        "out:Volume",       "out:Drag",       "out:Stress",     "in:TopInPos1",
        "in:TopInVel1",     "in:TopInPos2",   "in:TopInVel2",   "out:TopOutForce1",
        "out:TopOutForce2", "in:BotInForceM", "out:BotOutPosM", "out:BotOutVelM",
        "in:BotInForce1",   "out:BotOutPos1", "out:BotOutVel1"};
    EXPECT_EQ(creator.registrations, order);
    // The state starts at the bottom node, node 7 at (2, 2, 2), which BotOutPosM also reports,
    // while BotOutPos1 follows connection node 6 at (0, 2, 2).
    EXPECT_EQ(creator.states.at("Pos").initial, std::vector<double>({2, 2, 2}));
    EXPECT_EQ(creator.states.at("Vol").initial, std::vector<double>({8}));
    EXPECT_EQ(creator.Read(*shell, "BotOutPos1", 0.0), std::vector<double>({0, 2, 2}));
    EXPECT_EQ(creator.Read(*shell, "BotOutPosM", 0.0), std::vector<double>({2, 2, 2}));
}

TEST(ShellSetup, RefusesTheSundialsIntegratorAndAControlledStep) {
    shelltest::Mesh tri;
    tri.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.triangles = {{0, 1, 2}};
    tri.bottomNode = 2;
    shelltest::WriteFiles(tri);
    const std::map<std::string, std::string> params = {
        {"NodeFile", "nodes.txt"}, {"MeshFile", "mesh.txt"}, {"OutputFolder", "out/"},
        {"Location", "0,0,0"},     {"Dimension", "1,1,1,1"}, {"Thickness", "0.01"},
        {"Density", "1000"},       {"Youngs", "1e6"},        {"Poissons", "0.3"}};
    CIntegratorOptions engine;
    engine.stepSize = 0.0;
    CIntegratorOptionsSundials sundials;
    struct Case {
        const char* label;
        // Both kinds of options are published through a base pointer under one resource name. They
        // are declared outside the loop and so outlive the shells that are handed them.
        CIntegratorOptionsBase* options;
        const char* message;
    };
    const Case cases[] = {
        {"controlled step", &engine,
         "Simobject <S>, Parameter <IntegratorOptions->StepSize>: Only fixed step size (e.g. "
         "0.001 (s)) can be used for this SimObject"},
        {"sundials", &sundials,
         "Simobject <S>: The shell steps its own nodes and cannot run under the Sundials "
         "integrator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestCreator creator("S", params);
        // The constructor prints its summary; capturing and dropping it keeps it out of the test
        // output.
        testing::internal::CaptureStdout();
        membrane::CRFShell shell("S", &creator);
        testing::internal::GetCapturedStdout();
        // The options are published after construction and before FinalSetup, which is where the
        // refusal is expected. FinalSetup alone runs inside ErrorOf, so a throw from the
        // constructor is not taken for the refusal.
        creator.publishedResources["CIntegratorOptions"] = c.options;
        creator.EndConstruction();
        const std::string message = ErrorOf([&] { shell.FinalSetup(0.0, nullptr, &creator); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
