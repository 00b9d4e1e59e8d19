/*
 * Checks how a library loader turns the library name in a model into a file, loads that file,
 * creates an object from it and words its errors. The fixture moves the process into a scratch
 * folder, since relative library names are resolved from the current folder. Its Create method
 * announces the object and its parameters to the organizer and then calls the loader; the object
 * registers its ports there, and ValueOf reads them back. Log output is captured, so tests can
 * count load attempts and compare messages. The last test checks the helper that lists exported
 * functions.
 */
#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "ExportedSymbols.h"
#include "ExternalLink.h"
#include "KalmanObject.h"
#include "SimObject.h"
#include "SimObjectLibraryLoader.h"
#include "SimObjectOrganizer.h"
#include "TestSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kPluginDir = KORVO_TEST_PLUGIN_DIR;

// Joins log lines that were broken for length, where a continuation starts with a line break and
// twelve spaces: "abc", the break and "def" become "abcdef". This lets long paths be searched for
// as one piece. Each pass shortens the text, so the loop ends.
std::string Unwrapped(std::string text) {
    const std::string continuation = "\n" + std::string(12, ' ');
    for (size_t at; (at = text.find(continuation)) != std::string::npos;)
        text.erase(at, continuation.size());
    return text;
}

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Gives the message of a CExceptions, or a fixed text when nothing was thrown, so that a missing
// error shows up as a readable mismatch. An exception of another type is not caught here and fails
// the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "(no error)";
}

// Runs in a scratch folder whose "SimObjectLibraries" is the test plug-ins' folder.
class Loader : public ::testing::Test {
protected:
    Loader()
        : scratch("loader"), logger(0, 4, "", nullptr), registry(&logger),
          organizer(&registry, &logger, "") {
        registry.RegisterResource("CPrintDuringExec", &logger);
        // The current folder belongs to the whole process, so it is saved before the change and
        // put back by the destructor for the tests that follow.
        previous = fs::current_path();
        fs::current_path(scratch.Path());
        fs::create_directory_symlink(kPluginDir, "SimObjectLibraries");
        // Read back from the system instead of taken from scratch, so that the expected messages
        // hold the folder in the form the current path is reported in.
        here = fs::current_path().string();
    }
    // The body runs before the members are destroyed, so the process has left the scratch folder
    // by the time scratch goes away.
    ~Loader() override { fs::current_path(previous); }

    // BeginObject has to come before the loader's call, because the object's constructor asks the
    // organizer for its parameters. The record holds a Value of 2.5, which is what ValueOf is
    // expected to return later. The caller owns the object.
    std::unique_ptr<SimObject> Create(SimObjectLibraryLoader& loader, const std::string& name,
                                      const std::string& libName, const std::string& className,
                                      const std::string& tag = "Lib") {
        ObjectRecord entry{tag, name, libName, className, {{"Value", "2.5"}}};
        organizer.BeginObject(entry.name, entry.parameters);
        return std::unique_ptr<SimObject>(loader.CreateSimObject(entry, &organizer));
    }
    // The value the plug-in's object serves, read through the function it registered.
    double ValueOf(SimObject& object) {
        // The table leads from the object's name and the port's name to a pointer to a member
        // function, which is then called on the object itself. at() throws if the object
        // registered no "Out". The call passes time 0 and no states, so it suits only objects that
        // need none.
        const OutputPortRecord& out = organizer.GetOutputPortTable().at(object.GetName()).at("Out");
        return *(object.*out.fn)(0.0, nullptr);
    }
    std::string Console() const { return Unwrapped(console.Text()); }
    // The loader records a file under its path with links resolved, while the tests reach the
    // plug-ins through a link, so the expected path must be resolved as well.
    static std::string Plugin(const std::string& file) {
        return fs::canonical(kPluginDir + "/" + file).string();
    }

    // The order of these members matters: the registry takes the logger's address and the
    // organizer takes both, so each must be constructed before the ones that use it, and is
    // destroyed after them.
    testsupport::ScratchDir scratch;
    testsupport::CoutCapture console;
    CPrintDuringExec logger;
    CKvSimMgr registry;
    SimObjectOrganizer organizer;
    fs::path previous;
    std::string here;
};

