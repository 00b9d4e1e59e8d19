/*
 * Opens the plug-in library with dlopen and drives its exported factory, so symbol lookup, object
 * creation and exceptions are tested across the library boundary. One open handle serves a working
 * object, then an unknown key, then a bad parameter.
 */
#include "CExceptions.h"
#include "SimObject.h"
#include "TestCreator.h"
#include "TestSupport.h"

#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::string PluginPath() {
    return testsupport::BinDir() + "/SimObjectLibraries/korvo_baseVis.so";
}

// The plug-in, loaded as the engine loads it; objects from it must be gone before the
// handle closes.
class Plugin {
public:
    Plugin() : handle(dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Plugin() {
        if (handle != nullptr)
            dlclose(handle);
    }
    // A copy would close the same handle a second time.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    void* handle;
};

TEST(BasePlugin, FactoryMakesWorkingObjectsAndPassesErrors) {
    Plugin plugin;
    ASSERT_NE(nullptr, plugin.handle) << dlerror();
    const auto factory = reinterpret_cast<GetSimObjectFn>(dlsym(plugin.handle, "getSimObject"));
    ASSERT_NE(nullptr, factory);
    {
        basetest::TestCreator creator("Wave", {{"FHz", "0.25"}, {"PhaseRad", "0"}});
        std::unique_ptr<SimObject> sine(factory("Src/Sine", "Wave", &creator));
        ASSERT_NE(nullptr, sine);
        EXPECT_EQ("Wave", sine->GetName());
        // 0.25 Hz is 2 * pi * 0.25 = 0.5 * pi rad/s, here read at 0.7 s with phase 0.
        EXPECT_NEAR(std::sin(0.5 * M_PI * 0.7), creator.Read(*sine, "Out", 0.7)[0], 1e-14);
    }
    basetest::TestCreator none("X");
    // An unknown key gives null, not an exception.
    EXPECT_EQ(nullptr, factory("Math/NoSuchBlock", "X", &none));
    basetest::TestCreator bad("G", {{"PortWidth", "2"}, {"Gain", "1,2,3"}});
    try {
        // If no error comes, delete frees the object before FAIL reports it.
        delete factory("Math/Gain", "G", &bad);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ("Simobject <G>, Parameter <Gain>: Number of values must be 1 or match "
                     "<PortWidth>",
                     e.what());
    }
}

} // namespace
