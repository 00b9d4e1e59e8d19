// The virtual current, direction and controller objects driven directly: inputs from test
// ports, states from a vector of the test, and the object's rules checked case by case.
#include "CExceptions.h"
#include "IStateUpdater.h"
#include "ObjectRig.h"
#include "PidLaw.h"
#include "TestCreator.h"
#include "auxiliary/AdaptiveDirection.h"
#include "auxiliary/DirectionLimit.h"
#include "auxiliary/VirtualCurrentDir.h"
#include "auxiliary/VirtualCurrentInDir.h"
#include "auxiliary/VirtualPID.h"
#include "auxiliary/VirtualSpring.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using basetest::TestCreator;
using basetest::TestPort;

namespace {

const double kPi = std::acos(-1.0);

// The states an object's StateUpdate writes, by index.
class RecordingUpdater final : public IStateUpdater {
public:
    virtual ~RecordingUpdater() = default;
    void SetStates(int first, const double* values, int count) override {
        for (int i = 0; i < count; ++i)
            written[first + i] = values[i];
    }
    std::map<int, double> written;
};

TEST(PidLaw, IntegralStopsOnlyBeyondItsBoundInTheErrorsDirection) {
    PidLaw pid;
    pid.S = 0.1;
    pid.rate = 2.0;
    struct Case {
        double I, e, dI;
    };
    const Case cases[] = {
        {0.2, 0.5, 0.0},   {0.2, -0.5, -0.5}, {0.1, 0.5, 0.5},
        {-0.2, -0.5, 0.0}, {-0.2, 0.5, 0.5},  {-0.1, -0.5, -0.5},
    };
    for (const Case& c : cases) {
        double dI, dD;
        pid.Evaluate(c.e, c.I, 0.0, dI, dD);
        EXPECT_EQ(dI, c.dI) << "I = " << c.I << ", e = " << c.e;
        EXPECT_EQ(dD, 2.0 * c.e);
    }
}

std::map<std::string, std::string> CurrentParameters(std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> p = {
        {"ProportionalGain", "0.3"}, {"IntegralGain", "0.2"},         {"IntegralSaturation", "10"},
        {"DerivativeGain", "0.1"},   {"DerivativeTimeConstant", "2"}, {"DepthLayerThickness", "5"}};
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

// Speeds before the step and after the limits: the limits compare with M itself and write
// the scaled value; the relative limit scales the planar velocity.
TEST(VirtualCurrentInDir, StateUpdateLimits) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> parameters;
        double error;    // sets the adaptive factor through one evaluation
        double velocity; // "PlanarVelocity_L1"
        double before, after;
    };
    const std::map<std::string, std::string> adaptive = {
        {"MaximumCurrent", "1"}, {"AdaptiveMaximum", "1"}, {"AdaptiveTolerance", "0.5"}};
    const Case cases[] = {
        {"absolute, above", {{"MaximumCurrent", "1"}}, 0.0, 0.0, 1.5, 1.0},
        {"absolute, below", {{"MaximumCurrent", "1"}}, 0.0, 0.0, -2.0, -1.0},
        {"absolute, inside", {{"MaximumCurrent", "1"}}, 0.0, 0.0, 0.5, 0.5},
        // Factor |e| / tolerance = 0.5.
        {"adaptive, between M·factor and M", adaptive, 0.25, 0.0, 0.8, 0.8},
        {"adaptive, above M", adaptive, 0.25, 0.0, 1.2, 0.5},
        {"adaptive, below -M", adaptive, -0.25, 0.0, -1.2, -0.5},
        // An error at or above the tolerance leaves the factor at 1.
        {"adaptive, large error", adaptive, 0.75, 0.0, 1.2, 1.0},
        {"relative", {{"MaximumCurrentRelative", "0.5"}}, 0.0, 2.0, 1.5, 1.0},
        {"relative, inside", {{"MaximumCurrentRelative", "0.5"}}, 0.0, 2.0, -0.9, -0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ObjectRig<VirtualCurrentInDir> rig(CurrentParameters(c.parameters));
        std::fill(rig.X.begin(), rig.X.end(), 0.0);
        rig.Set("VerticalError_L1", {c.error});
        if (rig.ports.count("PlanarVelocity_L1"))
            rig.Set("PlanarVelocity_L1", {c.velocity});
        rig.Ode(0);
        const int k = rig.State("Current_L1");
        rig.X[size_t(k)] = c.before;
        RecordingUpdater updater;
        rig.object->StateUpdate(0, rig.X.data(), &updater);
        const double after = updater.written.count(k) ? updater.written[k] : c.before;
        EXPECT_DOUBLE_EQ(after, c.after);
    }
}

// The error reaches the law only once a relative limit of 1e-8 or more is set, and the
// minimum resultant current holds a falling speed.
TEST(VirtualCurrentInDir, ErrorGatesAndResultantMinimum) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> parameters;
        double resultant;
        double error;
        double dC; // Kp·e + Kd·e/τ with I = D = 0
    };
    const double law = 0.3 + 0.1 / 2;
    const Case cases[] = {
        {"default relative limit", {}, 0, 1.0, 0.0},
        {"relative limit on", {{"MaximumCurrentRelative", "1"}}, 0, 1.0, law},
        {"M of 1e-8 exactly",
         {{"MaximumCurrentRelative", "1"}, {"MaximumCurrent", "1e-8"}},
         0,
         1.0,
         0.0},
        {"falling below the minimum",
         {{"MaximumCurrentRelative", "1"}, {"MinimumResultantCurrent", "0.3"}},
         0.2,
         -1.0,
         0.0},
        {"rising below the minimum",
         {{"MaximumCurrentRelative", "1"}, {"MinimumResultantCurrent", "0.3"}},
         0.2,
         1.0,
         law},
        {"falling above the minimum",
         {{"MaximumCurrentRelative", "1"}, {"MinimumResultantCurrent", "0.3"}},
         0.4,
         -1.0,
         -law},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ObjectRig<VirtualCurrentInDir> rig(CurrentParameters(c.parameters));
        std::fill(rig.X.begin(), rig.X.end(), 0.0);
        rig.Set("VerticalError_L1", {c.error});
        if (rig.ports.count("ResultantVelocity_L1"))
            rig.Set("ResultantVelocity_L1", {c.resultant});
        rig.Ode(0);
        EXPECT_NEAR(rig.dXdT[size_t(rig.State("Current_L1"))], c.dC, 1e-15);
    }
}