TEST_F(Loader, FindsTheLibraryFromTheNamesAModelMayUse) {
    // The names differ in folder, slash direction, prefix, "Vis" ending and extension, and all
    // must lead to the one file korvo_loadertestVis.so.
    const std::string names[] = {"loadertest",
                                 "loadertest.dll",
                                 "loadertestVis.dll",
                                 "korvo_loadertestVis.dll",
                                 "korvo_loadertestVis.so",
                                 "SimObjectLibraries/loadertest",
                                 "SimObjectLibraries\\loadertest.dll",
                                 kPluginDir + "/loadertest"};
    int i = 0;
    for (const auto& libName : names) {
        SCOPED_TRACE(libName);
        // A new loader for each name keeps a library found under an earlier spelling from hiding a
        // failed search.
        SimObjectLibraryLoader loader(&registry);
        auto object = Create(loader, "v" + std::to_string(i++), libName, "Test/Value");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(ValueOf(*object), 2.5);
        EXPECT_EQ(loader.LoadedLibraries(),
                  (std::map<std::string, bool>{{Plugin("korvo_loadertestVis.so"), true}}));
    }
    // The name without the prefix is tried first and the prefixed one after it. This message shows
    // the folder as it was searched, through the link, and not the resolved path of the file.
    EXPECT_NE(Console().find("Debug:       Simobject library file not found in \"" + here +
                             "/SimObjectLibraries/loadertestVis.so\", but as \"" + here +
                             "/SimObjectLibraries/korvo_loadertestVis.so\".\n"),
              std::string::npos);
}

TEST_F(Loader, LoadsEachFileOnceForManyObjects) {
    SimObjectLibraryLoader loader(&registry);
    std::vector<std::unique_ptr<SimObject>> objects;
    // Two spellings are mixed, so the loader must recognise the file and not just the name. The
    // objects are called v0 to v3, from the size of the list before each is added.
    for (const char* libName : {"loadertest", "loadertest.dll", "loadertest", "loadertest"})
        objects.push_back(
            Create(loader, "v" + std::to_string(objects.size()), libName, "Test/Value"));
    const std::string path = Plugin("korvo_loadertestVis.so");
    const std::string text = Console();
    EXPECT_EQ(Occurrences(text, "Loading library file: "), 1u);
    EXPECT_EQ(Occurrences(text, "Debug:       Loading library file: " + path + "\n"), 1u);
    // The file is opened once, but this line is logged for each of the four objects.
    EXPECT_EQ(Occurrences(text, "Info:        Library loaded: " + path + "\n"), 4u);
    EXPECT_NE(
        text.find("Info:        All simulation methods are loaded in library: \"" + path + "\".\n"),
        std::string::npos);
    for (auto& object : objects)
        EXPECT_EQ(ValueOf(*object), 2.5);
}

TEST_F(Loader, FilesOfOneNameInTwoFoldersAreTwoLibraries) {
    fs::create_directory_symlink(kPluginDir, "a");
    fs::create_directory("b");
    // Puts a different plug-in, one without the factory function, under the same file name. A
    // loader that told libraries apart by file name alone would take the one from "a" again, and
    // the second Create would succeed.
    fs::copy_file(KORVO_NOFACTORY_PLUGIN, "b/korvo_loadertestVis.so");
    SimObjectLibraryLoader loader(&registry);
    auto object = Create(loader, "v", "a/loadertest", "Test/Value");
    EXPECT_EQ(ValueOf(*object), 2.5);
    EXPECT_EQ(ErrorOf([&] { Create(loader, "w", "b/loadertest", "Test/Value"); }),
              "Could not find procedure \"getSimObject\" in library " + here +
                  "/b/korvo_loadertestVis.so Check that this method exists, and that its "
                  "signature is correct.");
    // The library without a factory function counts as loaded too: opening it worked, and only the
    // search for the function failed.
    EXPECT_EQ(loader.LoadedLibraries().size(), 2u);
}

