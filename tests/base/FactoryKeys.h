#pragma once

// One table form for the class-key tests of every model library's factory.
#include "SimObject.h"
#include "TestCreator.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace basetest {

// A library's exported factory, linked into the test.
typedef SimObject* (*Factory)(std::string classKey, std::string objectName,
                              ISimObjectCreator* creator);

struct FactoryKey {
    const char* key;
    const std::type_info* type; // the class the key makes; null: the factory makes nothing
    std::map<std::string, std::string> params;
};

// Each key on a fresh creator for an object "Obj7": a known key makes exactly its class,
// named as asked; any other key makes nothing, so nothing registers or logs.
inline void ExpectFactoryKeys(Factory factory, const std::vector<FactoryKey>& cases) {
    for (const FactoryKey& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\"");
        TestCreator creator("Obj7", c.params);
        std::unique_ptr<SimObject> object(factory(c.key, "Obj7", &creator));
        if (c.type == nullptr) {
            EXPECT_EQ(nullptr, object.get());
            EXPECT_TRUE(creator.registrations.empty());
            EXPECT_TRUE(creator.log.empty());
            continue;
        }
        ASSERT_NE(nullptr, object.get());
        EXPECT_EQ(*c.type, typeid(*object));
        EXPECT_EQ("Obj7", object->GetName());
    }
}

} // namespace basetest
