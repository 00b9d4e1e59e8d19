/*
 * Checks how the 3-D view finds its resource files and names Ogre's log, by calling static
 * functions of CKvVisualization without starting a view. The cases go from single names, through
 * the scripts of a folder and the locations inside a script, to zip archives and the log file.
 * Where files matter, a test builds a scratch folder whose entries include near misses, so a rule
 * that is too loose fails as surely as one that is too strict. Results that come from reading a
 * folder are sorted before they are compared.
 */
#include "CKvVisualization.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFile;

TEST(ResourceFiles, ScriptNamesMatchResourcesDotCfgAsAWhole) {
    struct Case {
        const char* name;
        bool script;
    };
    // The dot before "cfg" is literal and case counts, so "resourcesXcfg" and "Resources.cfg"
    // fail. Anything may stand between "resources" and ".cfg", even another dot, but not a line
    // break.
    const Case cases[] = {{"resources.cfg", true},      {"resources_extra.cfg", true},
                          {"resources..cfg", true},     {"my_resources.cfg", false},
                          {"resources.cfg.bak", false}, {"Resources.cfg", false},
                          {"resourcesXcfg", false},     {"plugins.cfg", false},
                          {"resources\n.cfg", false},   {"resources.cf", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CKvVisualization::IsResourceScriptName(c.name), c.script);
    }
}

TEST(ResourceFiles, ScriptsAreTheMatchingRegularFilesOfTheFolderItself) {
    ScratchDir dir("scripts");
    for (const char* name : {"resources.cfg", "resources_extra.cfg", "my_resources.cfg",
                             "resources.cfg.bak", "ogre.cfg"})
        WriteFile(dir.File(name), "");
    // This folder has a matching name and the file in "sub" does too; the first must be dropped
    // for not being a file, the second because the search does not descend.
    fs::create_directories(dir.File("resources_folder.cfg"));
    fs::create_directories(dir.File("sub"));
    WriteFile(dir.File("sub/resources_sub.cfg"), "");

    std::vector<std::string> found = CKvVisualization::FindResourceScripts(dir.Path() + "/");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"resources.cfg", "resources_extra.cfg"}));
    // A missing folder is an error here, unlike the missing zip folder, which ZipArchives takes as
    // empty.
    EXPECT_THROW(CKvVisualization::FindResourceScripts(dir.File("missing/")), fs::filesystem_error);
}

TEST(ResourceFiles, OnlyDriveLettersAndNetworkRootsAreAbsolute) {
    struct Case {
        const char* location;
        bool absolute;
    };
    // A drive needs a letter, a colon and a slash, so "C:data" and "1:/data" fail. A network root
    // has exactly two leading slashes of either kind. A single leading slash does not make a
    // location absolute.
    const Case cases[] = {{"C:/data", true},           {"d:\\data", true}, {"//server/share", true},
                          {"\\\\server\\share", true}, {"/data", false},   {"media/models", false},
                          {"C:data", false},           {"///data", false}, {"", false},
                          {"1:/data", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(CKvVisualization::IsAbsoluteLocation(c.location), c.absolute);
    }
}

TEST(ResourceFiles, ScriptLocationsLieInsideTheResourceFolderUnlessAbsolute) {
    ScratchDir dir("locations");
    const std::string res = dir.Path() + "/";
    // The entries separate key and value by "=", a tab or ":", with or without blanks. Only the
    // first separator counts: "FileSystem = C:/data" keeps the colon of its value.
    WriteFile(dir.File("resources_extra.cfg"), "# comment\n"
                                               "[General]\n"
                                               "FileSystem=media/models\n"
                                               "FileSystem = C:/data\n"
                                               "FileSystem\t/data\n"
                                               "[Extra]\n"
                                               "Zip: packs/a.zip\n");
    const auto locations = CKvVisualization::ScriptLocations(res, "resources_extra.cfg");
    std::vector<std::string> seen;
    for (const auto& l : locations)
        seen.push_back(l.group + "|" + l.type + "|" + l.location);
    std::sort(seen.begin(), seen.end());
    // The folder is put in front as plain text: "/data" becomes the folder, whose name already
    // ends in a slash, followed by "/data", with a double slash.
    EXPECT_EQ(seen, (std::vector<std::string>{"Extra|Zip|" + res + "packs/a.zip",
                                              "General|FileSystem|" + res + "/data",
                                              "General|FileSystem|" + res + "media/models",
                                              "General|FileSystem|C:/data"}));
}

TEST(ResourceFiles, ZipArchivesAreTheZipFilesOfAssetsZipfiles) {
    ScratchDir dir("zips");
    const std::string res = dir.Path() + "/";
    EXPECT_TRUE(CKvVisualization::ZipArchives(res).empty());

    const std::string zips = dir.File("assets/zipfiles");
    // Creates the parent folders too. A folder called x.zip must not be taken for an archive.
    fs::create_directories(zips + "/x.zip");
    for (const char* name : {"PACK.ZIP", "b.zip", "pack.zip.old", "zip", "notes.txt"})
        WriteFile(zips + "/" + name, "");
    std::vector<std::string> names;
    for (const std::string& archive : CKvVisualization::ZipArchives(res))
        names.push_back(fs::path(archive).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PACK.ZIP", "b.zip"}));
}

TEST(ResourceFiles, OgreLogGoesBesideTheRunsLogNamedAfterTheThreadInsideACoSimulationUnit) {
    struct Case {
        const char* runLog;
        const char* ogreLog;
    };
    const Case kCases[] = {{"", "ogre.log"},
                           {"run.log", "ogre.log"},
                           {"logs/run.log", "logs/ogre.log"},
                           {"/tmp/runs/a.log", "/tmp/runs/ogre.log"}};
    for (const Case& c : kCases)
        EXPECT_EQ(CKvVisualization::OgreLogFileName(c.runLog), c.ogreLog) << c.runLog;

    // The layout of an unpacked co-simulation unit: the working directory lies two levels below
    // modelDescription.xml. There the name carries the id of the calling thread.
    ScratchDir unit("unit");
    fs::create_directories(unit.File("binaries/linux64"));
    WriteFile(unit.File("modelDescription.xml"), "<fmiModelDescription/>");
    const fs::path before = fs::current_path();
    fs::current_path(unit.File("binaries/linux64"));
    const std::string name = CKvVisualization::OgreLogFileName("");
    fs::current_path(before);
    EXPECT_EQ(name, "ogre" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + ".log");
}

} // namespace