TEST(VirtualCurrentInDir, SetUpRules) {
    // Unset states start at 0, set ones keep their value.
    ObjectRig<VirtualCurrentInDir> rig(CurrentParameters({{"DepthLayerThickness", "5,10"}}));
    std::vector<double> values = rig.X;
    values[size_t(rig.State("Current_L2"))] = 0.7;
    std::vector<double> x0 = values;
    rig.object->InitialConditionSetup(0, x0.data(), values.data(), &rig.creator);
    for (const auto& [state, record] : rig.creator.states)
        EXPECT_EQ(values[size_t(record.first)], state == "Current_L2" ? 0.7 : 0.0) << state;

    // Without a sea environment the current would reach nobody: the set-up is refused.
    try {
        rig.object->FinalSetup(0, x0.data(), &rig.creator);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Simobject <Obj>: Required CSeaEnvironment resource not available, use "
                  "<DefaultEnvironment> in <KvSimBaseLibrary> in simulation model");
    }

    for (const char* depths : {"5,5", "10,5"}) {
        TestCreator creator("Obj", CurrentParameters({{"DepthLayerThickness", depths}}));
        EXPECT_THROW(VirtualCurrentInDir("Obj", &creator), CExceptions) << depths;
    }
    // The current-field part owns the whole object.
    TestCreator creator("Obj", CurrentParameters({}));
    ICurrentField* field = new VirtualCurrentInDir("Obj", &creator);
    delete field;
}

TEST(DirectionLimit, OneCorrectionEachWayAndTheRawReference) {
    struct Case {
        double phi, r, max, expected;
    };
    const Case cases[] = {
        {0.5, 0.0, kPi, 0.5},
        {0.5, 0.0, 0.3, 0.3},
        {-0.5, 0.0, 0.3, -0.3},
        {5.0, -1.0, kPi, 5.0 - 2 * kPi},
        // 10 rad is two turns away: one correction leaves 10 - 2π, beyond π.
        {10.0, 0.0, 4.0, 10.0 - 2 * kPi},
        {-10.0, 0.0, 4.0, -10.0 + 2 * kPi},
        // A reference of 7 rad gives results near 7.
        {0.0, 7.0, kPi, 2 * kPi},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LimitDirection(c.phi, c.r, c.max), c.expected, 1e-12)
            << c.phi << " against " << c.r;
}

