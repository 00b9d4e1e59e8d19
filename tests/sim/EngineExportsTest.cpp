/*
 * Compares the functions a built engine library exports with a fixed list of names, in both
 * directions. The test hands the library's path and the name of its free function to
 * ExpectExports, which completes the shared list with that name. A function exported by accident
 * fails the first comparison and a function that was lost fails the second, so a change to the C
 * interface has to be made in the list too.
 */
#include "ExportedSymbols.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The C interface is the engine's whole outside interface: these functions and nothing
// else of its own.
const std::vector<std::string> kCommon = {"InitFromFile",
                                          "InitFromString",
                                          "InitFromFileWithLibraries",
                                          "StopSim",
                                          "GetErrorString",
                                          "Simulate",
                                          "SimulateUntil",
                                          "PerformSingleStep",
                                          "GetTCurr",
                                          "GetEndTime",
                                          "SetRealTimeFactor",
                                          "GetStates",
                                          "GetNumStates",
                                          "GetStateTags",
                                          "GetStateObjects",
                                          "GetSimObjectIndex",
                                          "GetSimObjectPortIndex",
                                          "GetInputSize",
                                          "GetOutputSize",
                                          "GetOutput",
                                          "GetOutputSizeWithIndex",
                                          "GetOutputWithIndex",
                                          "SetInput",
                                          "SetInputCopy",
                                          "SetConsoleLineCloser",
                                          "SetObjectPtr",
                                          "GetObjectPtr",
                                          "GetSimMgr",
                                          "Render1",
                                          "Render2",
                                          "RenderIfTime1",
                                          "RenderIfTime2",
                                          "SetFrameRate",
                                          "SetCamDistAndBear"};

// The free function comes as an argument because its name differs between the engines; the list is
// copied so that kCommon stays as it is.
void ExpectExports(const std::string& library, const std::string& freeFunction) {
    auto expected = kCommon;
    expected.push_back(freeFunction);
    // 34 common names and the free function; a name added to or dropped from kCommon must change
    // this number too.
    EXPECT_EQ(expected.size(), 35u);
    // This direction finds extra functions only: a missing one would leave the result empty as
    // well.
    EXPECT_EQ(testsupport::UnexpectedExportedFunctions(library, expected),
              std::vector<std::string>{});
    // The other direction: collect the expected names that the library really defines. Type 'T' is
    // a global symbol in the code section, so data of the same name does not count as the
    // function.
    std::vector<std::string> found;
    for (const auto& symbol : testsupport::DefinedDynamicSymbols(library))
        if (symbol.type == 'T' &&
            std::find(expected.begin(), expected.end(), symbol.name) != expected.end())
            found.push_back(symbol.name);
    // Vector equality depends on order, and the symbols need not come in the list's order, so both
    // sides are sorted first.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST(EngineExports, HeadlessEngine) {
    ExpectExports(testsupport::BinDir() + "/kvSimDll.so", "FreeKvSimContext");
}

} // namespace
