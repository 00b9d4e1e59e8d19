// The branched cable network and its internal cables, driven through a test creator:
// registration, start-up values, force outputs, clamps, attractor runs and errors.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "FisheryTestSupport.h"
#include "IBasicBottom.h"
#include "ICommonComputation.h"
#include "ICurrentVel.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "cables/CAttractor.h"
#include "cables/CCableBranched.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;
using fisherytest::FolderCreator;
using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

// Splices `general` in as attributes of the self-closing General tag and `elements` as complete
// child tags, so callers pass attribute text for the first and whole elements for the second.
std::string NetworkXml(const std::string& general, const std::string& elements) {
    return "<BranchedCable><General " + general + "/><CableElements>" + elements +
           "</CableElements></BranchedCable>";
}

// A network built from a file, its inputs fed with fixed values, its environment services
// published (still water; a bed source without a bed unless given).
struct Network {
    // The file has to exist before the network is built from it. The computations can only be
    // installed after construction, because they fill the slots the network registered with the
    // creator by then. The current and the bed are published as addresses of this struct's own
    // pointer members, so a Network must stay where it was built; the attractor is published as
    // the object itself.
    Network(const std::string& name, const std::string& xml, CAttractorBase* attractor = nullptr)
        : dir("net_" + name) {
        WriteFile(dir.File("net.xml"), xml);
        creator = std::make_unique<FolderCreator>(
            dir.Path(),
            std::map<std::string, std::string>{{"File", "net.xml"}, {"AttractorName", "Bin"}});
        net = std::make_unique<CCableBranchedAttractor>("Net", creator.get());
        creator->EndConstruction();
        computations = fisherytest::InstallComputations(*creator, *net);
        creator->publishedResources["ICurrentVel"] = &currentSlot;
        creator->publishedResources["IBasicBottom"] = &bottomSlot;
        if (attractor != nullptr)
            creator->publishedResources["Bin"] = attractor;
    }
    // Each port lives on the heap, so the address handed to Connect stays valid when the vector
    // grows with later calls.
    void Feed(const std::string& port, std::vector<double> values) {
        ports.push_back(std::make_unique<TestPort>(std::move(values)));
        creator->Connect(port, ports.back().get());
    }
    // Initial states from the network's own set-up, then FinalSetup.
    void Start() {
        // The network's own set-up writes to `values`, and only states that are still NaN in `x`
        // take them, so a start value that is already set wins. A state that neither source fills
        // stays NaN and would show up in every comparison made with it.
        x = creator->InitialStates();
        std::vector<double> values(x.size(), NAN);
        net->InitialConditionSetup(0, x.data(), values.data(), creator.get());
        for (size_t i = 0; i < x.size(); ++i)
            if (std::isnan(x[i]))
                x[i] = values[i];
        net->FinalSetup(0, x.data(), creator.get());
    }
    // Gives the index in `x` where the named state block begins; an unregistered name throws from
    // `at`.
    int State(const std::string& name) { return creator->states.at(name).first; }
    // Evaluates the network at the stored states without advancing them. The call also refreshes
    // what the network holds inside, such as element lengths, which tests read back afterwards. It
    // needs Start first, since `x` is empty until then.
    std::vector<double> Rates(double T = 0) {
        std::vector<double> dx(x.size(), 0.0);
        net->OdeFcn(T, x.data(), dx.data(), true);
        return dx;
    }

    // Members are destroyed in reverse order, so the network goes before the creator it was built
    // with, and the scratch directory goes last.
    ScratchDir dir;
    std::unique_ptr<FolderCreator> creator;
    std::unique_ptr<CCableBranchedAttractor> net;
    std::vector<std::unique_ptr<fisherytest::Computation>> computations;
    std::vector<std::unique_ptr<TestPort>> ports;
    fisherytest::FixedCurrent current;
    ICurrentVel* currentSlot = &current;
    IBasicBottom* bottomSlot = nullptr;
    std::vector<double> x;
};

