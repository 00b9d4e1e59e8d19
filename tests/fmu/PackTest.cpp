// The FMU packer: the archive's layout, its modelDescription.xml against the rules of the
// FMI 2.0 schema, and the mappings it refuses.
#include "FmuTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <tinyxml.h>

namespace {

namespace fs = std::filesystem;

// Both archives are unpacked to disk and judged as files. A failed unpack ends the test at once,
// since the checks after it would only report missing files.
TEST(FmuPack, ExampleArchiveHoldsTheUnitTheEngineAndTheModel) {
    testsupport::ScratchDir dir("pack_layout");
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_FMU, dir.Path().c_str()), 0);
    for (const char* file :
         {"modelDescription.xml", "binaries/linux64/kvFMUDll.so", "binaries/linux64/kvSimDll.so",
          "binaries/linux64/SimObjectLibraries/korvo_baseVis.so", "resources/model.xml",
          "resources/iomapping.xml"})
        EXPECT_TRUE(fs::is_regular_file(dir.File(file))) << file;
    // The view library must be absent here, while the visual archive below must hold it, so the
    // two checks together tie the library to the kind of archive.
    EXPECT_FALSE(fs::exists(dir.File("binaries/linux64/kvVisDll.so")));
    // Masking with owner_exec leaves that single bit, so the comparison ignores the other
    // permissions and fails only when the library lost its execute bit on the way through the
    // archive.
    EXPECT_EQ(fs::status(dir.File("binaries/linux64/kvFMUDll.so")).permissions() &
                  fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The whole text is compared, so the packer has to carry the mapping over unchanged, not write
    // its own rendering of it.
    EXPECT_EQ(testsupport::ReadFile(dir.File("resources/iomapping.xml")),
              testsupport::ReadFile(testsupport::SourceDir() + "/examples/fmu/iomapping.xml"));

    // A second scratch folder keeps files of the headless archive from satisfying the checks on
    // the visual one.
    testsupport::ScratchDir visual("pack_layout_visual");
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_VISUAL_FMU, visual.Path().c_str()), 0);
    for (const char* file : {"binaries/linux64/kvVisDll.so", "resources/plugins.cfg",
                             "resources/resources.cfg", "resources/fonts/arial.ttf"})
        EXPECT_TRUE(fs::is_regular_file(visual.File(file))) << file;
}

// An absent attribute becomes an empty string, so callers can build a std::string from the result
// or compare it without meeting a null pointer. Absent and empty then look alike; where that
// matters, as with start values, the test asks the element itself. The pointer belongs to the
// element and is valid only while the document lives.
const char* Attribute(const TiXmlElement& e, const char* name) {
    const char* value = e.Attribute(name);
    return value != nullptr ? value : "";
}

