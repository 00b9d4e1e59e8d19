/*
 * Reads the species parameters of a fish population from an XML file into the double members of
 * FishParameters. A table pairs each attribute name with a pointer to the member it fills, grouped
 * by XML section, and one loop walks it: read the attribute, refuse a value that is not finite,
 * store it. Two parameters leave this path: kappa, which is atomic and goes through SetKappa, and
 * the five-number temperature array, which is read along with its section. The logger must be set
 * before Load, because the reader receives it and a refused value is raised through it.
 */
#include "FishParameters.h"

#include "ISimObjectCreator.h"
#include "StringUtils.h"
#include "XmlInputFile.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace Fish {

namespace {

const double kMissing = 1337.0; // what an attribute the file lacks reads as

// A pointer to a double member, so that one statement can store whichever attribute the loop has
// reached. Only plain doubles fit this type; a parameter of another type needs a path of its own.
typedef double FishParameters::*Member;

// One section of the file, addressed as Fish / group / name, with the attributes to read from it.
// A null member does not mean "ignore": it sends the value to SetKappa.
struct Section {
    const char* group;
    const char* name;
    std::initializer_list<std::pair<const char*, Member>> attributes;
};

} // namespace

void FishParameters::Load(std::string fileName, std::string folder) {
    ReadFile(fileName, folder);
}

