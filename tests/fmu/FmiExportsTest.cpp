// The FMI layer through the test master: what the exports give without an engine, how
// failures reach the master's logger, and the memory the instance takes from the master.
#include "ExportedSymbols.h"
#include "FmuTestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using fmutest::FmuDir;
using fmutest::Master;

// Lists the functions common to FMI 2.0 plus those for co-simulation. Model exchange functions
// such as fmi2GetDerivatives are absent, so the test below would count them as further functions.
const char* const kExports[] = {
    "fmi2GetTypesPlatform",
    "fmi2GetVersion",
    "fmi2SetDebugLogging",
    "fmi2Instantiate",
    "fmi2FreeInstance",
    "fmi2SetupExperiment",
    "fmi2EnterInitializationMode",
    "fmi2ExitInitializationMode",
    "fmi2Terminate",
    "fmi2Reset",
    "fmi2GetReal",
    "fmi2GetInteger",
    "fmi2GetBoolean",
    "fmi2GetString",
    "fmi2SetReal",
    "fmi2SetInteger",
    "fmi2SetBoolean",
    "fmi2SetString",
    "fmi2GetFMUstate",
    "fmi2SetFMUstate",
    "fmi2FreeFMUstate",
    "fmi2SerializedFMUstateSize",
    "fmi2SerializeFMUstate",
    "fmi2DeSerializeFMUstate",
    "fmi2GetDirectionalDerivative",
    "fmi2SetRealInputDerivatives",
    "fmi2GetRealOutputDerivatives",
    "fmi2DoStep",
    "fmi2CancelStep",
    "fmi2GetStatus",
    "fmi2GetRealStatus",
    "fmi2GetIntegerStatus",
    "fmi2GetBooleanStatus",
    "fmi2GetStringStatus",
};

TEST(FmiExports, TheUnitExportsTheStandardFunctionsAndNothingElse) {
    const std::string library = testsupport::BinDir() + "/kvFMUDll.so";
    std::vector<std::string> names(std::begin(kExports), std::end(kExports));
    // An edit of the list has to change this count too, so an entry cannot vanish from it
    // unnoticed.
    ASSERT_EQ(names.size(), 34u);
    std::string missing;
    const auto symbols = testsupport::DefinedDynamicSymbols(library);
    for (const auto& name : names) {
        bool found = false;
        // 'T' is the letter nm gives to a global symbol in the code section; a data symbol of the
        // same name does not count as the function.
        for (const auto& symbol : symbols)
            found = found || (symbol.type == 'T' && symbol.name == name);
        // Missing names are collected instead of failing at once, so one run reports them all.
        if (!found)
            missing += " " + name;
    }
    EXPECT_TRUE(missing.empty()) << "not exported:" << missing;
    std::string extra;
    for (const auto& name : testsupport::UnexpectedExportedFunctions(library, names))
        extra += "\n  " + name;
    EXPECT_TRUE(extra.empty()) << library << " exports further functions:" << extra;
}

// A folder with a mapping of one real parameter at value reference 3.
class FmiLayer : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so the library is already loaded when the
    // mapping is written; only instantiation comes later. The memory counters are global to the
    // process and would otherwise carry over from the previous test.
    void SetUp() override {
        FmiResetMemory();
        fmu.WriteMapping(fmutest::Mapping(fmutest::Parameter(3, 1, "real", "gain", "2.5")));
    }
    // Must stay declared before master: master is built from fmu.Path(), and destruction in
    // reverse order unloads the library before the folder object goes.
    FmuDir fmu{"fmi_layer"};
    Master master{fmu.Path()};
};

TEST_F(FmiLayer, VersionAndPlatformNeedNoInstance) {
    EXPECT_STREQ(master->fmi2GetVersion(), "2.0");
    EXPECT_STREQ(master->fmi2GetTypesPlatform(), "default");
}