// Of the four nodes, 0 to 2 are external and driven through ports, while node 3 is the free
// junction, whose motion is integrated as the states Pos_1 and Vel_1.
const char* kYGeneral = "NumNodes=\"4\" NumCables=\"3\" NumExternalConnections=\"3\" "
                        "MaxAcceleration=\"50\" NumericalDamping=\"2\"";
// The first two cables end at the junction, but the third starts there ("3,2"). Code that picks
// the element next to the junction has to take the last one of El1 and El2 and the first one of
// El3.
const char* kYCables = "<El1 NodeConnections=\"0,3\" NumElements=\"6\" D=\"0.02\" E=\"5e7\" "
                       "Density=\"2000\" DampingRatio=\"0.2\"/>"
                       "<El2 NodeConnections=\"1,3\" NumElements=\"6\" D=\"0.02\" E=\"5e7\" "
                       "Density=\"2000\" DampingRatio=\"0.2\"/>"
                       "<El3 NodeConnections=\"3,2\" NumElements=\"4\" D=\"0.02\" E=\"5e7\" "
                       "Density=\"2000\" DampingRatio=\"0.2\"/>";

// The commanded lengths cannot span the fixed ends without stretch: Pos1 to Pos3 is sqrt(10^2 +
// 3^2 + 30^2) = 31.8, while the cables between them measure 14 + 16 = 30. The same holds from
// Pos2, so the network settles under tension.
void FeedY(Network& y) {
    y.Feed("Pos1", {-10, 0, 10});
    y.Feed("Pos2", {10, 0, 10});
    y.Feed("Pos3", {0, 3, 40});
    for (const char* v : {"Vel1", "Vel2", "Vel3"})
        y.Feed(v, {0, 0, 0});
    y.Feed("Length1", {14});
    y.Feed("Length2", {14});
    y.Feed("Length3", {16});
}

TEST(CableNetwork, RegistersPortsAndStatesInOrder) {
    Network y("order", NetworkXml(kYGeneral, kYCables));
    const std::vector<std::string> expected = {
        "in:Pos1",       "in:Vel1",     "in:Pos2",      "in:Vel2",       "in:Pos3",
        "in:Vel3",       "in:Length1",  "in:Length2",   "in:Length3",    "out:Force1",
        "out:Tension1",  "out:Force2",  "out:Tension2", "out:Force3",    "out:Tension3",
        "out:Length1",   "out:Length2", "out:Length3",  "state:NetSec0", "state:NetSec1",
        "state:NetSec2", "state:Pos_1", "state:Vel_1"};
    // Compares the whole list, so a port or state that is added, dropped or moved fails here.
    // Inputs come first, then outputs, then states.
    EXPECT_EQ(y.creator->registrations, expected);
    // A cable of n elements has n - 1 inside nodes with three positions and three velocities each:
    // 6 elements give 5 * 6 = 30 states, and 4 elements give 3 * 6 = 18.
    EXPECT_EQ(y.creator->states.at("NetSec0").count, 30);
    EXPECT_EQ(y.creator->states.at("NetSec2").count, 18);

    // Without external connections every node is free and starts at the zero means.
    Network free("free", NetworkXml("NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"0\"",
                                    "<El1 NodeConnections=\"0,1\" NumElements=\"2\"/>"));
    // With no external node there are no position, velocity, force or tension ports; the commanded
    // length is the one input left.
    EXPECT_EQ(free.creator->inputs.size(), 1u);
    EXPECT_EQ(free.creator->outputs.size(), 1u);
    free.Feed("Length1", {5});
    free.Start();
    for (double v : free.x)
        EXPECT_EQ(v, 0.0);
}

