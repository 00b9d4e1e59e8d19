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

TEST(FishEnergyBudget, TemperatureTableWeightAndRates) {
    Budget b;
    const Fish::FishParameters& p = b.read.parameters;
    EXPECT_NEAR(b.context.TemperatureCorrection[8], 1.0, 1e-15); // the reference temperature
    EXPECT_GT(b.context.TemperatureCorrection[10], 1.0);
    EXPECT_LT(b.context.TemperatureCorrection[2], 1.0);

    // A fish of 11.2 kg is 1 m long.
    EXPECT_NEAR(b.context.EnergyStatesFromWeight(11200)[0], std::pow(100 * 0.2, 3), 1e-9);
    double V, E;
    fishtest::StatesFromWeight(1500, V, E);
    const auto states = b.context.EnergyStatesFromWeight(1500);
    EXPECT_NEAR(states[0], V, 1e-9 * V);
    EXPECT_NEAR(states[1], E, 1e-9 * E);
    EXPECT_EQ(states[2], 0.0);

    // At 10 degC the gut empties at 5.8 a1_G per day; the rates match an independent
    // reading of the budget.
    const double G = 3.0, L = std::cbrt(V) / (100 * p.ShapeCoefficient);
    double out[3], expected[3], kappa = p.Kappa();
    const double dG = b.context.EnergyBudgetRates(G, E, V, L, 10.0, 0.0, 0.0, out);
    fishtest::BudgetRates(G, E, V, kappa, expected);
    EXPECT_EQ(dG, out[0]);
    EXPECT_NEAR(out[0], -5.8 * p.a1_G * G / 86400, 1e-15);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[k], expected[k], 1e-9 * std::abs(expected[k])) << k;
    EXPECT_GT(out[2], 0.0);
    EXPECT_EQ(p.Kappa(), 0.7);

    // An empty gut without food: the reserve pays for the mobilisation alone.
    b.context.EnergyBudgetRates(0.0, E, V, L, 10.0, 0.0, 0.0, out);
    fishtest::BudgetRates(0.0, E, V, kappa, expected);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], expected[1], 1e-9 * std::abs(expected[1]));
    EXPECT_LT(out[1], 0.0);
}

TEST(FishEnergyBudget, StarvationSetsKappaForEveryFish) {
    Budget b;
    Fish::FishParameters& p = b.read.parameters;
    double V, E, out[3], expected[3];
    fishtest::StatesFromWeight(1000, V, E);
    const double L = std::cbrt(V) / (100 * p.ShapeCoefficient);
    double kappa = p.Kappa();
    // A reserve too thin for maintenance: no growth, kappa = maintenance / mobilisation.
    b.context.EnergyBudgetRates(0.0, 0.001 * E, V, L, 10.0, 0.0, 0.0, out);
    fishtest::BudgetRates(0.0, 0.001 * E, V, kappa, expected);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_NEAR(p.Kappa(), kappa, 1e-15);
    EXPECT_LT(p.Kappa(), 0.7);
    EXPECT_NEAR(out[1], expected[1], 1e-9 * std::abs(expected[1]));
    // A well-fed fish evaluated next uses the changed kappa.
    b.context.EnergyBudgetRates(0.0, E, V, L, 10.0, 0.0, 0.0, out);
    fishtest::BudgetRates(0.0, E, V, kappa, expected);
    EXPECT_NEAR(out[1], expected[1], 1e-9 * std::abs(expected[1]));
    EXPECT_NEAR(out[2], expected[2], 1e-9 * std::abs(expected[2]) + 1e-300);
}

} // namespace
