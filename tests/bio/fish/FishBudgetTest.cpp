// The fish parameter file and the energy budget on a parameter set read from it.
#include "CExceptions.h"
#include "FishTestSupport.h"
#include "TestCreator.h"
#include "TestSupport.h"
#include "fish/FishContext.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using basetest::TestCreator;
using ::testing::HasSubstr;

namespace {

// Reads a parameter file written from the text into the working directory.
struct ReadParameters {
    explicit ReadParameters(const std::string& xml, const std::string& file = "params.xml") {
        testsupport::WriteFile(file, xml);
        parameters.logger = &creator;
        parameters.Load(file, ".");
    }
    TestCreator creator{"Pop"};
    Fish::FishParameters parameters;
};

std::string LoadError(const std::string& xml) {
    try {
        ReadParameters read(xml);
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "no error";
}

TEST(FishParameterFile, ReadsEverySectionAndMarksMissingValues) {
    ReadParameters read(fishtest::ParameterXml({{"Behaviour/Structures/PrefDistanceSide", ""}}));
    const Fish::FishParameters& p = read.parameters;
    EXPECT_EQ(p.PrefDistanceSide, 1337.0);
    EXPECT_EQ(p.PrefDistanceUp, 2.0);
    EXPECT_EQ(p.PrefDistanceDown, 2.0);
    EXPECT_EQ(p.ManipulateTimeHigh, 10.0);
    EXPECT_EQ(p.PrefTemperatureHighMax, 18.0);
    EXPECT_EQ(p.LightRespSteepnessHigh, 1000.0);
    EXPECT_EQ(p.ObservationBoundaryFactor, 3.0);
    EXPECT_EQ(p.MaxQuotaConsumptionStochastic, 0.5);
    EXPECT_EQ(p.MaxSustVelocityVarFactor, 0.2);
    EXPECT_EQ(p.ShapeCoefficient, 0.2);
    EXPECT_EQ(p.Kappa(), 0.7);
    EXPECT_EQ(p.a2_G, 1.0);
    EXPECT_EQ(p.ReferenceTemperature, 8.0);
    EXPECT_EQ(p.LipidFraction, 0.3);
    EXPECT_EQ(p.LipidEnergy, 39500.0);
    const double expected[5] = {8000, 273, 300, 50000, 100000};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(p.TemperatureDependenceParams[k], expected[k]);
}

TEST(FishParameterFile, TemperatureDependenceList) {
    struct Case {
        const char* text;
        double values[5];
    };
    const Case cases[] = {
        {"13000, 273, 305, 50000, 100000", {13000, 273, 305, 50000, 100000}},
        {"13000;273;305;5e4;1E5", {13000, 273, 305, 50000, 100000}},
        // A blank alone does not separate numbers; what is missing reads as missing.
        {"13000 273, 305", {13000, 305, 1337, 1337, 1337}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReadParameters read(fishtest::ParameterXml(
            {{"Energetics/Temperature/TemperatureDependenceParams", c.text}}));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(read.parameters.TemperatureDependenceParams[k], c.values[k]) << k;
    }
}

TEST(FishParameterFile, Errors) {
    EXPECT_EQ(LoadError(fishtest::ParameterXml(
                  {{"Energetics/Temperature/TemperatureDependenceParams", ""}})),
              "Simobject <Pop>: Could not find attribute \"TemperatureDependenceParams\" in "
              "section Fish:Energetics:Temperature in file \"./params.xml\".");
    const std::string text = fishtest::ParameterXml();
    EXPECT_THAT(LoadError(text.substr(0, text.size() / 2)),
                HasSubstr("Could not open input file ./params.xml. The file exists. Check XML "
                          "conformance."));
}

struct Budget {
    Budget() : read(fishtest::ParameterXml()) { context.BuildTemperatureTable(read.parameters); }
    ReadParameters read;
    Fish::FishContext context;
};

// Temperature corrections of the test parameters (T_A 8000 K, T_L 273 K, T_H 300 K, T_AL 5e4 K,
// T_AH 1e5 K, reference 8 degC = 281 K; kelvin = degC + 273), worked out by hand from the
// Arrhenius law with both tolerance limits. At 10 degC: exp(8000 (1/281 - 1/283)) = 1.222869,
// the low-limit terms exp(50000 (1/281 - 1/273)) = 0.0054386 and exp(50000 (1/283 - 1/273))
// = 0.0015465 (the high-limit terms are below 1e-8): 1.222869 * 1.0054386 / 1.0015465.
constexpr double kC1 = 0.32120447670532226, kC10 = 1.2276209865800485;

TEST(FishEnergyBudget, TemperatureTableAndInitialStates) {
    Budget b;
    const struct {
        int degrees;
        double factor;
    } table[] = {{8, 1.0},
                 {0, 0.21827451492262592},
                 {1, kC1},
                 {2, 0.4274256557802746},
                 {10, kC10},
                 {20, 3.2254384488914525},
                 {29, 0.7212754382412115}}; // above T_H the upper limit pulls it down
    for (const auto& c : table)
        EXPECT_NEAR(b.context.TemperatureCorrection[c.degrees], c.factor, 1e-13 * c.factor)
            << c.degrees << " degC";

    // W = 11200 g: length (11200 / 1000 / 11.2)^0.333 = 1 m, V = (100 * 0.2)^3 = 8000 cm^3,
    // E = 0.65 (11200 / 3.5 - 8000 / 5) / (0.3 / 39500 + 0.7 / 23600) = 1040 / 3.725596e-5 J.
    // W = 1500 g: length 0.133929^0.333 = 0.5119750 m, V = (20 * 0.5119750)^3 cm^3.
    const struct {
        double weight, V, E;
    } fish[] = {{11200, 8000.0, 27915001.439677514}, {1500, 1073.584790332652, 3731092.407516066}};
    for (const auto& f : fish) {
        SCOPED_TRACE(f.weight);
        const auto states = b.context.EnergyStatesFromWeight(f.weight);
        EXPECT_NEAR(states[0], f.V, 1e-12 * f.V);
        EXPECT_NEAR(states[1], f.E, 1e-12 * f.E);
        EXPECT_EQ(states[2], 0.0);
        double V, E;
        fishtest::StatesFromWeight(f.weight, V, E); // the reading the model tests integrate
        EXPECT_NEAR(V, f.V, 1e-12 * f.V);
        EXPECT_NEAR(E, f.E, 1e-12 * f.E);
    }
}

// Rates of fish worked out by hand with the test parameters (delta 0.2, p_M 20 J/cm^3/d,
// E_G 5000 J/cm^3, v 0.5 cm/d, kappa 0.7, p_J 20 J/cm^3/d, V_p 1000 cm^3, a1_G 2/d, k_as 0.8;
// feed 0.3 * 39500 + 0.45 * 23600 + 0.15 * 17200 = 25050 J/g).
//
// Growing, L = 0.5 m: Ls = 10 cm, Vs = 1000 cm^3, E = 5e6 J so e = 5000 J/cm^3;
// pM = 20000 c, pC = 5000 (5000 * 0.5 * 100 + 20000) c / (0.7 * 5000 + 5000) = 2.7e6 c / 17,
// r = (0.7 pC - pM) / 5000 = 310 c / 17 cm^3/d; with G = 3 the gut empties at g = 6 a per day
// (a = 0.38 T + 2 above 1 degC, else 1) and dE/dt = 0.8 * 25050 g - pC.
//
// Starving (0.7 pC < pM): e = 100 J/cm^3. L = 0.25 m: Vs = 125 cm^3, pM = 2500 c,
// pC = 20 * 125 c + pM = 5000 c, kappa = 1/2. L = 0.75 m: Vs = 3375 cm^3 above V_p,
// pM = 67500 c, pC = 20 * 1000 c + pM = 87500 c, kappa = 27/35.
TEST(FishEnergyBudget, RatesOfHandWorkedFish) {
    struct Case {
        const char* name;
        double G, E, L, T;
        double dG, dE, dV; // [per day]
        double kappa;      // after the call
    };
    const double pC = 2.7e6 / 17, r = 310.0 / 17;
    const Case cases[] = {
        {"growing at the reference temperature", 3, 5e6, 0.5, 8, -30.24, 0.8 * 25050 * 30.24 - pC,
         r, 0.7},
        {"growing at 10 degC", 3, 5e6, 0.5, 10, -34.8, 0.8 * 25050 * 34.8 - kC10 * pC, kC10 * r,
         0.7},
        {"growing at 1 degC, evacuation factor 1", 3, 5e6, 0.5, 1, -6, 0.8 * 25050 * 6 - kC1 * pC,
         kC1 * r, 0.7},
        {"starving small fish, empty gut", 0, 12500, 0.25, 8, 0, -5000, 0, 0.5},
        {"starving small fish at 10 degC", 0, 12500, 0.25, 10, 0, -5000 * kC10, 0, 0.5},
        {"starving large fish, maturity capped at V_p", 0, 337500, 0.75, 8, 0, -87500, 0,
         27.0 / 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Budget b;
        double out[3];
        const double dG = b.context.EnergyBudgetRates(c.G, c.E, 1.0, c.L, c.T, 0.0, 0.0, out);
        EXPECT_EQ(dG, out[0]);
        EXPECT_NEAR(out[0] * 86400, c.dG, 1e-12 * std::abs(c.dG));
        EXPECT_NEAR(out[1] * 86400, c.dE, 1e-12 * std::abs(c.dE));
        EXPECT_NEAR(out[2] * 86400, c.dV, 1e-12 * std::abs(c.dV));
        EXPECT_NEAR(b.read.parameters.Kappa(), c.kappa, 1e-15);
        if (c.T == 10) {
            // The reading of the budget that the model tests integrate (at 10 degC, V = Ls^3).
            double kappa = 0.7, support[3];
            fishtest::BudgetRates(c.G, c.E, std::pow(100 * 0.2 * c.L, 3), kappa, support);
            EXPECT_NEAR(support[1] * 86400, c.dE, 1e-9 * std::abs(c.dE));
            EXPECT_NEAR(support[2] * 86400, c.dV, 1e-9 * std::abs(c.dV) + 1e-300);
            EXPECT_NEAR(kappa, c.kappa, 1e-15);
        }
    }
}

TEST(FishEnergyBudget, StarvationSetsKappaForEveryLaterFish) {
    Budget b;
    double out[3];
    b.context.EnergyBudgetRates(0.0, 12500, 1.0, 0.25, 8.0, 0.0, 0.0, out); // starving
    ASSERT_EQ(b.read.parameters.Kappa(), 0.5);
    // The well-fed fish of the table above with kappa 1/2: pC = 5000 * 270000 / 7500
    // = 180000 J/d, r = (90000 - 20000) / 5000 = 14 cm^3/d.
    b.context.EnergyBudgetRates(0.0, 5e6, 1.0, 0.5, 8.0, 0.0, 0.0, out);
    EXPECT_NEAR(out[1] * 86400, -180000.0, 1e-9);
    EXPECT_NEAR(out[2] * 86400, 14.0, 1e-12);
    EXPECT_EQ(b.read.parameters.Kappa(), 0.5);
}

} // namespace
