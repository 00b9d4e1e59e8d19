// The mooring objects of the fish farm driven directly through a test creator: the buoy's
// forces, the rope's force law, the coupling plate's dynamics and the small object's loads,
// each against the closed forms of their models.
#include "CExceptions.h"
#include "CIntegratorOptions.h"
#include "TestCreator.h"
#include "UniformSea.h"
#include "system/CouplingPlate.h"
#include "system/SimpleBuoy.h"
#include "system/SimpleRope.h"
#include "system/SmallObject.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using basetest::TestCreator;
using basetest::TestPort;
using structuretest::UniformSea;

namespace {

// The expected forces below are built from these two values, so they have to agree with the
// density and gravity the objects work with; the parameter file of SmallObject prints the same
// 1025.
const double kRho = 1025.0, kG = 9.81;
typedef std::map<std::string, std::string> Params;

// Parameters reach the objects as text. Fifteen significant digits keep the rounding far below the
// test tolerances, where std::to_string would stop at six decimals.
std::string Num(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}

// One object on a test creator, with a uniform sea published for its set-up.
template <class T>
struct Bench {
    // The order matters: the object is built first, then construction is closed and its
    // computations are bound. The sea is published before Setup, because FinalSetup is where the
    // objects ask for it. The initial states come last and fix the length of x and dx.
    explicit Bench(const Params& params) : creator("Obj", params), seaCreator("Sea") {
        object = std::make_unique<T>("Obj", &creator);
        creator.EndConstruction();
        creator.BindComputations(*object);
        sea = std::make_unique<UniformSea>(&seaCreator);
        creator.publishedResources["CSeaEnvironment"] = sea.get();
        x = creator.InitialStates();
        dx.assign(x.size(), 0.0);
    }
    // The creator owns the port and Connect gets the bare pointer. That pointer stays valid when
    // ownedPorts grows, since the vector moves the unique_ptrs and not the ports. The tests
    // connect their inputs before Setup.
    void Input(const std::string& port, std::vector<double> values) {
        creator.ownedPorts.push_back(std::make_unique<TestPort>(std::move(values)));
        creator.Connect(port, creator.ownedPorts.back().get());
    }
    // Kept out of the constructor so that a test can connect inputs first. The object gets the
    // same state array that Evaluate uses later.
    void Setup() { object->FinalSetup(0.0, x.data(), &creator); }
    // Runs the derivatives first and then reads the port at the same time and state. The
    // derivatives stay in dx, so a test can check a force and an acceleration from one call.
    std::vector<double> Evaluate(double t, const std::string& port) {
        object->OdeFcn(t, x.data(), dx.data(), true);
        return creator.Read(*object, port, t, x.data());
    }

    // The creators are declared before the object and the sea that are built on them, so they are
    // destroyed after them.
    TestCreator creator;
    TestCreator seaCreator;
    std::unique_ptr<T> object;
    std::unique_ptr<UniformSea> sea;
    // For the buoy, entries 3 to 5 of dx are the accelerations. For the small object the
    // velocities start at entry 6, so dx[8] is the vertical and dx[11] the yaw acceleration.
    std::vector<double> x, dx;
};

void ExpectVector(const std::vector<double>& expected, const std::vector<double>& actual,
                  double tolerance) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
    // carries on.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(expected[k], actual[k], tolerance) << "component " << k;
}

