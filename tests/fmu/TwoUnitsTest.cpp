// Co-simulation platforms load many FMUs into one process and step them from several
// threads: instances of different FMUs start at the same time, each with its own engine and
// model libraries, and give what they give alone.
#include "FmuTestSupport.h"

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An instance of an FMU unpacked into a folder of its own, so that it carries its own
// copies of the unit, the engine and the model libraries.
struct Unit {
    std::string name;
    double gain; // at value reference 1
    double u;    // the input, at 10
    const fmutest::FmuDir* fmu;

    std::string Library() const {
        return fs::canonical(fmu->Path()).string() +
               "/binaries/linux64/SimObjectLibraries/korvo_baseVis.so";
    }
};

// What one instance gave: y (20) and z (21) after two steps of 0.5, whether its own model
// library was mapped while its engine ran, or why it did not start.
struct Round {
    bool started = false;
    bool ownLibrary = false;
    double y = 0.0, z = 0.0;
    std::string log;
};

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= library.size() &&
            line.compare(line.size() - library.size(), library.size(), library) == 0)
            return true;
    return false;
}

Round RunOnce(fmutest::Master& master, const Unit& unit) {
    Round round;
    master.ClearLog();
    const fmi2Component c = master.Instantiate(unit.fmu->ResourcesLocation(), unit.name.c_str());
    if (c == nullptr) {
        round.log = master.Log();
        return round;
    }
    const fmi2ValueReference gain[1] = {1}, u[1] = {10}, outputs[2] = {20, 21};
    master->fmi2SetReal(c, gain, 1, &unit.gain);
    if (FmiInitialize(master.Get(), c, 0.0, 1, 1.0) <= fmi2Warning) {
        round.started = true;
        round.ownLibrary = Mapped(unit.Library());
        double values[2] = {};
        const bool stepped = master->fmi2SetReal(c, u, 1, &unit.u) == fmi2OK &&
                             master->fmi2DoStep(c, 0.0, 0.5, fmi2True) == fmi2OK &&
                             master->fmi2DoStep(c, 0.5, 0.5, fmi2True) == fmi2OK &&
                             master->fmi2GetReal(c, outputs, 2, values) == fmi2OK &&
                             master->fmi2Terminate(c) == fmi2OK;
        round.y = stepped ? values[0] : std::nan("");
        round.z = stepped ? values[1] : std::nan("");
    }
    round.log = master.Log();
    master->fmi2FreeInstance(c);
    return round;
}

// ThreadSanitizer does not see the dynamic loader's lock: a library that one thread maps
// where another thread's was just unmapped looks to it like a race on that memory. Under it
// the test keeps every engine and model library loaded from the start, so nothing is
// unmapped while the threads run.
class LoadedWhileAlive {
public:
    void Hold(const std::string& library) {
#if defined(__SANITIZE_THREAD__)
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot hold ") + dlerror());
        handles_.push_back(handle);
#else
        (void)library;
#endif
    }
    ~LoadedWhileAlive() {
        for (void* handle : handles_)
            dlclose(handle);
    }

private:
    std::vector<void*> handles_;
};

// The model libraries that the engine logs of an FMU folder say were loaded.
std::set<std::string> LoadedLibraries(const std::string& folder, size_t& logs) {
    std::set<std::string> libraries;
    logs = 0;
    for (const std::string& name : fmutest::FilesStartingWith(folder, "modellog_")) {
        ++logs;
        std::istringstream lines(testsupport::ReadFile(folder + "/" + name));
        const std::string key = "Library loaded: ";
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find(key); at != std::string::npos)
                libraries.insert(line.substr(at + key.size()));
    }
    return libraries;
}

std::unique_ptr<fmutest::FmuDir> Unpack(const std::string& name) {
    auto fmu = std::make_unique<fmutest::FmuDir>(name);
    fs::remove_all(fmu->Path());
    if (FmiUnpack(KORVO_EXAMPLE_FMU, fmu->Path().c_str()) != 0)
        throw std::runtime_error("cannot unpack the example into " + fmu->Path());
    return fmu;
}

