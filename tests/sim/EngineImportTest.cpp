/*
 * Checks the table of function pointers through which a host uses an engine loaded at run time.
 * The static assertions compare the table's member types with the declared functions while
 * compiling, so a mismatch stops the build before any test runs. The tests then bind the table to
 * real libraries with KvEngineBind and count its null members: a successful bind leaves three, and
 * a failed bind or a close leaves nothing but nulls. NullMembers does that count for both tests.
 */
#include "TestSupport.h"
#include "korvo_import.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// The table's members have the types of the declarations a linking host sees, so that a
// call through the table passes what the function takes.
#define KV_SAME_TYPE(member, function)                                                             \
    static_assert(std::is_same<decltype(KvEngine::member), decltype(&::function)>::value,          \
                  #member " differs from " #function)
// The start functions have separate Vis and Sim members because the two engines take different
// arguments. The declarations seen here are matched against the Vis members.
KV_SAME_TYPE(InitFromFileVis, InitFromFile);
KV_SAME_TYPE(InitFromStringVis, InitFromString);
KV_SAME_TYPE(InitFromFileWithLibrariesVis, InitFromFileWithLibraries);
// One member serves both engines, although the function behind it has another name in each:
// FreeKvVisContext here, FreeKvSimContext in the headless library.
KV_SAME_TYPE(FreeContext, FreeKvVisContext);
KV_SAME_TYPE(StopSim, StopSim);
KV_SAME_TYPE(GetErrorString, GetErrorString);
KV_SAME_TYPE(Simulate, Simulate);
KV_SAME_TYPE(SimulateUntil, SimulateUntil);
KV_SAME_TYPE(PerformSingleStep, PerformSingleStep);
KV_SAME_TYPE(GetTCurr, GetTCurr);
KV_SAME_TYPE(GetEndTime, GetEndTime);
KV_SAME_TYPE(SetRealTimeFactor, SetRealTimeFactor);
KV_SAME_TYPE(GetStates, GetStates);
KV_SAME_TYPE(GetNumStates, GetNumStates);
KV_SAME_TYPE(GetStateTags, GetStateTags);
KV_SAME_TYPE(GetStateObjects, GetStateObjects);
KV_SAME_TYPE(GetSimObjectIndex, GetSimObjectIndex);
KV_SAME_TYPE(GetSimObjectPortIndex, GetSimObjectPortIndex);
KV_SAME_TYPE(GetInputSize, GetInputSize);
KV_SAME_TYPE(GetOutputSize, GetOutputSize);
KV_SAME_TYPE(GetOutput, GetOutput);
KV_SAME_TYPE(GetOutputSizeWithIndex, GetOutputSizeWithIndex);
KV_SAME_TYPE(GetOutputWithIndex, GetOutputWithIndex);
KV_SAME_TYPE(SetInput, SetInput);
KV_SAME_TYPE(SetInputCopy, SetInputCopy);
KV_SAME_TYPE(SetConsoleLineCloser, SetConsoleLineCloser);
KV_SAME_TYPE(SetObjectPtr, SetObjectPtr);
KV_SAME_TYPE(GetObjectPtr, GetObjectPtr);
KV_SAME_TYPE(GetSimMgr, GetSimMgr);
KV_SAME_TYPE(Render1, Render1);
KV_SAME_TYPE(Render2, Render2);
KV_SAME_TYPE(RenderIfTime1, RenderIfTime1);
KV_SAME_TYPE(RenderIfTime2, RenderIfTime2);
KV_SAME_TYPE(SetFrameRate, SetFrameRate);
KV_SAME_TYPE(SetCamDistAndBear, SetCamDistAndBear);
#undef KV_SAME_TYPE
// The headless start functions differ from the declarations of the same name, so their types are
// written out here instead of going through the macro.
static_assert(std::is_same<decltype(KvEngine::InitFromFileSim),
                           KvContext* (*)(const char*, const char*, const char*, int, int)>::value,
              "the headless engine starts with five arguments");
static_assert(std::is_same<decltype(KvEngine::InitFromFileWithLibrariesSim),
                           KvContext* (*)(const char*, const char*, const char*, int, int,
                                          const char*)>::value,
              "and with the library folder, six");

// The members that hold no function after a bind.
int NullMembers(const KvEngine& engine) {
    // The loop below copies one whole pointer per step; a size that is no multiple of a pointer's
    // would make its last copy read past the table.
    static_assert(sizeof engine % sizeof(void*) == 0, "the table holds pointers only");
    int nulls = 0;
    for (size_t at = 0; at < sizeof engine; at += sizeof(void*)) {
        void* member = nullptr;
        // The members have many different function pointer types. Copying their bytes reads each
        // one without a cast between those types, and a member added to the table later is counted
        // without a change here.
        std::memcpy(&member, reinterpret_cast<const char*>(&engine) + at, sizeof member);
        nulls += member == nullptr;
    }
    return nulls;
}

// Both engines go through the same table, so each pass checks which start functions were filled
// and that closing empties the table again.
TEST(EngineImport, BindsEveryFunctionOfEitherEngine) {
    for (const bool visual : {false, true}) {
        SCOPED_TRACE(visual ? "kvVisDll" : "kvSimDll");
        KvEngine kv;
        // Starts with text so that the check for an empty string below proves that a successful
        // bind clears the buffer.
        char error[512] = "untouched";
        ASSERT_TRUE(KvEngineBind(&kv, testsupport::BinDir().c_str(), visual, error, sizeof error))
            << error;
        EXPECT_STREQ(error, "");
        // Only the other engine's three start functions stay null.
        EXPECT_EQ(NullMembers(kv), 3);
        // The count alone would also hold if the wrong three were null, so the start members are
        // checked by name.
        EXPECT_EQ(kv.InitFromFileVis != nullptr, visual);
        EXPECT_EQ(kv.InitFromFileSim != nullptr, !visual);
        EXPECT_EQ(kv.InitFromStringVis != nullptr, visual);
        EXPECT_EQ(kv.InitFromFileWithLibrariesVis != nullptr, visual);
        EXPECT_EQ(kv.InitFromFileWithLibrariesSim != nullptr, !visual);
        KvEngineClose(&kv);
        // The table's size in pointers is its number of members: after the close not one may still
        // point into the library.
        EXPECT_EQ(NullMembers(kv), static_cast<int>(sizeof kv / sizeof(void*)));
    }
}

TEST(EngineImport, FailureNamesTheLibraryOrTheMissingFunction) {
    testsupport::ScratchDir dir("engine_import");
    // A model library in the engine's place: it loads, but has none of the engine's functions.
    const std::string impostor = dir.File("impostor");
    fs::create_directory(impostor);
    // The link carries the file name that a headless bind looks for, so loading succeeds and the
    // bind fails later, at the first function it looks up.
    fs::create_symlink(testsupport::BinDir() + "/SimObjectLibraries/korvo_baseVis.so",
                       impostor + "/kvSimDll.so");
    struct Case {
        const char* what;
        std::string folder;
        std::string expected; // the error's first characters
    };
    // Only the beginning is compared, since the text after "kvSimDll.so: " in the first case is
    // the reason for the failed load, which can vary between systems.
    const Case cases[] = {
        {"no library", dir.File("empty"), dir.File("empty") + "/kvSimDll.so: "},
        {"no function", impostor, impostor + "/kvSimDll.so has no function InitFromFile"},
        {"folder name too long", std::string(5000, 'a'), "the engine's folder name is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KvEngine kv;
        char error[8192] = "";
        EXPECT_FALSE(KvEngineBind(&kv, c.folder.c_str(), false, error, sizeof error));
        EXPECT_EQ(std::string(error).substr(0, c.expected.size()), c.expected) << error;
        // A failed bind must not leave a partly filled table, also when the library itself was
        // loaded, as in the second case.
        EXPECT_EQ(NullMembers(kv), static_cast<int>(sizeof kv / sizeof(void*)));
    }
    // A short buffer gets the error's beginning; none at all is allowed.
    KvEngine kv;
    char shortText[8];
    EXPECT_FALSE(KvEngineBind(&kv, impostor.c_str(), false, shortText, sizeof shortText));
    // Eight bytes hold seven characters and the terminating zero. The message begins with the
    // folder, so these are the first seven characters of its path. The buffer was not initialized,
    // so the zero has to come from the bind.
    EXPECT_EQ(std::string(shortText), impostor.substr(0, 7));
    EXPECT_FALSE(KvEngineBind(&kv, impostor.c_str(), false, nullptr, 0));
}

} // namespace