TEST(FmuPack, ModelDescriptionFollowsTheSchemaRules) {
    testsupport::ScratchDir dir("pack_description");
    ASSERT_EQ(FmiUnpack(KORVO_EXAMPLE_FMU, dir.Path().c_str()), 0);
    TiXmlDocument document(dir.File("modelDescription.xml"));
    ASSERT_TRUE(document.LoadFile());
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "fmiModelDescription");
    EXPECT_STREQ(Attribute(*root, "fmiVersion"), "2.0");
    EXPECT_STREQ(Attribute(*root, "modelName"), "KorvoExample");
    // The guid must be a lower-case version 4 UUID in braces: the third group starts with 4 and
    // the fourth with 8, 9, a or b. The pattern has to match the whole attribute, so a missing
    // guid, read as an empty string, fails too.
    EXPECT_TRUE(std::regex_match(
        Attribute(*root, "guid"),
        std::regex("\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}")));

    // The schema's sequence: ModelExchange, CoSimulation, UnitDefinitions, TypeDefinitions,
    // LogCategories, DefaultExperiment, VendorAnnotations, ModelVariables, ModelStructure.
    const std::vector<std::string> order = {
        "ModelExchange",     "CoSimulation",   "UnitDefinitions",
        "TypeDefinitions",   "LogCategories",  "DefaultExperiment",
        "VendorAnnotations", "ModelVariables", "ModelStructure"};
    // The position only moves forward. Optional elements are skipped over, but one that comes too
    // late cannot be found again: after LogCategories at 4, a UnitDefinitions would run the
    // position to 9, the end of the list, and be reported.
    size_t position = 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // The size test has to come first, as it keeps the index inside the list once an unknown
        // or misplaced element has used it up.
        while (position < order.size() && order[position] != e->Value())
            ++position;
        EXPECT_LT(position, order.size()) << e->Value() << " out of order";
    }
    const TiXmlElement* cs = root->FirstChildElement("CoSimulation");
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(Attribute(*cs, "modelIdentifier"), "kvFMUDll");
    // Several instances of the headless engine run in one process.
    EXPECT_STREQ(Attribute(*cs, "canBeInstantiatedOnlyOncePerProcess"), "false");

    // The standard's categories for the statuses and every message, then the unit's own.
    std::vector<std::string> categories;
    const TiXmlElement* declared = root->FirstChildElement("LogCategories");
    ASSERT_NE(declared, nullptr);
    for (const TiXmlElement* e = declared->FirstChildElement("Category"); e != nullptr;
         e = e->NextSiblingElement("Category")) {
        categories.push_back(Attribute(*e, "name"));
        EXPECT_STRNE(Attribute(*e, "description"), "") << categories.back();
    }
    // Comparing whole vectors fixes the order and the number of the categories as well as their
    // names.
    EXPECT_EQ(categories, (std::vector<std::string>{"logStatusWarning", "logStatusDiscard",
                                                    "logStatusError", "logStatusFatal", "logAll",
                                                    "cppfmu", "DoStep", "ERROR", "info"}));

    // Names must be unique over all variables, but value references only within one type, as FMI
    // 2.0 numbers each type separately. The set therefore holds pairs: Real 0 and Boolean 0 may
    // stand side by side, two Real 0 may not.
    std::set<std::string> names;
    std::set<std::pair<std::string, std::string>> references;
    std::vector<int> outputIndices;
    std::map<std::string, std::string> starts;
    // Raised before its first use, so the first variable has index 1, the way the index attributes
    // in ModelStructure count.
    int index = 0;
    for (const TiXmlElement* v = root->FirstChildElement("ModelVariables")->FirstChildElement();
         v != nullptr; v = v->NextSiblingElement()) {
        ++index;
        ASSERT_STREQ(v->Value(), "ScalarVariable");
        const std::string name = Attribute(*v, "name");
        const std::string causality = Attribute(*v, "causality");
        // The variable's type is the name of its child element, for example Real, and the start
        // value is an attribute of that child, not of the ScalarVariable.
        const TiXmlElement* type = v->FirstChildElement();
        ASSERT_NE(type, nullptr) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_TRUE(references.emplace(type->Value(), Attribute(*v, "valueReference")).second)
            << name;
        // An output is computed, so it must carry no start value, while a variable of another
        // causality must have one. The raw attribute is tested for null because an empty start is
        // valid: fmu_initial_states has one.
        if (causality == "output") {
            outputIndices.push_back(index);
            EXPECT_EQ(type->Attribute("start"), nullptr) << name;
        } else {
            EXPECT_NE(type->Attribute("start"), nullptr) << name << " has no start value";
            starts[name] = Attribute(*type, "start");
        }
    }
    // The map sorts by name, so this pins the names and start values but not their order in the
    // file.
    EXPECT_EQ(starts, (std::map<std::string, std::string>{{"Link.u", "0"},
                                                          {"fmu_initial_states", ""},
                                                          {"fmu_step_size", "0.01"},
                                                          {"fmu_visual", "false"},
                                                          {"gain", "2"}}));
    // The five variables with start values come first, which puts the two outputs at 6 and 7.
    EXPECT_EQ(outputIndices, (std::vector<int>{6, 7}));
    const TiXmlElement* structure = root->FirstChildElement("ModelStructure");
    ASSERT_NE(structure, nullptr);
    // Both lists must name exactly the outputs, in the same order. An Unknown without an index
    // reads as 0, which cannot match, since the indices start at 1.
    for (const char* list : {"Outputs", "InitialUnknowns"}) {
        SCOPED_TRACE(list);
        std::vector<int> listed;
        const TiXmlElement* element = structure->FirstChildElement(list);
        ASSERT_NE(element, nullptr);
        for (const TiXmlElement* u = element->FirstChildElement("Unknown"); u != nullptr;
             u = u->NextSiblingElement("Unknown"))
            listed.push_back(std::atoi(Attribute(*u, "index")));
        EXPECT_EQ(listed, outputIndices);
    }
    EXPECT_STREQ(structure->FirstChildElement()->Value(), "Outputs");
}

