// The trawl door's load build-up driven directly through a test creator, and the
// library's factory table.
#include "CExceptions.h"
#include "FactoryKeys.h"
#include "FisheryTestSupport.h"
#include "ICurrentVel.h"
#include "TestCreator.h"
#include "doors/CToTrawlDoor.h"
#include "doors/CTrawlDoor_base.h"
#include "vessels/CToVessel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

extern "C" SimObject* getSimObject(std::string classKey, std::string objectName,
                                   ISimObjectCreator* creator);

using basetest::TestCreator;
using fisherytest::DoorParams;

namespace {

constexpr double kG = 9.81;

// A door in a uniform current, its inputs at zero force.
struct DoorRig {
    explicit DoorRig(const double* currentVelocity = nullptr,
                     std::map<std::string, std::string> params = DoorParams())
        : creator("Door", std::move(params)),
          current(currentVelocity != nullptr ? currentVelocity : kStill), slot(&current),
          door(std::make_unique<CTrawlDoor_base>("Door", &creator)) {
        creator.EndConstruction();
        creator.ConnectAllConstant(0.0);
        creator.publishedResources["ICurrentVel"] = &slot;
        x = creator.InitialStates();
        door->FinalSetup(0.0, x.data(), &creator);
    }
    int Index(const std::string& state) { return creator.states.at(state).first; }
    std::vector<double> Rates() {
        std::vector<double> dx(x.size(), 0.0);
        door->OdeFcn(0.0, x.data(), dx.data(), true);
        return dx;
    }

    static constexpr double kStill[3] = {0, 0, 0};
    TestCreator creator;
    fisherytest::FixedCurrent current;
    ICurrentVel* slot;
    std::unique_ptr<CTrawlDoor_base> door;
    std::vector<double> x;
};

// The wet share of the span decides the buoyancy, at sea-water density whatever "Rho"
// says; the weight acts at the centre of gravity, the buoyancy at the body origin.
TEST(TrawlDoor, WeightAndBuoyancyFollowTheWetSpan) {
    // Area 5.6 and aspect ratio 1.4: chord 2 m, span 2.8 m.
    struct Case {
        double z, density;
    };
    const Case cases[] = {{-1.5, 0.0}, {1.5, 1025.0}, {0.0, 512.5}, {0.7, 768.75}, {-1.4, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        DoorRig rig;
        EXPECT_DOUBLE_EQ(rig.door->Span(), 2.8);
        rig.x[rig.Index("Pos") + 2] = c.z;
        const auto dx = rig.Rates();
        const double weight = 1000 * kG;
        const double net = weight - 1000.0 / 2000.0 * c.density * kG;
        const int v = rig.Index("LocalVel"), w = rig.Index("Omega");
        EXPECT_NEAR(dx[v + 2], 2e-4 * net, 1e-12);
        EXPECT_NEAR(dx[v], 0.0, 1e-12);
        EXPECT_NEAR(dx[w + 1], -2e-4 * 0.1 * weight, 1e-12);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(rig.door->HydroLoad()[i], 0.0) << "at rest in still water, load " << i;
    }
}

// At the design point of the fitted coefficients the cross-flow part vanishes: the load is
// the dynamic pressure times the coefficients, the span, diagonal and chord and the lift
// and drag scales, whatever the velocity components.
TEST(TrawlDoor, AtTheDesignPointTheLoadIsTheFittedOneAlone) {
    DoorRig rig(nullptr, [] {
        auto p = DoorParams("2.85");      // lift scale 1.5
        p["DragCoeffAtMaxLift"] = "1.68"; // drag scale 2
        return p;
    }());
    CTrawlDoor_base& door = *rig.door;
    const double alpha = 0.3490658503988659, beta = 0.15, speed = 3.0, rho = 1025, area = 5.6;
    double C[6];
    door.ForceCoefficients(alpha, beta, C);
    const double c = 2.0, s = 2.8, q = 0.5 * rho * area * speed * speed;
    const double lengths[6] = {1, 1, 1, s, std::sqrt(s * s + c * c), c};
    const double scales[6] = {2, 1.5, 1, 1.5, 2, 1.5};
    for (const std::vector<double>& u :
         {std::vector<double>{0, 0, 0, 0, 0, 0}, std::vector<double>{2.5, -1, 0.4, 0.3, -0.2, 1}}) {
        double load[6];
        door.LoadFromCoefficients(area, rho, u.data(), alpha, beta, speed, C, load);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(load[i], q * C[i] * lengths[i] * scales[i], 1e-9 * std::fabs(q)) << i;
    }
    // Away from it the cross flow takes over: a door moving sideways through the water is
    // resisted, whatever the fit says there.
    double load[6];
    const double sideways[6] = {0, 2, 0, 0, 0, 0};
    double a, b, v;
    door.FlowAngles(sideways, &a, &b, &v);
    EXPECT_NEAR(a, -M_PI / 2, 1e-12);
    EXPECT_NEAR(b, M_PI, 1e-12);
    // The door's own step uses its "Rho", 1.2 here.
    door.HydrodynamicLoad(sideways, &a, &b, &v, load);
    EXPECT_NEAR(load[1], -1.2 * 2 * 1.2 * area * 2 * 1.5, 1e-6);
}

TEST(TrawlDoor, FlowAnglesCoverEveryQuadrant) {
    DoorRig rig;
    struct Case {
        double v[3], alpha, beta;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, 0},
        {{1, -1, 0}, M_PI / 4, 0},
        {{1, 0, 1}, 0, M_PI / 4},
        {{-1, 0, 0}, -M_PI, M_PI},
        {{-1, 1, -1}, -3 * M_PI / 4, -3 * M_PI / 4},
        {{0, 0, 0}, -M_PI, M_PI},
    };
    for (const Case& c : cases) {
        double a, b, speed;
        rig.door->FlowAngles(c.v, &a, &b, &speed);
        EXPECT_NEAR(a, c.alpha, 1e-12) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(b, c.beta, 1e-12) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(speed, std::sqrt(c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]), 1e-12);
    }
}