// Calls the export directly, because FmiInstantiate always asks for co-simulation. The GUID given
// is not the unit's own either, so the single line about the type also pins that the type is
// checked before the GUID.
TEST_F(FmiLayer, ModelExchangeIsRefusedWithOneLineWithoutEnvironment) {
    const fmi2Component c =
        master->fmi2Instantiate("me", fmi2ModelExchange, "{guid}", fmu.Location().c_str(),
                                master->callbacks, fmi2False, fmi2False);
    EXPECT_EQ(c, nullptr);
    ASSERT_EQ(master->lineCount, 1u);
    const FmiLogLine& line = master->lines[0];
    // The callbacks do carry the master as environment, yet a failed instantiation must log with
    // null. The line still lands here because Logger falls back to the current master of this
    // thread, which FmiLoad has set.
    EXPECT_EQ(line.environment, nullptr);
    EXPECT_EQ(line.status, fmi2Error);
    EXPECT_STREQ(line.instanceName, "me");
    EXPECT_STREQ(line.category, "");
    EXPECT_STREQ(line.text,
                 "Unsupported FMU instance type requested (only co-simulation is supported)");
    // Whatever was taken on the way to the refusal must have been returned.
    EXPECT_EQ(fmiMemory.allocations, fmiMemory.frees);
}