// Runs korvo-fmu with the arguments; gives its exit status and what it printed.
int Pack(const std::string& arguments, std::string& output) {
    // The error stream is joined to the output so that the caller can search refusals and help
    // text alike. The arguments reach the shell as they are, so paths in them must hold no spaces
    // or shell characters.
    const std::string command = testsupport::BinDir() + "/korvo-fmu " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    output.clear();
    // The pipe is read to its end before pclose waits for the command; waiting first could block
    // for ever on a command that is stuck writing to a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // An end by a signal gives -1, which lies outside the range of exit statuses, so it cannot be
    // taken for the status 1 of a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FmuPack, RefusesMappingsThatCannotDescribeAnFmu) {
    testsupport::ScratchDir dir("pack_refusals");
    const std::string model = dir.File("model.xml");
    // The last three members have defaults, so a case names them only when the model itself has to
    // be changed. What the message must contain is held in text.
    struct Case {
        const char* what;
        std::string mapping, text;
        std::string modelText = fmutest::LinkModel();
        std::string from = "", to = ""; // replaced in the model text
    };
    const std::string link = fmutest::Settings() + fmutest::Parameter(1, 1, "real", "k", "2");
    // In the case of the shared reference, an output of width 2 at base 20 takes the references 20
    // and 21, so its second element collides with the output at 21.
    const Case cases[] = {
        {"a name used twice",
         fmutest::Mapping(fmutest::Settings() + fmutest::Output(20, 1, "L", "y") +
                          fmutest::Output(30, 1, "L", "y")),
         "The variable name \"L.y\" is used twice"},
        {"no settings", fmutest::Mapping(fmutest::Output(20, 1, "L", "y")),
         "has no boolean parameter at value reference 0 (the visual flag)"},
        {"a shared value reference",
         fmutest::Mapping(fmutest::Settings() + fmutest::Output(20, 2, "L", "y") +
                          fmutest::Output(21, 1, "L", "z")),
         "The variables \"L.y[2]\" and \"L.z\" share the Real value reference 21"},
        // The settings take lines 3 to 5 of the mapping file.
        {"a parameter that names no variable of the model",
         fmutest::Mapping(fmutest::Settings() + fmutest::Parameter(1, 1, "real", "depth", "2")),
         "\", line 6: the parameter \"depth\" names no variable of the model file " + model +
             " (it has no <Var Name=\"depth\">)"},
        {"an unknown type",
         fmutest::Mapping(fmutest::Settings() + fmutest::Parameter(1, 1, "double", "k", "2")),
         "\", line 6: variable 4 (base_valueref 1) has the unknown \"type\" \"double\"; the "
         "types are real, integer, boolean and string"},
        {"an initial value that is no number",
         fmutest::Mapping(link + fmutest::Input(10, 1, "L", "u", "abc")),
         "\", line 7: variable 5 (base_valueref 10) \"L.u\" has the \"initial_value\" \"abc\", "
         "which is not a real number (invalid stod argument)"},
        // The model is built with the mapping's start values to know its ports.
        {"an input of no link", fmutest::Mapping(link + fmutest::Input(10, 1, "Nope", "u", "0")),
         "\", line 7: the mapped input \"Nope\" port \"u\" is no input port of an external "
         "link of the model " +
             model},
        {"an output that is no port", fmutest::Mapping(link + fmutest::Output(20, 1, "L", "w")),
         "\", line 7: the mapped output \"L\" port \"w\" is no output port of an external "
         "link of the model " +
             model},
        {"an input of another width",
         fmutest::Mapping(link + fmutest::Output(20, 1, "L", "y") +
                          fmutest::Input(10, 2, "L", "u", "0")),
         "\", line 8: the mapped input \"L\" port \"u\" has the width 2, the model's port 1 " +
             model},
        {"an output of another width", fmutest::Mapping(link + fmutest::Output(20, 2, "L", "z")),
         "\", line 7: the mapped output \"L\" port \"z\" has the width 2, the model's port 1 " +
             model},
        {"a model that does not build", fmutest::Mapping(link),
         "korvo-fmu: The model file " + model + " does not build : ", fmutest::LinkModel(),
         "Math/Integrator", "Math/NoSuchBlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.modelText;
        // Only the first occurrence is replaced, and the text to replace must be in the model:
        // otherwise find gives npos and replace throws.
        if (!c.from.empty())
            text.replace(text.find(c.from), c.from.size(), c.to);
        // The model is written to the same path each time, because the expected messages above
        // were built with that path before the loop began.
        testsupport::WriteFile(model, text);
        const std::string mapping = dir.File("iomapping.xml");
        testsupport::WriteFile(mapping, c.mapping);
        std::string output;
        EXPECT_EQ(Pack("pack " + model + " " + mapping + " -o " + dir.File("out.fmu"), output), 1);
        // The cases hold only the telling part of a message, so it is searched for rather than
        // compared, and the whole output is shown when it is not there.
        EXPECT_NE(output.find(c.text), std::string::npos) << output;
        // A refusal must leave no archive behind, not even a partly written one.
        EXPECT_FALSE(fs::exists(dir.File("out.fmu")));
    }
    std::string output;
    EXPECT_EQ(Pack("--help", output), 0);
    EXPECT_NE(output.find("Usage: korvo-fmu pack"), std::string::npos);
    // The mapping is left out, and such an incomplete command line has a status of its own, apart
    // from the 1 of a refused mapping.
    EXPECT_EQ(Pack("pack " + model, output), 64);
}

// Without --name the model is called after its file.
TEST(FmuPack, ModelIsNamedAfterItsFile) {
    testsupport::ScratchDir dir("pack_name");
    const std::string model = dir.File("trawl_gear.xml"), mapping = dir.File("iomapping.xml");
    testsupport::WriteFile(model, fmutest::LinkModel());
    testsupport::WriteFile(mapping, fmutest::LinkMapping());
    std::string output;
    ASSERT_EQ(Pack("pack " + model + " " + mapping + " -o " + dir.File("gear.fmu"), output), 0)
        << output;
    // The archive goes to a subfolder, so its files do not mix with the model and mapping it was
    // packed from.
    ASSERT_EQ(FmiUnpack(dir.File("gear.fmu").c_str(), dir.File("unpacked").c_str()), 0);
    TiXmlDocument document(dir.File("unpacked/modelDescription.xml"));
    ASSERT_TRUE(document.LoadFile());
    EXPECT_STREQ(Attribute(*document.RootElement(), "modelName"), "trawl_gear");
}

// Runs a shell command; gives what it printed.
std::string Output(const std::string& command) {
    // Only standard output is collected and the exit status is dropped, so callers must judge the
    // command by its text.
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// What every Linux machine has: glibc, the C++ run time and the compiler's support library;
// with the view also OpenGL, X11 and the display libraries of its graphics driver.
bool IsBaseSystem(const std::string& soname, bool visual) {
    // The expressions are static because building a regex is costly and this function is called in
    // a loop. The whole name has to match: libc.so.6 is accepted, while libcrypt.so.1 is not, as
    // libc must be followed directly by .so.
    static const std::regex base("(ld-linux-x86-64|libc|libm|libpthread|libdl|librt|libresolv|"
                                 "libstdc\\+\\+|libgcc_s)\\.so.*");
    static const std::regex view("lib(GL|GLX|GLdispatch|EGL|OpenGL|gbm|drm|wayland-.*|X.*|xcb.*|"
                                 "xkbcommon|ICE|SM)\\.so.*");
    return std::regex_match(soname, base) || (visual && std::regex_match(soname, view));
}

// Every library in a packed FMU finds, with no library path set, each library it needs
// beyond the base system inside the FMU's binaries folder: through its own run path, as
// on a machine without this project's packages.
TEST(FmuPack, EveryLibraryFindsWhatItNeedsInsideTheFmu) {
    for (const bool visual : {false, true}) {
        SCOPED_TRACE(visual ? "visual" : "headless");
        testsupport::ScratchDir dir(visual ? "pack_libraries_visual" : "pack_libraries");
        ASSERT_EQ(
            FmiUnpack(visual ? KORVO_EXAMPLE_VISUAL_FMU : KORVO_EXAMPLE_FMU, dir.Path().c_str()),
            0);
        // The canonical path has no symbolic links, so the prefix test further down compares paths
        // in one spelling.
        const std::string binaries = fs::canonical(dir.File("binaries/linux64")).string();
        std::vector<std::string> libraries;
        std::string list;
        for (const auto& item : fs::recursive_directory_iterator(binaries))
            if (item.is_regular_file() && item.path().string().find(".so") != std::string::npos) {
                // Each path is quoted for the shell and led by a space, so the list can be put
                // straight after the command's name.
                libraries.push_back(item.path().string());
                list += " '" + item.path().string() + "'";
            }
        // This keeps the test from passing on an empty list. Having several files also matters to
        // the parsing: ldd and readelf print a heading for each file only when they are given more
        // than one.
        ASSERT_GT(libraries.size(), 20u) << "the FMU carries the engine's libraries";
        // ldd gives each library's closure as the loader finds it, readelf what it names.
        const std::string resolved = Output("env -u LD_LIBRARY_PATH ldd" + list);
        const std::string needed = Output("readelf -d" + list);
        // Maps each library to the names in its closure, and each name to the path the loader
        // chose for it.
        std::map<std::string, std::map<std::string, std::string>> found;
        std::string current;
        std::istringstream lines(resolved);
        for (std::string line; std::getline(lines, line);) {
            // A heading is an absolute path followed by a colon; the dependencies under it are
            // indented, so they do not start with a slash.
            if (!line.empty() && line[0] == '/' && line.back() == ':') {
                current = line.substr(0, line.size() - 1);
                // Indexing creates an empty entry, so a library without dependencies still counts
                // when the headings are compared with the files below.
                found[current];
                continue;
            }
            const size_t arrow = line.find(" => ");
            // Lines without an arrow, such as the one for the kernel's virtual library, name no
            // file that was searched for.
            if (arrow == std::string::npos)
                continue;
            const std::string name =
                line.substr(line.find_first_not_of(" \t"), arrow - line.find_first_not_of(" \t"));
            const std::string target = line.substr(arrow + 4);
            // Cuts off the load address: "/lib/libm.so.6 (0x7f00)" becomes "/lib/libm.so.6". The
            // text "not found" has no bracket and is stored whole.
            found[current][name] = target.substr(0, target.find(" ("));
        }
        std::string problems;
        std::istringstream entries(needed);
        const std::regex neededLine(".*\\(NEEDED\\).*\\[(.*)\\]");
        for (std::string line; std::getline(entries, line);) {
            std::smatch match;
            // The heading is 6 characters long up to the path, and the path has the spelling ldd
            // was given, so it finds the same entry in the map.
            if (line.rfind("File: ", 0) == 0) {
                current = line.substr(6);
            } else if (std::regex_match(line, match, neededLine)) {
                const std::string soname = match[1];
                // A name that ldd did not list gives an empty path, which counts as outside the
                // FMU.
                const std::string path = found[current][soname];
                // The slash at the end keeps a neighbouring folder whose name merely starts with
                // linux64 from counting as inside.
                const bool inside = path.rfind(binaries + "/", 0) == 0;
                if (!inside && !IsBaseSystem(soname, visual))
                    problems += "\n  " + current + " needs " + soname + " => " + path;
            }
        }
        // A smaller count means that ldd gave no heading for some library, whose needs would then
        // not have been resolved.
        EXPECT_EQ(found.size(), libraries.size()) << resolved;
        EXPECT_TRUE(problems.empty()) << "libraries found outside the FMU:" << problems;
        // This covers the whole closure, so a missing base library or one needed only indirectly
        // is caught as well.
        EXPECT_EQ(resolved.find("not found"), std::string::npos) << resolved;
    }
}

} // namespace
