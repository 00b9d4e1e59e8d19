// The camera-shot object without a 3-D view: its folder, its parameter checks, and that
// without a view nothing is captured.
#include "BlockTestSupport.h"
#include "CExceptions.h"
#include "TestSupport.h"
#include "ThreadPool.h"
#include "camera/CTiledScreenShot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

namespace fs = std::filesystem;

using basetest::Built;
using basetest::ConstructionError;

// The tests use relative paths such as "shots" and "screenshots", so each one runs with a scratch
// folder as the working directory.
class CameraShot : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(scratch.Path());
    }
    // TearDown runs before the members are destroyed, so the process has left the scratch folder
    // by the time its object goes away.
    void TearDown() override { fs::current_path(previous); }

    testsupport::ScratchDir scratch{"camera_shot"};
    fs::path previous;
};

TEST_F(CameraShot, DefaultFolderIsNamedAfterTheLocalTime) {
    // Constructing the object is enough to create the folder; no step or render call is needed.
    Built built("Camera/Shot", {});
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator("screenshots"))
        folders.push_back(entry.path().filename().string());
    // This has to stop the test on a mismatch, because the lines below read folders[0].
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::is_directory("screenshots/" + folders[0]));
    // Only the form is checked, eight digits and three pairs joined by underscores, so the result
    // does not depend on when the test runs. regex_match must cover the whole name.
    EXPECT_TRUE(std::regex_match(folders[0], std::regex(R"(\d{8}_\d{2}_\d{2}_\d{2})")))
        << folders[0];
}

TEST_F(CameraShot, FoldersThatCannotHoldPicturesAreNamed) {
    // A plain file gets in the way twice: as the parent of the wanted folder, where creation fails
    // with the system's reason, and as the path itself, which exists but is no folder.
    testsupport::WriteFile("blocker", "a file, not a folder");
    struct Case {
        const char* path;
        std::string error;
    };
    const Case cases[] = {
        {"blocker/frames", "Simobject <B>, Parameter <Path>: the screenshot folder "
                           "\"blocker/frames\" cannot be created: Not a directory"},
        {"blocker", "Simobject <B>, Parameter <Path>: the screenshot folder \"blocker\" is not "
                    "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ConstructionError("Camera/Shot", {{"Path", c.path}}), c.error);
    }
}

TEST_F(CameraShot, ParameterErrors) {
    struct Case {
        basetest::Params params;
        std::string error;
    };
    // Refinement is tried just outside both limits and at the upper one; "(no error)" stands for a
    // construction that succeeds. The lower-case "fps" shows that the check is case-sensitive.
    const Case cases[] = {
        {{{"Refinement", "0"}},
         "Simobject <B>, Parameter <Refinement>: must be from 1 to 8, got 0"},
        {{{"Refinement", "9"}},
         "Simobject <B>, Parameter <Refinement>: must be from 1 to 8, got 9"},
        {{{"Refinement", "8"}}, "(no error)"},
        {{{"FrameRateControl", "fps"}},
         "Simobject <B>, Parameter <FrameRateControl>: Illegal value. Must be FPS (frames per "
         "sec) or SPF (steps per frame)"},
        {{{"FrameRateValue", "0"}},
         "Simobject <B>, Parameter <FrameRateValue>: must be greater than 0, got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto params = c.params;
        // A fixed folder keeps these cases from creating one named after the time. They share it,
        // so an existing folder must be accepted.
        params["Path"] = "shots";
        EXPECT_EQ(ConstructionError("Camera/Shot", params), c.error);
    }
}

TEST_F(CameraShot, WithoutAViewNoPictureIsTaken) {
    // Single pictures and video are both stepped five times, from 0 to 0.4, with null state
    // pointers. The second pass finds the folder of the first, which must still be empty.
    for (const char* video : {"0", "1"}) {
        SCOPED_TRACE(video);
        Built built("Camera/Shot", {{"Path", "shots"}, {"Video", video}});
        built.creator.EndConstruction();
        for (int step = 0; step < 5; ++step)
            built.object->OdeFcn(0.1 * step, nullptr, nullptr, true);
        EXPECT_TRUE(fs::is_empty("shots"));
    }
}

TEST_F(CameraShot, RefusesAThreadPoolWithWorkers) {
    Built built("Camera/Shot", {{"Path", "shots"}});
    built.creator.EndConstruction();
    // A pool without workers is accepted, so it is the workers that matter and not the presence of
    // a pool.
    ThreadPool idle(0);
    built.creator.publishedResources["KvSimThreadPool"] = &idle;
    EXPECT_NO_THROW(built.object->RenderInit(nullptr, &built.creator));

    ThreadPool pool(1);
    // The new pointer replaces the idle pool under the same name, and the same object is
    // initialised again, now with one worker to refuse.
    built.creator.publishedResources["KvSimThreadPool"] = &pool;
    try {
        built.object->RenderInit(nullptr, &built.creator);
        FAIL() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_STREQ(e.what(), "Simobject <B>: If using the CameraShot class to make "
                               "screenshots, the integrator option \"NumCores\" must be 0 or 1");
    }
}

TEST(TiledScreenShotNames, ExtensionIsAfterTheLastDotOfTheFileName) {
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
    };
    // A dot in a folder name does not count: "run.1/frame" has no extension and gets the default
    // "png". Of several dots in the file name the last one splits, so "a.b.png" gives "a.b" and
    // "png".
    const Case cases[] = {
        {"shots/run1/frame.jpg", "shots/run1/frame", "jpg"},
        {"frame", "frame", "png"},
        {"run.1/frame", "run.1/frame", "png"},
        {"run.1/frame.jpg", "run.1/frame", "jpg"},
        {"a.b.png", "a.b", "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base, extension;
        CTiledScreenShot::SplitFileName(c.name, base, extension);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(extension, c.extension);
    }
}

} // namespace