TEST(CableNetwork, StartsInterpolatedWithLongElementsUntilLengthsApply) {
    Network line("start", NetworkXml("NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"2\"",
                                     "<El1 NodeConnections=\"0,1\" NumElements=\"4\"/>"));
    line.Feed("Pos1", {0, 0, 0});
    line.Feed("Pos2", {8, 0, 0});
    line.Feed("Vel1", {0, 0, 0});
    line.Feed("Vel2", {4, 0, 0});
    line.Feed("Length1", {8});
    line.Start();
    // The block holds the positions of all inside nodes first and their velocities after them.
    // Four elements have three inside nodes, so velocities begin at offset 9. Between x = 0 and 8
    // the nodes start at 2, 4 and 6, and between speeds 0 and 4 they start at 1, 2 and 3.
    const int block = line.State("NetSec0");
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(line.x[static_cast<size_t>(block + 3 * k)], 2.0 * (k + 1));
        EXPECT_DOUBLE_EQ(line.x[static_cast<size_t>(block + 9 + 3 * k)], 1.0 * (k + 1));
    }
    // Start alone leaves the elements at length 1000. The first evaluation shares the commanded 8
    // among four elements, which gives the 2 expected below.
    EXPECT_EQ(line.net->Cable(0).Element(2).L, 1000);
    // An evaluation applies the commanded length, as does reading an output.
    line.Rates();
    EXPECT_EQ(line.net->Cable(0).Element(2).L, 2);
    EXPECT_LT(line.net->NodeMass(0), 1);
    const auto force = line.creator->Read(*line.net, "Force1", 0, line.x.data());
    const double tension = line.creator->Read(*line.net, "Tension1", 0, line.x.data())[0];
    EXPECT_DOUBLE_EQ(tension,
                     std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]));
    // Checked again after the output reads, which must leave the applied length and the node mass
    // as the evaluation set them.
    EXPECT_EQ(line.net->Cable(0).Element(2).L, 2);
    EXPECT_LT(line.net->NodeMass(0), 1);
    EXPECT_EQ(line.creator->Read(*line.net, "Length1", 0, line.x.data())[0], 8);
}

// The Y settles with its junction at rest: the three cables' end forces on it cancel, and
// the external nodes carry the network's submerged weight. Accelerations stay within
// the clamp all the way.
TEST(CableNetwork, YNetworkSettlesInBalance) {
    Network y("y", NetworkXml(kYGeneral, kYCables));
    FeedY(y);
    y.Start();
    // The value is dropped; the read is there so that the first rates are taken after an output
    // has already been computed.
    y.creator->Read(*y.net, "Force1", 0, y.x.data());
    // All nodes start at rest, so the position rates are zero and the largest entry is an
    // acceleration, which can be held against the MaxAcceleration of 50.
    const auto first = y.Rates();
    double largest = 0;
    for (double d : first)
        largest = std::max(largest, std::fabs(d));
    EXPECT_LE(largest, 50.0);
    // 12000 steps over 60 s make a step of 0.005 s.
    basetest::Rk4(*y.net, y.x, 0, 60, 12000);
    // Evaluating once more at the final states makes the node forces and element weights read
    // below belong to them, not to an intermediate stage of the integrator.
    const auto rates = y.Rates(60);
    double weight = 0, junctionWeight = 0;
    for (int j = 0; j < 3; ++j) {
        const CInternalCable& c = y.net->Cable(j);
        for (int k = 0; k < c.ElementCount(); ++k)
            weight += c.Element(k).wA + c.Element(k).wB;
        // Each element splits its weight into a share for end A and one for end B. The junction
        // gets the B share of the last element of cables 0 and 1, but the A share of the first
        // element of cable 2, which runs away from it.
        junctionWeight += j == 2 ? c.Element(0).wA : c.Element(c.ElementCount() - 1).wB;
    }
    const double* junction = y.net->NodeForce(3);
    EXPECT_LT(std::sqrt(junction[0] * junction[0] + junction[1] * junction[1] +
                        junction[2] * junction[2]),
              0.01 * junctionWeight);
    double carried = 0;
    // Only the vertical components are summed. z points down, so the carried weight comes out
    // positive.
    for (const char* port : {"Force1", "Force2", "Force3"})
        carried += y.creator->Read(*y.net, port, 60, y.x.data())[2];
    EXPECT_NEAR(carried, weight, 0.005 * weight);
    for (double d : rates)
        EXPECT_LT(std::fabs(d), 1e-3);
}