// The relative velocity is taken in the body frame: a door at rest in a current feels the
// same load as a door moving the other way through still water, less the damping that
// acts on the absolute velocity.
TEST(TrawlDoor, CurrentEntersAsRelativeVelocity) {
    const double current[3] = {-1.5, 0.3, 0.1};
    DoorRig inCurrent(current);
    DoorRig moving;
    const double c = std::cos(0.2), s = std::sin(0.2);
    for (DoorRig* rig : {&inCurrent, &moving}) {
        const int q = rig->Index("Quater");
        rig->x[q] = c; // turned by 0.4 rad about z
        rig->x[q + 3] = s;
        rig->x[rig->Index("Pos") + 2] = 10;
    }
    // The still-water door moves at -current, written in its body frame.
    const int v = moving.Index("LocalVel");
    moving.x[v] = -(std::cos(0.4) * current[0] + std::sin(0.4) * current[1]);
    moving.x[v + 1] = -(-std::sin(0.4) * current[0] + std::cos(0.4) * current[1]);
    moving.x[v + 2] = -current[2];
    const auto a = inCurrent.Rates();
    const auto b = moving.Rates();
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(inCurrent.door->HydroLoad()[i], moving.door->HydroLoad()[i],
                    1e-9 * (1 + std::fabs(moving.door->HydroLoad()[i])))
            << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b[v + i] - a[v + i], -2e-4 * 5.6 * moving.x[v + i], 1e-12) << i;
}

TEST(FisheryFactory, KeysMakeTheirClassAndMatchExactly) {
    const std::map<std::string, std::string> door = DoorParams();
    const std::vector<basetest::FactoryKey> keys = {
        {"Trawl/TrawlDoorBase", &typeid(CTrawlDoor_base), door},
        {"Trawl/Vessel", &typeid(CToVessel), door},
        {"Trawl/TrawlDoor", &typeid(CToTrawlDoor), door},
        {"Trawl/TrawlDoo", nullptr, door},
        {"trawl/trawldoorbase", nullptr, door},
        {"Trawl/TrawlDoorBase ", nullptr, door},
        {"Trawl/Vessel ", nullptr, door},
        {"", nullptr, door},
        {"Trawl/TrawlDoorBas", nullptr, door},
    };
    basetest::ExpectFactoryKeys(getSimObject, keys);
}

} // namespace