// Reading again replaces every listed value, including a kappa that the starvation rule has
// changed since the last load.
void FishParameters::ReadFile(std::string fileName, std::string folder) {
    XmlInputFile file(logger, fileName, folder);
    typedef FishParameters P;
    // A new parameter needs a double member in the header and a pair in its section here; the loop
    // below picks it up. The attribute lists live as long as this array, since its elements are
    // initialised directly from them.
    const Section sections[] = {
        {"Behaviour",
         "Structures",
         {{"PrefDistanceUp", &P::PrefDistanceUp},
          {"PrefDistanceDown", &P::PrefDistanceDown},
          {"PrefDistanceSide", &P::PrefDistanceSide}}},
        {"Behaviour",
         "Feeding",
         {{"MinSatiationWaitTime", &P::MinSatiationWaitTime},
          {"ManipulateTimeLow", &P::ManipulateTimeLow},
          {"ManipulateTimeHigh", &P::ManipulateTimeHigh}}},
        {"Behaviour",
         "Temperature",
         {{"PrefTemperatureLowMin", &P::PrefTemperatureLowMin},
          {"PrefTemperatureLowMax", &P::PrefTemperatureLowMax},
          {"PrefTemperatureHighMin", &P::PrefTemperatureHighMin},
          {"PrefTemperatureHighMax", &P::PrefTemperatureHighMax},
          {"TempRespSteepnessFactorLow", &P::TempRespSteepnessFactorLow},
          {"TempRespSteepnessFactorHigh", &P::TempRespSteepnessFactorHigh}}},
        {"Behaviour",
         "LightLevel",
         {{"PrefLightLevelLow", &P::PrefLightLevelLow},
          {"PrefLightLevelHigh", &P::PrefLightLevelHigh},
          {"LightRespSteepnessLow", &P::LightRespSteepnessLow},
          {"LightRespSteepnessHigh", &P::LightRespSteepnessHigh}}},
        {"Behaviour",
         "Neighbours",
         {{"AvoidanceBoundaryFactor", &P::AvoidanceBoundaryFactor},
          {"ParallelBoundaryFactor", &P::ParallelBoundaryFactor},
          {"ObservationBoundaryFactor", &P::ObservationBoundaryFactor}}},
        {"Behaviour",
         "Stochastic",
         {{"DirectionVarianceStochastic", &P::DirectionVarianceStochastic},
          {"MaxQuotaConsumptionStochastic", &P::MaxQuotaConsumptionStochastic}}},
        {"Behaviour",
         "MovementLimitations",
         {{"MaxDirectionChange", &P::MaxDirectionChange},
          {"CharVelocityMeanFactor", &P::CharVelocityMeanFactor},
          {"CharVelocityVarFactor", &P::CharVelocityVarFactor},
          {"MaxSustVelocityMeanFactor", &P::MaxSustVelocityMeanFactor},
          {"MaxSustVelocityVarFactor", &P::MaxSustVelocityVarFactor}}},
        {"Energetics",
         "MorphologyAndAppetite",
         {{"VolumeToMaxGutVolumeRatio", &P::VolumeToMaxGutVolumeRatio},
          {"WetWeightToDryWeightRatio", &P::WetWeightToDryWeightRatio},
          {"DryWeightToVolumeRatio", &P::DryWeightToVolumeRatio},
          {"ShapeCoefficient", &P::ShapeCoefficient},
          {"AppetiteExponent", &P::AppetiteExponent}}},
        {"Energetics",
         "DEBModel",
         {{"V_p", &P::V_p},
          {"k_as", &P::k_as},
          {"v_dot", &P::v_dot},
          {"p_aM_", &P::p_aM_},
          {"p_dot_M_", &P::p_dot_M_},
          {"E_G_", &P::E_G_},
          {"kappa", nullptr},
          {"p_dot_J_", &P::p_dot_J_},
          {"P_V", &P::P_V},
          {"L_V", &P::L_V},
          {"P_E", &P::P_E},
          {"L_E", &P::L_E},
          {"a1_G", &P::a1_G},
          {"a2_G", &P::a2_G}}},
        {"Energetics", "Temperature", {{"ReferenceTemperature", &P::ReferenceTemperature}}},
        {"Energetics",
         "FeedComposition",
         {{"CarbohydrateFraction", &P::CarbohydrateFraction},
          {"ProteinFraction", &P::ProteinFraction},
          {"LipidFraction", &P::LipidFraction}}},
        {"Energetics",
         "EnergyConcentration",
         {{"CarbohydrateEnergy", &P::CarbohydrateEnergy},
          {"ProteinEnergy", &P::ProteinEnergy},
          {"LipidEnergy", &P::LipidEnergy}}},
    };
    // A NaN or an infinity in the file would reach the fish states, where it shows only as
    // unset initial states or a failing error norm: it is refused here by name.
    const auto requireFinite = [&](const char* attribute, const XmlSectionPath& path,
                                   double value) {
        // The value of a missing attribute, 1337, is finite and passes, so this check does not
        // report absent attributes.
        if (!std::isfinite(value))
            logger->RaiseError("the fish parameter file \"" + file.FilePath() + "\": attribute \"" +
                               attribute + "\" in section " + path.ToString() +
                               " is not a finite number, got \"" +
                               MessageExcerpt(file.GetAttributeText(attribute, path)) + "\"");
    };
    for (const Section& section : sections) {
        const XmlSectionPath path("Fish", section.group, section.name);
        for (const auto& [attribute, member] : section.attributes) {
            double value = kMissing;
            file.ReadDoubleDefault(attribute, &value, kMissing, path);
            requireFinite(attribute, path, value);
            // kappa is a std::atomic<double>, which no pointer to a double member can address, so
            // its null entry leads to the atomic store.
            if (member != nullptr)
                this->*member = value;
            else
                SetKappa(value);
        }
        // Both groups have a section called Temperature, so the name alone would also match the
        // one under Behaviour. The std::string makes this a comparison of characters; two const
        // char* would compare addresses.
        if (std::string(section.name) == "Temperature" &&
            std::string(section.group) == "Energetics") {
            // Fewer than five numbers leave the rest at the value of a missing attribute.
            for (double& value : TemperatureDependenceParams)
                value = kMissing;
            // Filled beforehand, so a file with three numbers gives those three followed by 1337
            // twice.
            file.ReadDoubleArray("TemperatureDependenceParams", TemperatureDependenceParams, 5,
                                 path);
            for (double value : TemperatureDependenceParams)
                requireFinite("TemperatureDependenceParams", path, value);
        }
    }
}

} // namespace Fish