TEST_F(FmiLayer, UnsupportedFunctionsSayWhichOne) {
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    fmi2FMUstate state = nullptr;
    size_t size = 0;
    fmi2Byte bytes[4] = {};
    fmi2ValueReference vr[1] = {3};
    fmi2Real real[1] = {0};
    fmi2Integer order[1] = {1};
    // The lambdas in the table capture this reference and the locals above by reference, so the
    // table may only be used while they are in scope.
    FmiMaster& m = *master.Get();
    struct Case {
        const char* text;
        std::function<fmi2Status()> call;
    };
    const Case cases[] = {
        {"fmi2GetFMUstate", [&] { return m.fmi2GetFMUstate(c, &state); }},
        {"fmi2SetFMUstate", [&] { return m.fmi2SetFMUstate(c, state); }},
        {"fmi2FreeFMUstate", [&] { return m.fmi2FreeFMUstate(c, &state); }},
        {"fmi2SerializedFMUstateSize",
         [&] { return m.fmi2SerializedFMUstateSize(c, state, &size); }},
        {"fmi2SerializeFMUstate", [&] { return m.fmi2SerializeFMUstate(c, state, bytes, 4); }},
        {"fmi2DeSerializeFMUstate", [&] { return m.fmi2DeSerializeFMUstate(c, bytes, 4, &state); }},
        {"fmi2GetDirectionalDerivative",
         [&] { return m.fmi2GetDirectionalDerivative(c, vr, 1, vr, 1, real, real); }},
        {"fmi2SetRealInputDerivatives",
         [&] { return m.fmi2SetRealInputDerivatives(c, vr, 1, order, real); }},
        {"fmiGetRealOutputDerivatives",
         [&] { return m.fmi2GetRealOutputDerivatives(c, vr, 1, order, real); }},
        {"fmi2CancelStep", [&] { return m.fmi2CancelStep(c); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // Without this the log would hold the lines of earlier cases too, and the comparison with
        // exactly one line would fail from the second case on.
        master.ClearLog();
        EXPECT_EQ(k.call(), fmi2Error);
        // A log line reads status, category, text. The 3 is the number of fmi2Error, so the last
        // case expects "3|cppfmu|FMI function not supported: fmi2CancelStep".
        EXPECT_EQ(master.Log(),
                  std::string("3|cppfmu|FMI function not supported: ") + k.text + "\n");
    }
    master->fmi2FreeInstance(c);
}

// Sends the same two failing calls through three filters. One has the empty category and the other
// "cppfmu", so both ways of logging are covered, and the returned status must be fmi2Error under
// each filter.
TEST_F(FmiLayer, CategoryFilterSuppressesLinesButNotResults) {
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    const fmi2ValueReference unknown[1] = {99};
    fmi2Real value[1] = {0};
    const fmi2String only[] = {"DoStep", "ERROR"};
    // Neither the empty category nor "cppfmu" is in this list, so both lines are dropped although
    // logging is on.
    ASSERT_EQ(master->fmi2SetDebugLogging(c, fmi2True, 2, only), fmi2OK);
    EXPECT_EQ(master->fmi2SetReal(c, unknown, 1, value), fmi2Error);
    EXPECT_EQ(master->fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(master.Log(), "");

    // The exports' own errors have no category of their own: their status lets them
    // through, as it does the errors of every category.
    const fmi2String errors[] = {"logStatusError"};
    // The log is still empty here, so it needs no clearing. The logging flag is now false, and the
    // two error lines are expected all the same.
    ASSERT_EQ(master->fmi2SetDebugLogging(c, fmi2False, 1, errors), fmi2OK);
    EXPECT_EQ(master->fmi2SetReal(c, unknown, 1, value), fmi2Error);
    EXPECT_EQ(master->fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(master.Log(), "3||fmi2SetReal: the value reference 99 is no real variable of this "
                            "FMU\n"
                            "3|cppfmu|FMI function not supported: fmi2CancelStep\n");

    master.ClearLog();
    // With a count of 0 the list pointer may be null. The call replaces the previous filter, and
    // errors must still come through with no category named.
    ASSERT_EQ(master->fmi2SetDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
    EXPECT_EQ(master->fmi2SetReal(c, unknown, 1, value), fmi2Error);
    EXPECT_EQ(master->fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(master.Log(), "3||fmi2SetReal: the value reference 99 is no real variable of this "
                            "FMU\n"
                            "3|cppfmu|FMI function not supported: fmi2CancelStep\n");
    master->fmi2FreeInstance(c);
}

// Replacing the filter must be all or nothing: if the copy of the new categories cannot be
// allocated, the call fails and the earlier list stays in force.
TEST_F(FmiLayer, FailedCategoryCopyKeepsTheOldFilter) {
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    const fmi2String only[] = {"cppfmu"};
    ASSERT_EQ(master->fmi2SetDebugLogging(c, fmi2True, 1, only), fmi2OK);
    // A budget of 0 makes the very next Allocate return null; -1 below lifts the limit again
    // before the other calls run.
    fmiMemory.budget = 0;
    const fmi2String others[] = {"a", "b"};
    EXPECT_EQ(master->fmi2SetDebugLogging(c, fmi2True, 2, others), fmi2Error);
    fmiMemory.budget = -1;
    // The failure's own line has the empty category, which the kept filter suppresses.
    EXPECT_EQ(master.Log(), "");
    // Shows which filter is active: "cppfmu" passes the old list, while the rejected list of "a"
    // and "b" would have suppressed this line.
    EXPECT_EQ(master->fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(master.Log(), "3|cppfmu|FMI function not supported: fmi2CancelStep\n");
    master->fmi2FreeInstance(c);
    EXPECT_EQ(fmiMemory.allocations, fmiMemory.frees);
    // Cleaning up the half-made copy must not hand Free a pointer that Allocate never gave out.
    EXPECT_EQ(fmiMemory.foreignFrees, 0u);
}

TEST_F(FmiLayer, InstanceMemoryComesFromTheMasterAndGoesBack) {
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    const fmi2String categories[] = {"logAll", "DoStep", "info"};
    EXPECT_EQ(master->fmi2SetDebugLogging(c, fmi2True, 3, categories), fmi2OK);
    // Component, logger settings, slave and category list at least.
    EXPECT_GE(fmiMemory.allocations, 4u);
    // The balance is checked only after this call, since the instance holds its blocks until then.
    master->fmi2FreeInstance(c);
    EXPECT_EQ(fmiMemory.allocations, fmiMemory.frees);
    EXPECT_EQ(fmiMemory.foreignFrees, 0u);
    // Freeing a null component must simply return; a crash here is what would fail the test.
    master->fmi2FreeInstance(nullptr);
}

TEST_F(FmiLayer, EveryFailedAllocationDuringInstantiationIsBadAllocation) {
    // The first n allocations succeed, then none does: each point of failure must give null,
    // one line and no leaked block.
    for (long budget = 0; budget < 8; ++budget) {
        // Names the budget in failure messages, as the same expectations run once for each value.
        SCOPED_TRACE(budget);
        FmiResetMemory();
        master.ClearLog();
        // Set after the reset, which would put it back to -1. With a budget of 2, for example, two
        // allocations succeed and the third returns null.
        fmiMemory.budget = budget;
        const fmi2Component c = master.Instantiate(fmu.Location());
        fmiMemory.budget = -1;
        // The first budget that suffices ends the loop, as larger ones would repeat the same
        // success.
        if (c != nullptr) {
            master->fmi2FreeInstance(c);
            // Component, logger settings and slave each need a block, so success with fewer than
            // three would mean that some memory did not come from the master.
            EXPECT_GE(budget, 3);
            break;
        }
        EXPECT_EQ(master.Log(), "3||bad allocation\n");
        EXPECT_EQ(fmiMemory.allocations, fmiMemory.frees);
    }
}

TEST_F(FmiLayer, NullArgumentsAreNamed) {
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    fmi2Real value[1] = {0};
    EXPECT_EQ(master->fmi2SetReal(c, nullptr, 1, value), fmi2Error);
    // With a count of 0 nothing is read, so null arrays are valid and no line is logged.
    EXPECT_EQ(master->fmi2SetReal(c, nullptr, 0, nullptr), fmi2OK);
    const fmi2String categories[] = {nullptr};
    // The message gives the position of the null entry, counted from 0.
    EXPECT_EQ(master->fmi2SetDebugLogging(c, fmi2True, 1, categories), fmi2Error);
    EXPECT_EQ(master.Log(), "3||fmi2SetReal: argument vr is null\n"
                            "3||fmi2SetDebugLogging: category 0 is null\n");
    // Without a component only the returned status can be checked; the log has already been
    // compared above.
    EXPECT_EQ(master->fmi2DoStep(nullptr, 0.0, 0.1, fmi2True), fmi2Error);
    EXPECT_EQ(master->fmi2Terminate(nullptr), fmi2Error);
    master->fmi2FreeInstance(c);
}

TEST_F(FmiLayer, ErrorTextsReachTheMasterVerbatim) {
    // A folder whose name holds printf directives: the text must not be taken as a format.
    const std::string folder = fmu.Path() + "/odd%s%n%d";
    // The location is a URI, so each percent sign of the folder name is written as %25: "odd%25s"
    // decodes to "odd%s". The folder is never created here, which makes loading its model
    // description fail.
    const std::string location = fmu.Location() + "/odd%25s%25n%25d";
    const fmi2Component c = master.Instantiate(location, "%s");
    EXPECT_EQ(c, nullptr);
    ASSERT_EQ(master->lineCount, 1u);
    // The instance name is a directive as well. Logger runs the message through vsnprintf, so a
    // text passed as the format itself would arrive altered.
    EXPECT_STREQ(master->lines[0].instanceName, "%s");
    EXPECT_EQ(std::string(master->lines[0].text),
              "Could not load " + folder + "/modelDescription.xml");
}

// The GUID names the model description the master read: another FMU's, or none, gives no
// instance, and the line says which GUID the unit has.
TEST_F(FmiLayer, OnlyTheFmusOwnGuidGivesAnInstance) {
    struct Case {
        const char* what;
        const char* guid;
        std::string text;
    };
    // Ends in 71 where the GUID of the letter-case row ends in 70. The table keeps only a pointer
    // to its characters, so this string must outlive the table.
    const std::string other = "{6f0d1c2e-57a4-4b1e-9f3a-2c8d4e5b6a71}";
    const Case cases[] = {
        {"another FMU's", other.c_str(),
         "fmi2Instantiate: the GUID \"" + other + "\" is not the GUID \"" + fmutest::kTestGuid +
             "\" of this FMU (" + fmu.Path() + "/modelDescription.xml)"},
        {"in other letter case", "{6F0D1C2E-57A4-4B1E-9F3A-2C8D4E5B6A70}",
         "fmi2Instantiate: the GUID \"{6F0D1C2E-57A4-4B1E-9F3A-2C8D4E5B6A70}\" is not the GUID \"" +
             std::string(fmutest::kTestGuid) + "\" of this FMU (" + fmu.Path() +
             "/modelDescription.xml)"},
        {"empty", "",
         "fmi2Instantiate: the GUID \"\" is not the GUID \"" + std::string(fmutest::kTestGuid) +
             "\" of this FMU (" + fmu.Path() + "/modelDescription.xml)"},
        {"null", nullptr, "fmi2Instantiate: argument fmuGUID is null"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        master.ClearLog();
        // Resets the counters so that the balance below covers this case alone.
        FmiResetMemory();
        // Calls the export directly, because FmiInstantiate always passes the GUID it read from
        // the model description.
        const fmi2Component c =
            master->fmi2Instantiate("fmu", fmi2CoSimulation, k.guid, fmu.Location().c_str(),
                                    master->callbacks, fmi2False, fmi2False);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(master.Log(), "3||" + k.text + "\n");
        EXPECT_EQ(fmiMemory.allocations, fmiMemory.frees);
    }
    // The same folder with its own GUID must work, which shows that the refusals above came from
    // the GUID and not from the unit.
    const fmi2Component c = master.Instantiate(fmu.Location());
    EXPECT_NE(c, nullptr) << master.Log();
    master->fmi2FreeInstance(c);
}

} // namespace
