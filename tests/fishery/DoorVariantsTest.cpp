// The bottom-contact and foil doors driven directly through a test creator: the corner
// contact law, the attitude outputs, the foil moment and the set-up errors.
#include "CExceptions.h"
#include "FisheryTestSupport.h"
#include "IBottomDepth.h"
#include "ICurrentVel.h"
#include "TestCreator.h"
#include "doors/CToTrawlDoor.h"
#include "doors/CTrawlDoorAddedFoil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using basetest::TestCreator;

namespace {

// A plane bed, z = depth0 + slope x.
class PlaneBed final : public IBottomDepth {
public:
    // The bed is borrowed by the rigs below through a plain pointer, so it has to be declared
    // before the rig and outlive it.
    PlaneBed(double depth0_, double slope_) : depth0(depth0_), slope(slope_) {}
    void GetDepths(const double* xs, const double* ys, double* out, int n) override {
        for (int i = 0; i < n; ++i)
            out[i] = GetDepth(xs[i], ys[i]);
    }
    double GetDepth(double x, double) override { return depth0 + slope * x; }
    // Positive when the point lies under the bed, since z grows downwards: with the bed at 10 m, z
    // = 10.2 gives 0.2 and z = 8.8 gives -1.2.
    double GetDepthBelowBed(const Vec3& p) override { return p.z - GetDepth(p.x, p.y); }
    double GetDepthBelowBedXYZ(double x, double y, double z) override { return z - GetDepth(x, y); }
    double depth0, slope;
};

// Chord 2 m and span 2.8 m.
std::map<std::string, std::string> DoorParams(bool port = false) {
    // Chord and span follow from Area and an aspect ratio of 1.4 that is not set here: sqrt(5.6 /
    // 1.4) = 2 and 1.4 * 2 = 2.8. The corner positions x = +-1, z = +-1.4 in the contact test rest
    // on these numbers.
    return {{"Mass", "1000"},         {"Area", "5.6"},
            {"Curvature", "0.3"},     {"IsPort", port ? "1" : "0"},
            {"WarpPos", "0.3,0.2,0"}, {"LBPos", "-0.5,0,1"},
            {"UBPos", "-0.5,0,-1"},   {"COG", "0,0,0"}};
}

// The foil tables are parallel lists, so the default cl has three entries like Aoa and CD; a list
// of another length makes the door's constructor throw.
std::map<std::string, std::string> FoilParams(const std::string& cl = "0.1,0.5,0.9") {
    auto p = DoorParams();
    p["FoilHydro_Aoa"] = "-0.5,0,0.5";
    p["FoilHydro_CL"] = cl;
    p["FoilHydro_CD"] = "0.1,0.05,0.1";
    p["FoilHydro_IsVertical"] = "1";
    p["FoilHydro_Cord"] = "0.5";
    p["FoilHydro_Span"] = "1.2";
    return p;
}

template <class Door>
struct Rig {
    // Takes a door through the set-up in the order it needs: construct, end construction, connect
    // inputs, publish services, then FinalSetup, which looks the services up. What is published is
    // the address of a pointer held in this struct, so a rig must stay where it was built.
    explicit Rig(std::map<std::string, std::string> params, IBottomDepth* bed)
        : creator("Door", std::move(params)), bedSlot(bed),
          door(std::make_unique<Door>("Door", &creator)) {
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        creator.publishedResources["ICurrentVel"] = &currentSlot;
        if (bed != nullptr)
            creator.publishedResources["IBottomDepth"] = &bedSlot;
        x = creator.InitialStates();
        door->FinalSetup(0.0, x.data(), &creator);
    }
    // Offset in x of the first element of a state; a vector's later elements follow it. An unknown
    // name throws from at().
    int Index(const std::string& state) { return creator.states.at(state).first; }
    // The contact load alone, for the states x.
    std::vector<double> ContactLoad() {
        // No other Add step runs after the kinematics, so the six values, force first and then
        // moment, hold nothing but the bed's contribution.
        door->UpdateKinematics(0.0, x.data());
        door->AddBottomContact(0.0, x.data());
        return std::vector<double>(door->TotalLoad(), door->TotalLoad() + 6);
    }