TEST_F(Loader, ReportsMissingLibrariesAndClasses) {
    SimObjectLibraryLoader loader(&registry);
    const std::string dir = here + "/SimObjectLibraries/";
    struct Case {
        std::string libName, className, tag, message;
    };
    // The names tried depend on the extension. Without one, only the "Vis" forms are tried;
    // "nosuch.dll" becomes "nosuch.so" and is tried with and without both "Vis" and the prefix; a
    // name ending in ".so" gets only the prefix added. A name with a folder is searched from the
    // current folder, not from SimObjectLibraries.
    const Case kCases[] = {
        {"nosuch", "Test/Value", "Lib",
         "Simobject library file not found in one of: \"" + dir + "nosuchVis.so\" or \"" + dir +
             "korvo_nosuchVis.so\"."},
        {"nosuch.dll", "Test/Value", "Lib",
         "Simobject library file not found in one of: \"" + dir + "nosuch.so\", \"" + dir +
             "korvo_nosuch.so\", \"" + dir + "nosuchVis.so\" or \"" + dir +
             "korvo_nosuchVis.so\"."},
        {"mylibs/extra.so", "Test/Value", "Lib",
         "Simobject library file not found in one of: \"" + here + "/mylibs/extra.so\" or \"" +
             here + "/mylibs/korvo_extra.so\"."},
        {"loadertest", "Test/Nothing", "Lib",
         "The simulation object of class \"Test/Nothing\" was not found. The object \"x\" asks "
         "for it in the library \"" +
             Plugin("korvo_loadertestVis.so") + "\", which does not list its class names."},
        {"loadertest", "Test/Value", "Object",
         "The simulation object of class \"Test/Value\" was not found. The object \"x\" is "
         "written as <Object>: only <Lib> entries name a model library."},
        {"nofactory", "Test/Value", "Lib",
         "Could not find procedure \"getSimObject\" in library " + Plugin("korvo_nofactoryVis.so") +
             " Check that this method exists, and that its signature is correct."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.libName + " " + c.className);
        EXPECT_EQ(ErrorOf([&] { Create(loader, "x", c.libName, c.className, c.tag); }), c.message);
        // Each error must also reach the log. The captured text grows from case to case, but no
        // two messages are equal, so an earlier case cannot satisfy a later one.
        EXPECT_NE(Console().find("ERROR!       " + c.message + "\n"), std::string::npos);
    }
}

// A class key with a typo, in the system's own libraries, which list their class keys: the
// message keeps its first sentence and names the object, the library and the library's three
// keys nearest to the one asked for (fewest edits, letters without case; the expected keys
// were ranked by hand from the libraries' class tables).
TEST_F(Loader, AKeyWithATypoNamesTheObjectTheLibraryAndItsNearestKeys) {
    SimObjectLibraryLoader loader(&registry);
    struct Case {
        const char* library;
        const char* key;
        const char* nearest;
    };
    // "math/gain" and "Interface/TCPclient" differ from real keys only in case: the lookup refuses
    // them, though the ranking counts them as no edits away and puts the right key first. The
    // library names also vary in extension and "Vis" ending, so the search for the file is used on
    // the way.
    const Case kCases[] = {
        {"base", "Src/Sinus", "\"Src/Sine\", \"Src/Step\" and \"Src/Ramp\""},
        {"base", "math/gain", "\"Math/Gain\", \"Math/Sign\" and \"Math/Bias\""},
        {"vuderezOzu.so", "Trawl/Vesel",
         "\"Trawl/Vessel\", \"Seine/Vessel\" and \"Trawl/TrawlDoor\""},
        {"environmentVis.so", "DeepSeaGravityWave",
         "\"DeepSeaGravityWaves\", \"DynamicDeepSeaGravityWaves\" and \"NetCDFField\""},
        {"dezEvu.dll", "Interface/TCPclient",
         "\"Interface/TCPClient\", \"Interface/TCP\" and \"System/Cable\""},
    };
    const fs::path folder = fs::path(testsupport::BinDir()) / "SimObjectLibraries";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        const std::string error =
            ErrorOf([&] { Create(loader, "Wave", (folder / c.library).string(), c.key); });
        // Stops after "korvo_" because the rest of the file name differs from case to case.
        const std::string head = "The simulation object of class \"" + std::string(c.key) +
                                 "\" was not found. The object \"Wave\" asks for it in the "
                                 "library \"" +
                                 folder.string() + "/korvo_";
        EXPECT_EQ(error.substr(0, head.size()), head);
        // The text compared starts at the semicolon after the quote that closes the library path.
        // If there is none, find returns npos, adding 1 gives 0, and the whole message is compared
        // and shown in the failure.
        EXPECT_EQ(error.substr(error.find("\"; ") + 1),
                  "; its nearest class names are " + std::string(c.nearest) + ".");
    }
}

TEST_F(Loader, AcceptsTheLibTagInAnyCase) {
    SimObjectLibraryLoader refusing(&registry);
    // "Libs" begins with the accepted tag, so a comparison of the first three letters only would
    // let it through.
    EXPECT_NE(ErrorOf([&] { Create(refusing, "o", "loadertest", "Test/Value", "Libs"); }),
              "(no error)");
    // A refused tag loads nothing.
    EXPECT_TRUE(refusing.LoadedLibraries().empty());

    SimObjectLibraryLoader loader(&registry);
    for (const char* tag : {"Lib", "LIB", "lib"}) {
        SCOPED_TRACE(tag);
        // The tag doubles as the object's name, which gives each object a name of its own in the
        // shared organizer.
        auto object = Create(loader, tag, "loadertest", "Test/Value", tag);
        EXPECT_EQ(ValueOf(*object), 2.5);
    }
}