TEST(VirtualCurrentDir, ForceWeightedDirection) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> extra;
        std::vector<double> forces;
        double reference, expected;
    };
    const Case cases[] = {
        {"equal forces", {}, {1, 1}, 0, kPi / 4},
        {"no force", {}, {0, 0}, 0.2, 0.2},
        {"below the minimum total", {{"MinimumForce", "5,0"}}, {1, 3}, 0.2, 0.2},
        {"a negative force is left out", {}, {2, -1}, 0, 0},
        {"below the minimum share", {{"MinimumForce", "1e-6,0.3"}}, {3, 1}, 0, 0},
        {"limited", {{"MaximumRelDirection", "0.3"}}, {0, 1}, 0, 0.3},
        {"reference of 7 rad", {}, {1, 0}, 7, 2 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::map<std::string, std::string> p = {{"InNumber", "2"},
                                                {"InDirection", "0,1.5707963267948966"}};
        for (auto& [k, v] : c.extra)
            p[k] = v;
        ObjectRig<VirtualCurrentDir> rig(p);
        rig.Set("Force", c.forces);
        rig.Set("RefDirection", {c.reference});
        EXPECT_NEAR(rig.Out("CurrentDirection"), c.expected, 1e-12);
    }
}

TEST(AdaptiveDirection, BlendsByTheRate) {
    struct Case {
        double rate, adaptive, reference, max, expected;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.2, kPi, 0.2},
        {1.0, 1.0, 0.2, kPi, 1.0},
        {1.0, 1.0, 0.2, 0.5, 0.7},
        {0.5, kPi / 2, 0.0, kPi, kPi / 4},
        // A negative rate points the adaptive part backwards.
        {-1.0, 0.5, 0.0, kPi, 0.5 - kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ObjectRig<AdaptiveDirection> rig({{"MaximumRelDirection", std::to_string(c.max)}});
        rig.Set("Rate", {c.rate});
        rig.Set("AdaDirection", {c.adaptive});
        rig.Set("RefDirection", {c.reference});
        EXPECT_NEAR(rig.Out("OutDirection"), c.expected, 1e-6);
    }
    ObjectRig<AdaptiveDirection> rig({{"SetMagnitude", "1"}, {"MinMagnitude", "5"}});
    rig.Set("RefMagnitude", {1});
    rig.Set("AdaMagnitude", {2});
    EXPECT_EQ(rig.Out("OutMagnitude"), 5.0);
    rig.Set("AdaMagnitude", {6});
    EXPECT_EQ(rig.Out("OutMagnitude"), 7.0);
}

std::map<std::string, std::string> PidParameters(std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> p = {{"ProportionalGain", "1"},
                                            {"IntegralGain", "0"},
                                            {"IntegralSaturation", "10"},
                                            {"DerivativeGain", "0"},
                                            {"DerivativeTimeConstant", "1"}};
    for (auto& [k, v] : extra)
        p[k] = v;
    return p;
}

