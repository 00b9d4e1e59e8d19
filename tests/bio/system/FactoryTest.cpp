/*
 * Checks the library's object factory against a table of keys, pairing the two accepted spellings
 * with the class each must create and near misses with a null type.
 */
#include "FactoryKeys.h"
#include "SimObject.h"
#include "TestCreator.h"
#include "VirtualCurrent.h"
#include "system/SimpleFloatingCollar.h"

#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

// C linkage leaves the parameter types out of the linked name, so a changed signature would still
// link; keep this declaration in step with the definition.
extern "C" SimObject* getSimObject(std::string classKey, std::string objectName,
                                   ISimObjectCreator* creator);

namespace {

// Also goes with the refused collar keys, so that a refusal there comes from the key and not from
// a lacking parameter.
const std::map<std::string, std::string> kCollar = {{"NumElements", "8"},
                                                    {"TimeConstant", "0.01"},
                                                    {"CollarRingDiameter", "10"},
                                                    {"CollarTubeDiameter", "0.5"},
                                                    {"CollarTubeThickness", "0.03"},
                                                    {"CollarTubeMassPerMeter", "60"},
                                                    {"NumNetConnections", "0"},
                                                    {"isDoubleTubeCollar", "0"},
                                                    {"InitialPositionNED", "0,0,0"}};

const std::map<std::string, std::string> kCurrent = {
    {"ProportionalGain", "1"}, {"IntegralGain", "0"},           {"IntegralSaturation", "1"},
    {"DerivativeGain", "0"},   {"DerivativeTimeConstant", "1"}, {"DepthLayerThickness", "5"}};

TEST(BioFactory, KeysMakeTheirClassAndMatchExactly) {
    // Each near miss rules out a looser comparison: lower case one that ignores case, the added
    // blanks one that trims, "VirtualCurren" a match on a shortened key, and
    // "SimpleFloatingCollar2" one that stops at the known key's length.
    const std::vector<basetest::FactoryKey> keys = {
        {"System/SimpleFloatingCollar", &typeid(System::SimpleFloatingCollar), kCollar},
        {"Artificial/VirtualCurrent", &typeid(VirtualCurrent), kCurrent},
        {"artificial/virtualcurrent", nullptr, kCurrent},
        {"Artificial/VirtualCurrent ", nullptr, kCurrent},
        {" Artificial/VirtualCurrent", nullptr, kCurrent},
        {"Artificial/VirtualCurren", nullptr, kCurrent},
        {"System/SimpleFloatingCollar2", nullptr, kCollar},
        {"Cable", nullptr, kCollar}, // the base library's key, not this library's
        {"", nullptr, kCollar},
    };
    basetest::ExpectFactoryKeys(getSimObject, keys);
}

} // namespace