    // Declared before the door because the door is built from it; destruction runs in reverse, so
    // the door goes while the creator, current and slots still exist.
    TestCreator creator;
    fisherytest::FixedCurrent current;
    ICurrentVel* currentSlot = &current;
    IBottomDepth* bedSlot;
    std::unique_ptr<Door> door;
    std::vector<double> x;
};

TEST(BottomContactDoor, CornerContactLaw) {
    struct Case {
        const char* name;
        double depth0, slope, z;
        double u[3];
        double meanPenetration;
        std::vector<double> load;
    };
    // The diagonal is sqrt(2.8^2 + 2^2); four corners at it give S = 4 * 3.4409 * 0.5.
    const double diagonal = std::sqrt(2.8 * 2.8 + 4.0);
    // Equal penetration at four corners gives no net moment, and the mean is the diagonal itself:
    // sDeep / 2 = 3.4409.
    const double sDeep = 2.0 * diagonal;
    const Case cases[] = {
        {"AllClear", 10, 0, 5, {1, 0.5, 0.2}, 0, {0, 0, 0, 0, 0, 0}},
        // The bed falls towards -x: corner 3 (x = -1, lower edge) touches it and corner 4
        // (x = +1) is 0.4 m in: S = 0.2, mean 0.1, all at corner 4 (1, 0, 1.4).
        {"OneCorner",
         10,
         -0.2,
         8.8,
         {1, 0.5, 0.2},
         0.1,
         {-2050, -10250, -820 - 1e4, -1.4 * -10250, 1.4 * -2050 - 1 * (-820 - 1e4), 1 * -10250}},
        {"CappedAtDiagonal", 10, 0, 100, {0, 0, 0}, sDeep / 2, {0, 0, -5e4 * sDeep, 0, 0, 0}},
    };
    // In OneCorner the corner sits at z = 8.8 + 1.4 = 10.2 over a bed at 10 - 0.2 = 9.8. The bed
    // reaction is 5e4 * 0.2 = 1e4 upwards, the other force terms oppose the velocity u, and the
    // moments are (1, 0, 1.4) x force.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneBed bed(c.depth0, c.slope);
        Rig<CToTrawlDoor> rig(DoorParams(), &bed);
        rig.x[rig.Index("Pos") + 2] = c.z;
        for (int i = 0; i < 3; ++i)
            rig.x[rig.Index("LocalVel") + i] = c.u[i];
        const auto load = rig.ContactLoad();
        EXPECT_NEAR(rig.door->MeanPenetration(), c.meanPenetration, 1e-12);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(load[i], c.load[i], 1e-8 * (1 + std::fabs(c.load[i]))) << i;
    }
}

TEST(BottomContactDoor, RollAndPitchOfATurnedDoor) {
    struct Case {
        const char* name;
        bool port;
        double q[4]; // need not be of unit length
        double roll, pitch;
    };
    // The quaternions hold the scalar first and use half angles. PitchStb is scaled to length 2,
    // so it also shows that the outputs do not depend on the length.
    const double a = 0.3, b = -0.25;
    const Case cases[] = {
        {"RollStb", false, {std::cos(a / 2), std::sin(a / 2), 0, 0}, a, 0},
        {"RollPort", true, {std::cos(a / 2), std::sin(a / 2), 0, 0}, -a, 0},
        // A turn about body y by b lifts the chord's front: R (1, 0, 0) has z = -sin b.
        {"PitchStb", false, {2 * std::cos(b / 2), 0, 2 * std::sin(b / 2), 0}, 0, -b},
        {"PitchPort", true, {std::cos(b / 2), 0, std::sin(b / 2), 0}, 0, b},
        {"Yaw", false, {std::cos(0.4), 0, 0, std::sin(0.4)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bed has no part in the angles, but FinalSetup of this door fails without one.
        PlaneBed bed(100, 0);
        Rig<CToTrawlDoor> rig(DoorParams(c.port), &bed);
        for (int i = 0; i < 4; ++i)
            rig.x[rig.Index("Quater") + i] = c.q[i];
        EXPECT_NEAR(rig.creator.Read(*rig.door, "Roll", 0, rig.x.data())[0], c.roll, 1e-12);
        EXPECT_NEAR(rig.creator.Read(*rig.door, "Pitch", 0, rig.x.data())[0], c.pitch, 1e-12);
    }
}

// Half exposed is neutral; the ratio is clamped to [0, 1] before it sets the moment.
TEST(FoilDoor, RollMomentFollowsTheExposedArea) {
    struct Case {
        double ratio, moment;
    };
    // Between the clamps the moment is -20000 (ratio - 0.5): 0.25 gives 5000, 2 counts as 1 and
    // gives -10000, and -1 counts as 0 and gives 10000.
    const Case cases[] = {{0.5, 0}, {1, -10000}, {2, -10000}, {0.25, 5000}, {-1, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        PlaneBed bed(100, 0);
        Rig<CTrawlDoorAddedFoil> rig(FoilParams(), &bed);
        basetest::TestPort ratio(std::vector<double>{c.ratio});
        // Replaces the constant zero that the rig connected; the other inputs stay at zero, so
        // AddInputForces leaves only the foil moment, in load[3].
        rig.creator.Connect("FoilExposedAreaRatio", &ratio);
        rig.door->UpdateKinematics(0.0, rig.x.data());
        rig.door->AddInputForces(0.0, rig.x.data());
        const double* load = rig.door->TotalLoad();
        EXPECT_EQ(load[3], c.moment);
        for (int i : {0, 1, 2, 4, 5})
            EXPECT_EQ(load[i], 0.0) << i;
    }
}

TEST(FoilDoor, TablesMustMatchInSize) {
    // Two lift values against three angles. The constructor itself throws, so neither a rig nor a
    // bed is needed.
    TestCreator creator("Door", FoilParams("0.1,0.5"));
    try {
        CTrawlDoorAddedFoil door("Door", &creator);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Simobject <Door>, Parameter <FoilHydro_Aoa>: The parameters FoilHydro_Aoa, "
                  "FoilHydro_CL and FoilHydro_CD must be of the same size.");
    }
}

} // namespace
