#include "SimObject.h"
#include "TestCreator.h"
#include "VirtualCurrent.h"
#include "system/SimpleFloatingCollar.h"

#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

extern "C" SimObject* getSimObject(std::string classKey, std::string objectName,
                                   ISimObjectCreator* creator);

namespace {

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

TEST(BioFactory, KeysMatchExactly) {
    struct Case {
        const char* key;
        const std::type_info* type; // null: no object
        const std::map<std::string, std::string>* params;
    };
    const Case cases[] = {
        {"System/SimpleFloatingCollar", &typeid(System::SimpleFloatingCollar), &kCollar},
        {"Artificial/VirtualCurrent", &typeid(VirtualCurrent), &kCurrent},
        {"artificial/virtualcurrent", nullptr, &kCurrent},
        {"Artificial/VirtualCurrent ", nullptr, &kCurrent},
        {" Artificial/VirtualCurrent", nullptr, &kCurrent},
        {"Artificial/VirtualCurren", nullptr, &kCurrent},
        {"System/SimpleFloatingCollar2", nullptr, &kCollar},
        {"Cable", nullptr, &kCollar}, // the base library's key, not this library's
        {"", nullptr, &kCollar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\"");
        basetest::TestCreator creator("Obj", *c.params);
        std::unique_ptr<SimObject> object(getSimObject(c.key, "Obj", &creator));
        if (c.type == nullptr) {
            EXPECT_EQ(nullptr, object.get());
            EXPECT_TRUE(creator.registrations.empty());
            continue;
        }
        ASSERT_NE(nullptr, object.get());
        EXPECT_EQ(*c.type, typeid(*object));
        EXPECT_EQ("Obj", object->GetName());
    }
}

} // namespace