TEST(VirtualPID, RampDeltaLimitAndOutputAntiWindup) {
    // The output state O = 4 read at several times: ramped over "InitialTime" = 2 s.
    {
        ObjectRig<VirtualPID> rig(PidParameters({{"InitialTime", "2"}, {"OutRatio", "0.5"}}));
        rig.X[size_t(rig.State("adOut"))] = 4;
        for (const auto& [T, y] : {std::pair<double, double>{0, 0}, {1, 1}, {2, 2}, {3, 2}})
            EXPECT_DOUBLE_EQ(rig.Out("Out", T), y) << "T = " << T;
    }
    // No ramp with an initial time of 0.
    {
        ObjectRig<VirtualPID> rig(PidParameters({{"InitialTime", "0"}}));
        rig.X[size_t(rig.State("adOut"))] = 4;
        EXPECT_EQ(rig.Out("Out"), 4.0);
    }
    // A jump of the output moves it by the delta limit per step; every read within a step,
    // at any of its times, sees the same limit.
    {
        ObjectRig<VirtualPID> rig(
            PidParameters({{"InitialTime", "0"}, {"OutDeltaSaturation", "1.5"}}));
        rig.X[size_t(rig.State("adOut"))] = 4;
        int step = 0;
        for (double y : {1.5, 3.0, 4.0, 4.0}) {
            rig.object->StateUpdate(++step, rig.X.data(), nullptr);
            for (double later : {0.0, 0.5, 0.25})
                EXPECT_DOUBLE_EQ(rig.Out("Out", step + later), y) << step;
        }
        rig.X[size_t(rig.State("adOut"))] = -10;
        rig.object->StateUpdate(++step, rig.X.data(), nullptr);
        EXPECT_DOUBLE_EQ(rig.Out("Out", step), 2.5);
        // Within the step the output follows its own state up to the limit.
        rig.X[size_t(rig.State("adOut"))] = 3;
        EXPECT_DOUBLE_EQ(rig.Out("Out", step + 0.5), 3.0);
    }
    // The output state stops beyond "OutSaturation" in the direction of the law only; the
    // integral likewise beyond "IntegralSaturation".
    struct Case {
        double O, I, e, dO, dI;
    };
    const Case cases[] = {
        {3, 0, 1, 0, 1}, {3, 0, -1, -1, -1}, {-3, 0, -1, 0, -1},
        {2, 0, 1, 1, 1}, {0, 11, 1, 1, 0},   {0, 11, -1, -1, -1},
    };
    for (const Case& c : cases) {
        ObjectRig<VirtualPID> rig(PidParameters({{"OutSaturation", "2"}}));
        rig.X[size_t(rig.State("adOut"))] = c.O;
        rig.X[size_t(rig.State("adIntegral"))] = c.I;
        rig.Set("InError", {c.e});
        rig.Ode(100);
        EXPECT_EQ(rig.dXdT[size_t(rig.State("adOut"))], c.dO) << c.O << " " << c.e;
        EXPECT_EQ(rig.dXdT[size_t(rig.State("adIntegral"))], c.dI) << c.I << " " << c.e;
    }
}

TEST(VirtualSpring, LengthBoundsAndShift) {
    auto spring = [](std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> p = PidParameters(extra);
        p["InitialPosA"] = "0,0,0";
        return p;
    };
    // The length state stops at +0.5·Ls and at -1.5·Ls.
    struct Case {
        double L, target, dL;
    };
    const Case cases[] = {
        {0.6, 10, 0}, {0.4, 10, 10}, {-1.6, -10, 0}, {-1.4, -10, -10}, {-1.6, 10, 10}};
    for (const Case& c : cases) {
        ObjectRig<VirtualSpring> rig(
            spring({{"LengthSaturation", "1"}, {"MinimumTension", "-100"}}));
        rig.X[size_t(rig.State("adLength"))] = c.L;
        rig.Set("TargetTension", {c.target});
        rig.Ode(100);
        EXPECT_EQ(rig.dXdT[size_t(rig.State("adLength"))], c.dL) << c.L << " " << c.target;
    }
    // A moved along B -> A by the ramped length; nothing at T = 0.
    ObjectRig<VirtualSpring> rig(spring({{"InitialTime", "2"}, {"InitialLength", "4"}}));
    rig.Set("PositionA", {3, 4, 0});
    rig.Set("PositionB", {0, 0, 0});
    rig.X[size_t(rig.State("adLength"))] = 2;
    struct Shift {
        double T, r;
    };
    for (const Shift& s : {Shift{0, 0}, Shift{1, 0.5}, Shift{5, 1}}) {
        rig.Ode(s.T);
        const auto a = rig.creator.Read(*rig.object, "adPosA", s.T, rig.X.data());
        const auto d = rig.creator.Read(*rig.object, "adDeltaPosA", s.T, rig.X.data());
        EXPECT_NEAR(a[0], 3 + 0.6 * 2 * s.r, 1e-12);
        EXPECT_NEAR(a[1], 4 + 0.8 * 2 * s.r, 1e-12);
        EXPECT_NEAR(d[1], 0.8 * 2 * s.r, 1e-12);
        EXPECT_NEAR(rig.Out("adDeltaLen", s.T), 2 * s.r, 1e-12);
        EXPECT_NEAR(rig.Out("adDelta", s.T), 2 * s.r / 4, 1e-12);
    }
    // A = B has no direction: A stays.
    rig.Set("PositionA", {0, 0, 0});
    rig.Ode(5);
    EXPECT_EQ(rig.creator.Read(*rig.object, "adPosA", 5, rig.X.data()),
              (std::vector<double>{0, 0, 0}));
}

} // namespace