// Two FMUs (the example, and a model of its own with the link "L"), a second instance of
// the first, and a third FMU without its model library start and step 200 times each on four
// threads at once. Each instance runs its own FMU's model library and gives the values it
// gives alone; the third never finds another FMU's library.
TEST(TwoUnits, DifferentFmusStartTogetherEachWithItsOwnLibraries) {
    const auto example = Unpack("two_units_example");
    const auto other = Unpack("two_units_other");
    other->WriteModel(fmutest::LinkModel());
    other->WriteMapping(fmutest::LinkMapping());
    const auto bare = Unpack("two_units_bare");
    fs::remove(bare->Path() + "/binaries/linux64/SimObjectLibraries/korvo_baseVis.so");
    const std::vector<Unit> units = {{"example", 3.0, 1.5, example.get()},
                                     {"other", 5.0, -0.25, other.get()},
                                     {"example again", 0.5, 2.0, example.get()},
                                     {"bare", 1.0, 1.0, bare.get()}};
    const size_t kBare = 3;

    LoadedWhileAlive held;
    for (const auto* fmu : {example.get(), other.get(), bare.get()})
        held.Hold(fmu->Path() + "/binaries/linux64/kvSimDll.so");
    for (const auto* fmu : {example.get(), other.get()})
        held.Hold(fmu->Path() + "/binaries/linux64/SimObjectLibraries/korvo_baseVis.so");

    std::vector<std::unique_ptr<fmutest::Master>> masters;
    std::vector<Round> alone;
    for (const Unit& unit : units) {
        masters.push_back(std::make_unique<fmutest::Master>(unit.fmu->Path()));
        alone.push_back(RunOnce(*masters.back(), unit));
    }
    // Alone: y = gain u, z = u t.
    for (size_t k = 0; k < kBare; ++k) {
        SCOPED_TRACE(units[k].name);
        ASSERT_TRUE(alone[k].started) << alone[k].log;
        EXPECT_TRUE(alone[k].ownLibrary);
        EXPECT_EQ(alone[k].y, units[k].gain * units[k].u);
        EXPECT_NEAR(alone[k].z, units[k].u, 1e-12);
    }
    const std::string notFound = "Simobject library file not found in one of: \"" +
                                 fs::canonical(bare->Path()).string() +
                                 "/binaries/linux64/SimObjectLibraries/baseVis.so\"";
    ASSERT_FALSE(alone[kBare].started);
    ASSERT_NE(alone[kBare].log.find(notFound), std::string::npos) << alone[kBare].log;

    // The sanitizers slow every start down some twentyfold: there a tenth of the rounds still
    // starts the units side by side many times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int rounds = 20;
#else
    const int rounds = 200;
#endif
    std::vector<std::string> problems(units.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < units.size(); ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < rounds && problems[i].empty(); ++r) {
                const Round round = RunOnce(*masters[i], units[i]);
                const bool same =
                    i == kBare ? !round.started && round.log.find(notFound) != std::string::npos
                               : round.started && round.ownLibrary && round.y == alone[i].y &&
                                     round.z == alone[i].z;
                if (!same)
                    problems[i] = "round " + std::to_string(r) + ": started " +
                                  std::to_string(round.started) + ", own library " +
                                  std::to_string(round.ownLibrary) + ", y " +
                                  std::to_string(round.y) + ", z " + std::to_string(round.z) +
                                  "\n" + round.log;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(problems[i], "") << units[i].name;
    // The engine of each start logged the one model library it loaded: its own FMU's.
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(units[k].name);
        size_t logs = 0;
        EXPECT_EQ(LoadedLibraries(units[k].fmu->Path(), logs),
                  std::set<std::string>{units[k].Library()});
        EXPECT_EQ(logs, (k == 0 ? 2 : 1) * (rounds + 1u));
    }
}

} // namespace