TEST(CableNetwork, AttractorAddsASecondRunWithInsideEndsAtRest) {
    CAttractorNetBin bin;
    // End A at (1, 0, 5) lies 1 from the attractor's position and end B at (9, 1, 6) lies sqrt(83)
    // = 9.1 from it. Only A counts as inside, which is why the hand calculation below stops A and
    // leaves B moving.
    bin.Init(3, 0, 0);
    const double a[3] = {0, 0, 5};
    bin.SetPosition(a);
    Network line("attractor",
                 NetworkXml("NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"2\"",
                            "<El1 NodeConnections=\"0,1\" NumElements=\"1\" E=\"1e7\"/>"),
                 &bin);
    const std::vector<double> pA = {1, 0, 5}, vA = {0.5, 0.2, 0}, pB = {9, 1, 6}, vB = {0, 0.4, 1};
    line.Feed("Pos1", pA);
    line.Feed("Pos2", pB);
    line.Feed("Vel1", vA);
    line.Feed("Vel2", vB);
    // The ends are sqrt(66) = 8.12 apart, more than 7.5, so the element is stretched and the
    // compared force has an elastic part.
    line.Feed("Length1", {7.5});
    line.Start();
    const auto force = line.creator->Read(*line.net, "Force2", 0, line.x.data());

    // The same element by hand: one run as it is, one in still water with A at rest.
    CCableElDynStiff e = line.net->Cable(0).Element(0);
    e.fluidDensity = 1025;
    e.ResetFluidDensity();
    // Both calls add into the same arrays, so these must start at zero and FB ends as the sum of
    // the two runs.
    double FA[3] = {0, 0, 0}, FB[3] = {0, 0, 0};
    const double zero[3] = {0, 0, 0};
    e.ComputeForces(pA.data(), vA.data(), pB.data(), vB.data(), zero, 1025, FA, FB);
    e.ComputeForces(pA.data(), zero, pB.data(), vB.data(), zero, 1025, FA, FB);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(force[static_cast<size_t>(i)], FB[i], 1e-9 * (1 + std::fabs(FB[i]))) << i;
}

TEST(CableNetwork, Errors) {
    struct Case {
        const char* name;
        std::string xml;
        std::string message;
    };
    const std::string one = "NumNodes=\"2\" NumCables=\"1\" NumExternalConnections=\"2\"";
    const Case cases[] = {
        {"NoElements", NetworkXml(one, "<El1 NodeConnections=\"0,1\" NumElements=\"0\"/>"),
         "Simobject <Net>: The cable NetEl1 was instantiated with only 0 elements, but requires "
         "minimum one."},
        {"BadElement", NetworkXml(one, "<El1 NodeConnections=\"0,1\" D=\"0\"/>"),
         "Simobject <Net>: Could not initialize cable element!"},
        {"FileError", NetworkXml(one, "<El2 NodeConnections=\"0,1\"/>"),
         "Simobject <Net>: The section \"CableElements\" in the \"BranchedCable\" section in "
         "input file \"PATH\" is expected to contain elements named sequentially from \"El1\". "
         "Could not locate element \"El1\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(std::string("net_error_") + c.name);
        WriteFile(dir.File("net.xml"), c.xml);
        std::string expected = c.message;
        // The scratch path is known only at run time, so the expected text carries a marker that
        // is replaced here; messages without it are left as they are.
        const size_t at = expected.find("PATH");
        if (at != std::string::npos)
            expected.replace(at, 4, dir.File("net.xml"));
        FolderCreator creator(dir.Path(), {{"File", "net.xml"}, {"AttractorName", "Bin"}});
        fisherytest::FixedCurrent current;
        ICurrentVel* currentSlot = &current;
        IBasicBottom* bottomSlot = nullptr;
        creator.publishedResources["ICurrentVel"] = &currentSlot;
        creator.publishedResources["IBasicBottom"] = &bottomSlot;
        // The try block spans construction and FinalSetup, so an error from either is accepted.
        // The network is declared inside it and is destroyed before the creator. Another exception
        // type is not caught here and fails the test.
        try {
            CCableBranchedAttractor net("Net", &creator);
            creator.EndConstruction();
            const auto x = creator.InitialStates();
            net.FinalSetup(0, x.data(), &creator);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

} // namespace