TEST_F(Loader, ALibraryThatDoesNotLoadFailsTheSameWayAgain) {
    fs::create_directory("broken");
    // The file has a name the loader will find but no valid content, so the failure comes from
    // opening the library and not from the search.
    testsupport::WriteFile("broken/badVis.so", "not a shared library");
    const std::string path = here + "/broken/badVis.so";
    SimObjectLibraryLoader loader(&registry);
    const std::string first = ErrorOf([&] { Create(loader, "x", "broken/bad", "Test/Value"); });
    const std::string head = "LoadLibrary " + path +
                             " failed. Possible causes: \n  - The library file does not exist in "
                             "the specified location.\n  - You do not have access rights.\n  - "
                             "Runtime dependencies are not found, such as qt dll's. \nIf the "
                             "library exist, try Dependency Walker on it for more info.\ndlerror: ";
    EXPECT_EQ(first.substr(0, head.size()), head);
    // What follows the fixed part is the system loader's own text, which varies between platforms,
    // so it is only required to mention the path.
    EXPECT_NE(first.find(path, head.size()), std::string::npos) << first;
    EXPECT_EQ(ErrorOf([&] { Create(loader, "y", "broken/bad", "Test/Value"); }), first);
    // The second request is answered from the remembered failure: the file is not opened again,
    // and the entry with the value false below is what marks it as tried and failed.
    EXPECT_EQ(Occurrences(console.Text(), "Loading library file: "), 1u);
    EXPECT_EQ(loader.LoadedLibraries(), (std::map<std::string, bool>{{path, false}}));
}

// A dynamic_cast on an object made inside a plug-in works only if the plug-in and the test agree
// on the type information of the base classes. The plain value object must fail both casts, so
// that a cast which accepts everything would show.
TEST_F(Loader, ObjectsKeepTheirTypesAcrossTheLibraryBoundary) {
    SimObjectLibraryLoader loader(&registry);
    auto value = Create(loader, "v", "loadertest", "Test/Value");
    auto link = Create(loader, "l", "loadertest", "Test/Link");
    auto kalman = Create(loader, "k", "loadertest", "Test/Kalman");
    EXPECT_EQ(dynamic_cast<ExternalLink*>(value.get()), nullptr);
    EXPECT_EQ(dynamic_cast<KalmanObject*>(value.get()), nullptr);
    ASSERT_NE(dynamic_cast<ExternalLink*>(link.get()), nullptr);
    // Calls through the cast pointer as well, since a cast that succeeds does not yet show that
    // the object answers as a link.
    EXPECT_EQ(dynamic_cast<ExternalLink*>(link.get())->FindOutputPort("x"), -1);
    KalmanObject* model = dynamic_cast<KalmanObject*>(kalman.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->InitialCovarianceMatrix().rows(), 1);
    // The plug-in's constructor registered its state with the organizer of this program, so the
    // tables are shared across the boundary too.
    EXPECT_EQ(organizer.GetStateTable().at("k").at("x").count, 1);
}

TEST_F(Loader, ErrorsOfAnObjectsConstructorPassThrough) {
    SimObjectLibraryLoader loader(&registry);
    // Built by hand because Create always supplies a Value, and its absence is what makes the
    // constructor throw.
    ObjectRecord entry{"Lib", "v", "loadertest", "Test/Value", {}};
    organizer.BeginObject(entry.name, entry.parameters);
    // The delete runs only if no error is thrown, so an object created against expectation is
    // still freed.
    EXPECT_EQ(ErrorOf([&] { delete loader.CreateSimObject(entry, &organizer); }),
              "Simobject <v>, Parameter <Value>: requested but not found");
}

TEST(ExportedSymbolCheck, FlagsAFunctionOfTheLibrarysOwn) {
    // The plug-in exports notTheFactory and has no getSimObject. An allowed name that is absent
    // from the library is not reported; an exported name outside the allowed list is, and allowing
    // it in the second call leaves nothing to report.
    EXPECT_EQ(testsupport::UnexpectedExportedFunctions(KORVO_NOFACTORY_PLUGIN, {"getSimObject"}),
              std::vector<std::string>{"notTheFactory"});
    EXPECT_TRUE(testsupport::UnexpectedExportedFunctions(KORVO_NOFACTORY_PLUGIN, {"notTheFactory"})
                    .empty());
}

} // namespace
