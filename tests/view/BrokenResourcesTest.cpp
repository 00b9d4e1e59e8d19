/*
 * Starts the view on resource folders that are each damaged in one way and checks that the error
 * text points at the culprit. Most cases copy the working resources into a scratch folder, spoil
 * or add one file there and hand the folder to StartupError. The last test passes a path that does
 * not exist.
 */
#include "TestSupport.h"
#include "ViewTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFile;

TEST(ViewStartup, BrokenResourceFoldersReportErrors) {
    struct Case {
        const char* what;
        const char* file;
        const char* text;
        const char* expected; // part of the error text
    };
    const std::string pluginDir = "PluginFolder=" KORVO_OGRE_PLUGIN_DIR "\n";
    const Case cases[] = {
        {"missing plug-in", "plugins.cfg", "Plugin=RenderSystem_Missing\n", "RenderSystem_Missing"},
        {"no render system", "plugins.cfg", "Plugin=Codec_STBI\n",
         "No Ogre render system could be loaded with the plugin script"},
        {"unknown archive type", "resources_broken.cfg", "[General]\nBogusArchive=media\n",
         "BogusArchive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("broken");
        viewtest::CopyResources(dir.Path());
        // Only plugins.cfg gets the folder line in front, so its cases turn on the plug-in that is
        // named or left out, not on where plug-ins are searched.
        const bool plugins = std::string(c.file) == "plugins.cfg";
        WriteFile(dir.File(c.file), (plugins ? pluginDir : std::string()) + c.text);
        const std::string error = viewtest::StartupError(dir.Path());
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(ViewStartup, AnUnreadableResourceScriptReportsAnError) {
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root from reading";
    ScratchDir dir("unreadable");
    viewtest::CopyResources(dir.Path());
    WriteFile(dir.File("resources_locked.cfg"), "[General]\nFileSystem=.\n");
    // The permissions go last: without them the file could no longer be written.
    fs::permissions(dir.File("resources_locked.cfg"), fs::perms::none);
    const std::string error = viewtest::StartupError(dir.Path());
    EXPECT_NE(error.find("resources_locked.cfg"), std::string::npos) << error;
}

TEST(ViewStartup, AMissingResourceFolderReportsAnError) {
    const std::string error = viewtest::StartupError("no/such/resources");
    // The path is passed without a final slash but must be reported with one.
    EXPECT_NE(error.find("no/such/resources/"), std::string::npos) << error;
}

} // namespace