// A buoy of radius 0.5 m, 2 m tall with a 0.5 m cone, 3 m above its connection point.
Params Buoy(Params extra = {}) {
    Params p = {
        {"Radius", "0.5"}, {"HeightTotal", "2"}, {"HeightCone", "0.5"}, {"ConnectLength", "3"}};
    // An extra with the name of a default replaces it; other names are added.
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

// With R = 0.5 m this is about 7897 N for each metre of submergence.
const double kBuoyancyPerMetre = kRho * kG * M_PI * 0.25; // k_b

// Without SolveODE the buoy has no motion of its own: its height follows from the connection
// point. z points down, so a connection at 3.4 m on a length of 3 m puts the waterline point 0.4 m
// under water, and an upward force is negative.
TEST(SimpleBuoy, FixedHeightForces) {
    struct Case {
        const char* name;
        Params extra;
        double t;
        std::vector<double> connection;
        Vec3 current;
        std::vector<double> force;
    };
    // Horizontal drag factor K_h(h_d) = 0.7 * rho/2 * 1.2 * R * 2 h_d, h_d = 0.5.
    const double kh = 0.7 * 0.5 * kRho * 1.2 * 0.5 * 2 * 0.5;
    // At 15 s the expected buoyancy is a quarter of the full value, at 100 s all of it. The cap
    // matters because 0.4 m would give about 3159 N, well over 981 N. Drag is taken component by
    // component: a current of (0.5, -1) gives 0.5 * 0.5 = 0.25 and -1 * 1 = -1 times kh, about
    // 53.8 N and -215 N. Using the speed of the whole vector would give 0.56 instead of 0.25.
    const Case cases[] = {
        {"submerged 0.4 m", {}, 100, {1, 2, 3.4}, {0, 0, 0}, {0, 0, -0.4 * kBuoyancyPerMetre}},
        {"ramped in", {}, 15, {1, 2, 3.4}, {0, 0, 0}, {0, 0, -0.1 * kBuoyancyPerMetre}},
        {"capped at 100 kg",
         {{"MaximumBuoyancy", "100"}},
         100,
         {0, 0, 3.4},
         {0, 0, 0},
         {0, 0, -981}},
        {"slack line floats at the surface", {}, 100, {0, 0, 2.5}, {0, 0, 0}, {0, 0, 0}},
        {"slack in a current: drag only", {}, 100, {0, 0, 2.5}, {0.5, -1, 0}, {kh * 0.25, -kh, 0}},
        // The factor 0.7 in K_h halved, under the name a model file can carry and under the
        // old one.
        {"drag factor as ThreeDEffect",
         {{"ThreeDEffect", "0.35"}},
         100,
         {0, 0, 2.5},
         {0.5, -1, 0},
         {kh * 0.125, -kh / 2, 0}},
        {"drag factor as 3DEffect",
         {{"3DEffect", "0.35"}},
         100,
         {0, 0, 2.5},
         {0.5, -1, 0},
         {kh * 0.125, -kh / 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench<System::SimpleBuoy> b(Buoy(c.extra));
        b.Input("ConnectPos", c.connection);
        b.Setup();
        // The current is set only after set-up, so the buoy has to ask the sea during the
        // evaluation; a value stored in FinalSetup would miss it.
        b.sea->fluid = c.current;
        ExpectVector(c.force, b.Evaluate(c.t, "ConnectForce"), 1e-9);
        EXPECT_EQ(0.0, b.creator.Read(*b.object, "WaveElevation", c.t)[0]);
    }
}

TEST(SimpleBuoy, OwnDynamicsBuoyancyAndMass) {
    const Params dynamic = Buoy({{"SolveODE", "1"}, {"Mass", "100"}, {"InitialPosition", "0,0,0"}});
    // The waterline point 10 m above the surface: the net buoyancy is the weight, no more.
    {
        Params p = dynamic;
        // Negative z is above the surface. The height now comes from the state: the connection at
        // 20 m would otherwise mean a buoy 17 m under water.
        p["InitialPosition"] = "0,0,-10";
        Bench<System::SimpleBuoy> b(p);
        b.Input("ConnectPos", {0, 0, 20});
        b.Input("ConnectForce", {0, 0, 0});
        b.Setup();
        ExpectVector({0, 0, 100 * kG}, b.Evaluate(1.0, "ConnectForce"), 1e-9);
        // The added mass still counts the 0.5 m wetted height in the air: 1025 * pi * 0.25 * 0.5
        // is about 402.5 kg, so the buoy starts down at 981 / 502.5, about 1.95 m/s^2, and not at
        // g.
        EXPECT_NEAR(kG * 100 / (100 + kRho * M_PI * 0.25 * 0.5), b.dx[5], 1e-9);
    }
    // "AddedMass" and "LinearDamping" are replaced by the computed ones; "Tau" adds
    // 4 |T| / Tau to the mass.
    struct Case {
        const char* name;
        Params extra;
        double extraMass;
    };
    const double force = 500.0;
    // A given added mass of 1e4 kg would cut the acceleration from about 0.995 to 0.05 m/s^2, so
    // its use would show. Tau of 0 switches the extra mass off instead of dividing by zero, and
    // Tau of 0.5 adds 4 * 500 / 0.5 = 4000 kg.
    const Case cases[] = {
        {"defaults", {}, 0.0},
        {"added mass and damping given", {{"AddedMass", "1e4"}, {"LinearDamping", "1e4"}}, 0.0},
        {"tau 0", {{"Tau", "0"}}, 0.0},
        {"tau 0.5", {{"Tau", "0.5"}}, 4 * force / 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = dynamic;
        for (auto& [k, v] : c.extra)
            p[k] = v;
        Bench<System::SimpleBuoy> b(p);
        b.Input("ConnectPos", {0, 0, 20});
        b.Input("ConnectForce", {force, 0, 0});
        b.Setup();
        // Called for its effect on dx; the port value is not needed here.
        b.Evaluate(1.0, "ConnectForce");
        // At rest with the waterline point at the surface: the wetted height is h_d.
        const double added = kRho * M_PI * 0.25 * 0.5;
        EXPECT_NEAR(force / (100 + added + c.extraMass), b.dx[3], 1e-9);
    }
}

TEST(SimpleRope, ForceLaw) {
    const double L = 10, d = 0.02, E = 1e9;
    // About 31416 N/m, the axial stiffness of a solid round section over the rope length.
    const double k = M_PI / 4 * d * d * E / L;
    struct Case {
        const char* name;
        double distance; // of B from A along x, in lengths
        double speed;    // of B along x [m/s]
        double force;    // on B along x
    };
    const double tau = 1 / (2 * M_PI * 0.01); // step size 0.001, raised to 0.01
    // Forces on B point back to A, hence the minus signs. Stretched by 1 m the rope pulls with k *
    // 1 m; stretching at 0.2 m/s adds the damping term 2 * 0.2 / tau, about 0.025 m of further
    // stretch. A short rope has no elastic force, and its damping fades out over the first 5 %: at
    // 3 % short the factor is 0.02 / 0.05 = 0.4, at 6 % it is zero whatever the speed.
    const Case cases[] = {
        {"stretched 10 % at rest", 1.1, 0, -k * 0.1 * L},
        {"stretching", 1.1, 0.2, -k * (0.1 * L + 2 * 0.2 / tau)},
        {"3 % short at rest", 0.97, 0, 0},
        {"3 % short, stretching", 0.97, 0.2, -k * 2 * 0.2 / tau * 0.02 / 0.05},
        {"6 % short, moving", 0.94, 3.0, 0},
    };
    CIntegratorOptions options;
    options.stepSize = 0.001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCreator creator("Rope",
                            {{"diameter", Num(d)}, {"RopeLength", "10"}, {"E-modulus", "1e9"}});
        // Published before the rope is constructed, so the step size behind tau is available from
        // the constructor on.
        creator.publishedResources["CIntegratorOptions"] = &options;
        System::SimpleRope rope("Rope", &creator);
        creator.BindComputations(rope);
        // End A lies away from the origin, so a force computed from a position instead of the
        // difference of the two ends would fail.
        creator.ownedPorts.push_back(std::make_unique<TestPort>(std::vector<double>{1, 2, 3}));
        creator.Connect("PositionA", creator.ownedPorts.back().get());
        creator.ownedPorts.push_back(
            std::make_unique<TestPort>(std::vector<double>{1 + c.distance * L, 2, 3}));
        creator.Connect("PositionB", creator.ownedPorts.back().get());
        creator.ownedPorts.push_back(std::make_unique<TestPort>(std::vector<double>{0, 0, 0}));
        creator.Connect("VelocityA", creator.ownedPorts.back().get());
        creator.ownedPorts.push_back(
            std::make_unique<TestPort>(std::vector<double>{c.speed, 0, 0}));
        creator.Connect("VelocityB", creator.ownedPorts.back().get());
        // The update comes before the reads, as in a simulation step. The state pointers are null:
        // the rope has to work from its ports alone.
        rope.StateUpdate(0.0, nullptr, nullptr);
        const std::vector<double> a = creator.Read(rope, "ForceA", 0.0);
        const std::vector<double> b = creator.Read(rope, "ForceB", 0.0);
        // The tolerance is the force of one micrometre of stretch, about 0.03 N.
        EXPECT_NEAR(c.force, b[0], 1e-6 * k);
        EXPECT_NEAR(-c.force, a[0], 1e-6 * k);
        EXPECT_EQ(0.0, b[1]);
    }
}

TEST(SimpleRope, ForceChangesAtMostByTheLimitPerStep) {
    // Stretched by 1 mm with k = 1000 N/m: 1 N, reached in steps of 0.3 N.
    TestCreator creator("Rope", {{"diameter", "0.01"},
                                 {"RopeLength", "1"},
                                 {"E-modulus", "1"},
                                 {"stiffness", "1000"},
                                 {"MaximumDeltaForce", "0.3"}});
    // No integrator options are published here, so the rope must also construct without them. Both
    // ends are at rest, which keeps damping out of the expected forces.
    System::SimpleRope rope("Rope", &creator);
    creator.BindComputations(rope);
    // Same order as the port names in the next array.
    const std::vector<double> ends[4] = {{0, 0, 0}, {0, 0, 1.001}, {0, 0, 0}, {0, 0, 0}};
    const char* ports[4] = {"PositionA", "PositionB", "VelocityA", "VelocityB"};
    for (int i = 0; i < 4; ++i) {
        creator.ownedPorts.push_back(std::make_unique<TestPort>(ends[i]));
        creator.Connect(ports[i], creator.ownedPorts.back().get());
    }
    int step = 0;
    // Four steps of 0.3 N would reach 1.2 N; the fourth must stop at the 1 N of the force law, and
    // the fifth must stay there.
    for (double expected : {0.3, 0.6, 0.9, 1.0, 1.0}) {
        // One update per step moves the base of the limit to the force reached so far. If the
        // reads moved it, the four reads below would climb by more than 0.3 N within a step.
        rope.StateUpdate(++step, nullptr, nullptr);
        // Every read within the step, however many and in whatever order, sees the same
        // limit.
        for (double t : {0.0, 0.5, 0.25, 0.5})
            EXPECT_NEAR(-expected, creator.Read(rope, "ForceB", step + t)[2], 1e-9);
    }
}

TEST(CouplingPlate, MassTermsAndChecks) {
    struct Case {
        const char* name;
        Params params;
        std::vector<double> force;
        double acceleration; // z, at rest
    };
    // Added mass brings inertia but no weight: 98.1 N over 15 kg is 6.54 m/s^2. In the second case
    // the total is 10 + 5 + 800 = 815 kg, and the pull of 100 N upwards just beats the weight of
    // 98.1 N.
    const Case cases[] = {
        {"free fall at rest", {{"Mass", "10"}, {"AddedMass", "5"}}, {0, 0, 0}, 9.81 * 10 / 15},
        // 4 * 100 / 0.5 = 800 kg more.
        {"force-dependent mass",
         {{"Mass", "10"}, {"AddedMass", "5"}, {"Tau", "0.5"}},
         {0, 0, -100},
         (-100 + 9.81 * 10) / 815},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCreator creator("Plate", c.params);
        System::CouplingPlate plate("Plate", &creator);
        creator.ownedPorts.push_back(std::make_unique<TestPort>(c.force));
        creator.Connect("Force", creator.ownedPorts.back().get());
        // Position in the first three entries, velocity in the last three. All are zero, so
        // damping has no part in the result.
        std::vector<double> x(6, 0.0), dx(6);
        plate.OdeFcn(0.0, x.data(), dx.data(), true);
        EXPECT_NEAR(c.acceleration, dx[5], 1e-12);
    }
    for (const char* parameter : {"Mass", "AddedMass", "LinearDamping"}) {
        SCOPED_TRACE(parameter);
        Params p = {{"Mass", "10"}};
        // The std::string makes this a comparison of the text and not of two pointers. For "Mass"
        // the valid 10 set above is overwritten.
        p[parameter] = parameter == std::string("AddedMass") ? "-1" : "0";
        TestCreator creator("Plate", p);
        try {
            // The value has to be refused in the constructor already; reaching the next line means
            // it was accepted.
            System::CouplingPlate plate("Plate", &creator);
            ADD_FAILURE() << "accepted";
        } catch (const CExceptions& e) {
            EXPECT_EQ("Simobject <Plate>, Parameter <" + std::string(parameter) +
                          ">: Must be a real number greater than zero.",
                      e.what());
        }
    }
}

// A cube of 1 m^3 (1500 kg) with the given extras.
Params Small(Params extra = {}) {
    // The rotational inertia is that of a solid cube with 1 m edges, m / 6 = 250 kg m^2. The added
    // mass differs between the horizontal (500) and the vertical (700), so mixing up the axes
    // changes the results.
    Params p = {{"InertiaMatrix6DOF",
                 "1500,0,0,0,0,0, 0,1500,0,0,0,0, 0,0,1500,0,0,0, 0,0,0,250,0,0, "
                 "0,0,0,0,250,0, 0,0,0,0,0,250"},
                {"SubmergedVolume", "1"},
                {"ZeroFrequencyAddedMassMatrix6DOFDiagonal", "500,500,700,50,50,50"},
                {"RampTime", "2"}};
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

TEST(SmallObject, WritesItsParameterFile) {
    Params p = Small({{"TestOutput", "small.txt"}, {"MorisonCD6DOF", "1,1,1.5,0,0,0.25"}});
    // Numbering the entries 1 to 36 makes their order visible. The file shows them transposed, its
    // first row being 1,7,13,19,25,31, which a symmetric matrix would hide. The mass is the third
    // diagonal entry, 15.
    p["InertiaMatrix6DOF"] = "1,2,3,4,5,6, 7,8,9,10,11,12, 13,14,15,16,17,18, "
                             "19,20,21,22,23,24, 25,26,27,28,29,30, 31,32,33,34,35,36";
    Bench<System::SmallObject> b(p);
    // Setup is never called, so the file has to be complete once the constructor is done, while
    // the object is still alive. A missing file gives an empty text and fails the comparison.
    std::ifstream in("small.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ("WaterDensity: 1025\n\nSubmergedVolume: 1\n\nm_Mass: 15\n\nRampTime: 2\n\n"
              "InertiaMatrix6DOF:\n"
              "1,7,13,19,25,31\n2,8,14,20,26,32\n3,9,15,21,27,33\n4,10,16,22,28,34\n"
              "5,11,17,23,29,35\n6,12,18,24,30,36\n"
              "\nZeroFrequencyAddedMassMatrix6DOFDiagonal:\n500,500,700,50,50,50\n"
              "\nLinearPotentialDampingMatrix6DOFDiagonal:\n0,0,0,0,0,0\n"
              "\nMorisonCM6DOF:\n2,2,2,0,0,0\n"
              "\nMorisonCD6DOF:\n1,1,1.5,0,0,0.25\n"
              "\nDragArea6DOF:\n0,0,0,0,0,0\n"
              "\nRestoringMatrix6DOFDiagonal:\n0,0,0,0,0,0\n",
              text.str());
}

TEST(SmallObject, GravityBuoyancyAndConnections) {
    struct Case {
        const char* name;
        Params extra;
        double z; // depth of the body origin
        double t;
        double heave; // d"LocalVel"_z / dt
    };
    // Vertical inertia: the mass plus the added mass of the third axis, 2200 kg.
    const double mt = 1500 + 700;
    // Submerged, 475 kg of net weight gives about 2.12 m/s^2. At z = 0 half the volume displaces
    // water, and at z = -0.2 none does. With a ramp of 2 s, t = 1 halves weight and buoyancy
    // together. External gravity removes both, not the weight alone.
    const Case cases[] = {
        {"submerged, after the ramp", {}, 5.0, 3.0, (1500 - kRho) * kG / mt},
        {"half in the surface band", {}, 0.0, 3.0, (1500 - kRho * 0.5) * kG / mt},
        {"above the band", {}, -0.2, 3.0, 1500 * kG / mt},
        {"ramping", {}, 5.0, 1.0, 0.5 * (1500 - kRho) * kG / mt},
        {"external gravity", {{"ExternalGravityForce", "1"}}, 5.0, 3.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = Small(c.extra);
        p["InitialPosition6DOF"] = "0,0," + Num(c.z) + ",0,0,0";
        Bench<System::SmallObject> b(p);
        b.Setup();
        b.Evaluate(c.t, "OutputPosition6DOF");
        EXPECT_NEAR(c.heave, b.dx[8], 1e-9);
        EXPECT_NEAR(0.0, b.dx[6], 1e-12);
    }
    // Opposite forces at opposite points: no net force, the couple of the pair.
    Params p = Small({{"ConnectNum", "2"},
                      {"ConnectLoc_1", "1,0,0"},
                      {"ConnectLoc_2", "-1,0,0"},
                      {"ExternalGravityForce", "1"}});
    // External gravity leaves the connection forces as the only load, so the accelerations below
    // come from them alone.
    Bench<System::SmallObject> b(p);
    b.Input("ConnectForce1", {0, 40, 0});
    b.Input("ConnectForce2", {0, -40, 0});
    b.Setup();
    // Each force of 40 N acts on an arm of 1 m and turns the same way about z: 1 * 40 + (-1) *
    // (-40) = 80 N m, while the forces themselves cancel.
    ExpectVector({0, 0, 0, 0, 0, 80}, b.Evaluate(3.0, "TotalConnectionForce"), 1e-12);
    EXPECT_NEAR(0.0, b.dx[7], 1e-12);
    EXPECT_NEAR(80.0 / 300.0, b.dx[11], 1e-12); // about z: 80 N m over 250 + 50
    // The body still sits unrotated at the origin, so the world position equals the given
    // ConnectLoc_2.
    ExpectVector({-1, 0, 0}, b.creator.Read(*b.object, "ConnectPos2", 3.0, b.x.data()), 1e-12);
}

TEST(SmallObject, PitchOfNinetyDegreesIsAnError) {
    Bench<System::SmallObject> b(Small());
    b.Setup();
    // Set after Setup, straight in the state. The cosine of this double is about 6e-17 and not
    // zero, so a check for a cosine of exactly zero would not catch it.
    b.x[4] = M_PI / 2;
    try {
        // The time is chosen to appear in the message, which must name the moment of the error.
        b.Evaluate(1.5, "OutputPosition6DOF");
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string("Simobject <Obj>: the pitch reached +-90 degrees at t = 1.5 s, "
                              "where the angle rates of roll and yaw are undefined"),
                  e.what());
    }
}

TEST(MooringObjects, NeedTheSeaEnvironment) {
    const std::string message = "Simobject <Obj>: Required CSeaEnvironment resource not "
                                "available, use <DefaultEnvironment> in <KvSimBaseLibrary> in "
                                "simulation model";
    {
        // Bench is not used here because it publishes a sea.
        TestCreator creator("Obj", Buoy());
        System::SimpleBuoy buoy("Obj", &creator);
        creator.EndConstruction();
        try {
            // The state pointer is null, so the missing resource has to be reported before any
            // state is read.
            buoy.FinalSetup(0.0, nullptr, &creator);
            ADD_FAILURE();
        } catch (const CExceptions& e) {
            EXPECT_EQ(message, e.what());
        }
    }
    TestCreator creator("Obj", Small());
    System::SmallObject small("Obj", &creator);
    creator.EndConstruction();
    try {
        // The small object must give the same message as the buoy, word for word.
        small.FinalSetup(0.0, nullptr, &creator);
        ADD_FAILURE();
    } catch (const CExceptions& e) {
        EXPECT_EQ(message, e.what());
    }
}

} // namespace
