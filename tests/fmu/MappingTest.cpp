// The variable mapping file: folders from the resource location, value-reference maps,
// initial values and every error, read directly and through the test master.
#include "FmuTestSupport.h"
#include "IoMapping.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using fmutest::FmuDir;
using fmutest::Input;
using fmutest::Mapping;
using fmutest::Master;
using fmutest::Output;
using fmutest::Parameter;

// Gives the text of what body throws, or "no error", so a missing exception fails the comparison
// with a readable difference. Exceptions not derived from std::exception pass through.
template <class Body>
std::string ErrorOf(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Checks how a location becomes the FMU's root: the scheme and host go, escapes are decoded, the
// path is normalised and a last element "resources" is dropped. That element must match as a
// whole, which is why "myresources" stays part of the root.
TEST(ResourceLocation, FoldersFollowTheLastElement) {
    struct Case {
        const char* location;
        const char* root;
        const char* binaries;
    };
    // Some rows depend on the order of the steps: "/sim//./old/../fmu/resources/." ends in
    // "resources" only once its dots are resolved, and "resources/.." has lost that element by
    // then. The root "/" must give "/binaries/linux64", without a doubled slash.
    const Case cases[] = {
        {"file:///sim/fmu/resources", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file:///sim/fmu", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file:///sim/fmu/resources//", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file:/sim/fmu/", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file://localhost/sim/my%20fmu/resources", "/sim/my fmu", "/sim/my fmu/binaries/linux64"},
        {"file:///sim/myresources", "/sim/myresources", "/sim/myresources/binaries/linux64"},
        // Paths are normalised as messages show them.
        {"file:///sim//./old/../fmu/resources/.", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file:///sim/fmu/resources/..", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"file:///", "/", "/binaries/linux64"},
        // URI schemes and host names are case-insensitive.
        {"FILE:///sim/fmu", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"File://LocalHost/sim/fmu/resources", "/sim/fmu", "/sim/fmu/binaries/linux64"},
        {"FILE:/sim/fmu", "/sim/fmu", "/sim/fmu/binaries/linux64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const FmuFolders folders = FmuFolders::FromLocation(c.location);
        EXPECT_EQ(folders.root, c.root);
        EXPECT_EQ(folders.binaries, c.binaries);
    }
    // The mapping is looked up below the root's resources folder, so dropping "resources" from the
    // location and adding it here must not double it.
    EXPECT_EQ(FmuFolders::FromLocation("file:///sim/fmu/resources").MappingFile(),
              "/sim/fmu/resources/iomapping.xml");
    // In turn: no scheme, a foreign host, another scheme, an escape cut off after one digit, a
    // text shorter than "file:", and a scheme that merely begins with "file".
    for (const char* bad :
         {"/sim/fmu", "file://host/sim", "http://x/y", "file:///sim/%2", "fi", "files:///sim"})
        EXPECT_THROW(FmuFolders::FromLocation(bad), std::invalid_argument) << bad;
    // A NUL would cut the path short: another folder than the one named.
    EXPECT_EQ(ErrorOf([] { FmuFolders::FromLocation("file:///sim/fmu%00/../x/resources"); }),
              "The resource location \"file:///sim/fmu%00/../x/resources\" holds the escape "
              "\"%00\", a NUL character, which no path can hold");
    // A null pointer must end in the same exception type as a malformed location.
    EXPECT_THROW(FmuFolders::FromLocation(nullptr), std::invalid_argument);
}

// Instantiates from six spellings of a location with one loaded master. Reading k = 4 back shows
// that each of them led to a mapping file.
TEST(ResourceLocation, EveryFormFindsTheMappingThroughTheMaster) {
    FmuDir fmu("mapping_forms");
    // A second FMU root nested in the first, with a blank in its name, so that the last location
    // has to be decoded before its mapping can be found. It holds no library of its own; the
    // master loaded from the outer folder serves it too.
    const std::string blank = fmu.Path() + "/with blank";
    std::filesystem::create_directories(blank + "/resources");
    std::filesystem::create_directories(blank + "/binaries/linux64");
    // The master passes the GUID of the folder it was loaded from, so the nested description must
    // carry the same one, which the default argument provides.
    FmuDir::WriteDescription(blank);
    const std::string mapping = Mapping(Parameter(1, 1, "real", "k", "4"));
    testsupport::WriteFile(blank + "/resources/iomapping.xml", mapping);
    fmu.WriteMapping(mapping);
    Master master(fmu.Path());
    const std::string path = fmu.Location().substr(7);
    const std::string locations[] = {
        fmu.Location(),
        fmu.ResourcesLocation(),
        fmu.ResourcesLocation() + "/",
        "file:" + path,
        "file://localhost" + path + "/resources",
        fmu.Location() + "/with%20blank/resources",
    };
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        const fmi2Component c = master.Instantiate(location);
        ASSERT_NE(c, nullptr) << master.Log();
        // No tolerance, a start at 0 and no stop time. The setup has to come before the
        // initialisation mode, and fmi2GetReal below needs that mode.
        ASSERT_EQ(master->fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
        ASSERT_EQ(master->fmi2EnterInitializationMode(c), fmi2OK);
        const fmi2ValueReference vr[1] = {1};
        double k = 0;
        EXPECT_EQ(master->fmi2GetReal(c, vr, 1, &k), fmi2OK);
        EXPECT_EQ(k, 4.0);
        master->fmi2FreeInstance(c);
    }
}

// Reads mapping files directly through IoMapping, without a master or an instance, so the slots
// and arrays can be compared themselves.
class MappingFile : public ::testing::Test {
protected:
    // Writes the same file each time; the tests that loop over cases rely on the new text
    // replacing the old.
    IoMapping Read(const std::string& variables) {
        testsupport::WriteFile(file, Mapping(variables));
        return IoMapping::Read(file);
    }
    testsupport::ScratchDir dir{"mapping_file"};
    // Initialised from dir, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    std::string file = dir.File("iomapping.xml");
};

TEST_F(MappingFile, InputsOutputsAndRealParametersShareOneRealMapInFileOrder) {
    const IoMapping m = Read(Input(10, 3, "L", "u", "1,2,3") + Output(20, 2, "L", "y") +
                             Parameter(0, 1, "real", "Depth", "6"));
    // The pairs are value reference and slot. Slots follow the file, not the references: u takes 0
    // to 2, y takes 3 and 4, and Depth gets 5 although its reference 0 is the lowest.
    EXPECT_EQ(m.reals, (ValueRefMap{{10, 0}, {11, 1}, {12, 2}, {20, 3}, {21, 4}, {0, 5}}));
    ASSERT_EQ(m.inputs.size(), 1u);
    ASSERT_EQ(m.outputs.size(), 1u);
    EXPECT_EQ(m.inputs[0].objectName, "L");
    EXPECT_EQ(m.inputs[0].portName, "u");
    EXPECT_EQ(m.inputs[0].firstIndex, 0u);
    EXPECT_EQ(m.inputs[0].width, 3u);
    EXPECT_EQ(m.outputs[0].firstIndex, 3u);
    EXPECT_EQ(m.outputs[0].width, 2u);
    // Three variables are in the file but two entries are expected here: the parameter, and before
    // it one without a name.
    ASSERT_EQ(m.variables.size(), 2u);
    EXPECT_EQ(m.variables[0].name, "");
    EXPECT_EQ(m.variables[1].name, "Depth");
    // The output has no initial value, so its two slots start at 0 between the input's values and
    // the parameter's.
    EXPECT_EQ(m.MakeArrays().reals, (std::vector<double>{1, 2, 3, 0, 0, 6}));
}

// Reads each mapping and compares the arrays that MakeArrays fills from the initial values, then
// looks at the reference map of two overlapping variables.
TEST_F(MappingFile, InitialValuesAndTypes) {
    struct Case {
        const char* what;
        std::string variables;
        std::vector<double> reals;
        std::vector<fmi2Integer> integers;
        std::vector<fmi2Boolean> booleans;
        std::vector<std::string> strings;
    };
    // Missing elements become zero: "7" with size 3 gives 7, 0, 0, and an empty list gives zeros
    // only. Blanks before an element are ignored. For booleans, "True" counts in either case, 0.7
    // is true, while 0.2 and "no" are false. Two variables on one reference still take a slot
    // each, so both values appear in the array.
    const Case cases[] = {
        {"blank after the comma", Input(1, 2, "L", "u", "1.5, 2"), {1.5, 2}, {}, {}, {}},
        {"empty list", Input(1, 2, "L", "u", ""), {0, 0}, {}, {}, {}},
        {"shorter list", Parameter(1, 3, "real", "p", "7"), {7, 0, 0}, {}, {}, {}},
        {"first mapping wins",
         Parameter(5, 1, "real", "a", "1.5") + Parameter(5, 1, "real", "b", "2.5"),
         {1.5, 2.5},
         {},
         {},
         {}},
        {"booleans",
         Parameter(1, 5, "boolean", "b", "true,0.7,no,0.2, True"),
         {},
         {},
         {1, 1, 0, 0, 1},
         {}},
        {"integers", Parameter(1, 2, "integer", "n", "-4, 7"), {}, {-4, 7}, {}, {}},
        {"strings", Parameter(1, 2, "string", "s", "a b,c"), {}, {}, {}, {"a b", "c"}},
        {"size 0", Parameter(1, 0, "real", "none", ""), {}, {}, {}, {}},
        {"one map per type",
         Parameter(0, 1, "real", "r", "1") + Parameter(0, 1, "integer", "i", "2") +
             Parameter(0, 1, "boolean", "b", "1") + Parameter(0, 1, "string", "s", "x"),
         {1},
         {2},
         {1},
         {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ValueArrays arrays = Read(c.variables).MakeArrays();
        // All four arrays are compared in each case, so a value that lands in the array of another
        // type fails too.
        EXPECT_EQ(arrays.reals, c.reals);
        EXPECT_EQ(arrays.integers, c.integers);
        EXPECT_EQ(arrays.booleans, c.booleans);
        EXPECT_EQ(arrays.strings, c.strings);
    }
    const IoMapping duplicate =
        Read(Parameter(5, 2, "real", "a", "") + Parameter(6, 2, "real", "b", ""));
    // The first variable maps 5 and 6 to slots 0 and 1. The second owns slots 2 and 3, but 6 is
    // already taken and stays at 1, so no reference leads to slot 2 and 7 still gets 3.
    EXPECT_EQ(duplicate.reals, (ValueRefMap{{5, 0}, {6, 1}, {7, 3}}));
}

// An unknown type has two outcomes: a plain Read records a warning and goes on, while Read with
// true as its second argument throws.
TEST_F(MappingFile, UnknownParameterTypeIsReportedAndTakesNoSlots) {
    const std::string variables =
        Parameter(1, 2, "float", "f", "1,2") + Parameter(1, 1, "real", "r", "3");
    const IoMapping m = Read(variables);
    EXPECT_EQ(m.warnings, std::vector<std::string>{"unknown type: float"});
    // The skipped variable had claimed references 1 and 2. Neither remains, so the real parameter
    // gets reference 1 and slot 0.
    EXPECT_EQ(m.reals, (ValueRefMap{{1, 0}}));
    EXPECT_EQ(m.MakeArrays().reals, (std::vector<double>{3}));
    // The packer refuses it, naming its line.
    EXPECT_EQ(ErrorOf([&] { IoMapping::Read(file, true); }),
              "Mapping file \"" + file +
                  "\", line 3: variable 1 (base_valueref 1) has the unknown \"type\" \"float\"; "
                  "the types are real, integer, boolean and string");
}

// Compares whole messages, so their wording, the line and the variable's number are all pinned
// down here.
TEST_F(MappingFile, ErrorsNameWhatIsWrong) {
    // The first variable is on line 3, after the declaration and the root element.
    const auto where = [&](int line) {
        return "Mapping file \"" + file + "\", line " + std::to_string(line) + ": variable ";
    };
    struct Case {
        std::string variables;
        std::string text;
    };
    const Case cases[] = {
        {"<variable causality=\"Input\" base_valueref=\"1\" signal_size=\"1\"/>",
         "unknown causality: \"Input\" only input/output/parameter allowed"},
        {"<variable causality=\"input\" base_valueref=\"x\" signal_size=\"1\"/>",
         where(3) + "1 has the \"base_valueref\" \"x\", which is not a whole number (invalid "
                    "stoi argument)"},
        {"<variable causality=\"input\" base_valueref=\"1\" signal_size=\"99999999999\"/>",
         where(3) + "1 (base_valueref 1) has the \"signal_size\" \"99999999999\", which is not "
                    "a whole number (stoi argument out of range)"},
        {Parameter(1, 1, "integer", "n", "abc"),
         where(3) + "1 (base_valueref 1) \"n\" has the \"initial_value\" \"abc\", which is not "
                    "a whole number (invalid stoi argument)"},
        {Parameter(1, 1, "real", "r", "abc"),
         where(3) + "1 (base_valueref 1) \"r\" has the \"initial_value\" \"abc\", which is not "
                    "a real number (invalid stod argument)"},
        {Parameter(1, 1, "real", "r", "1e999"),
         where(3) + "1 (base_valueref 1) \"r\" has the \"initial_value\" \"1e999\", which is "
                    "not a real number (stod argument out of range)"},
        {Parameter(1, 3, "real", "r", "1,,2"),
         where(3) + "1 (base_valueref 1) \"r[2]\" has the \"initial_value\" \"\", which is not "
                    "a real number (invalid stod argument)"},
        {Parameter(4, 1, "real", "ok", "1") + Input(5, 1, "L", "u", "x"),
         where(4) + "2 (base_valueref 5) \"L.u\" has the \"initial_value\" \"x\", which is "
                    "not a real number (invalid stod argument)"},
        {Parameter(4, 1, "real", "ok", "1") + Parameter(7, -1, "real", "r", ""),
         where(4) + "2 (base_valueref 7) has the \"signal_size\" -1; it must be 0 or more"},
        {Input(3, 2, "L", "u", "1,2,3"),
         where(3) + "1 (base_valueref 3) has 3 elements in \"initial_value\", more than its "
                    "\"signal_size\" 2"},
        {"<variable causality=\"output\" base_valueref=\"2\" signal_size=\"1\" korvo_obj=\"L\"/>",
         where(3) + "1 (base_valueref 2) has no \"korvo_port\" attribute"},
        {"<variable causality=\"input\" base_valueref=\"2\" signal_size=\"1\" korvo_obj=\"L\" "
         "korvo_port=\"u\"/>",
         where(3) + "1 (base_valueref 2) has no \"initial_value\" attribute"},
        {"<variable causality=\"parameter\" base_valueref=\"2\" signal_size=\"1\" type=\"real\" "
         "initial_value=\"\"/>",
         where(3) + "1 (base_valueref 2) has no \"name\" attribute"},
        {"<variable base_valueref=\"2\" signal_size=\"1\"/>",
         where(3) + "1 has no \"causality\" attribute"},
        {"<variable causality=\"input\" signal_size=\"1\"/>",
         where(3) + "1 has no \"base_valueref\" attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables);
        // MakeArrays runs inside the lambda too, so a case passes whether the error comes from
        // reading the file or from filling the arrays.
        EXPECT_EQ(ErrorOf([&] { Read(c.variables).MakeArrays(); }), c.text);
    }
}

// A missing file and malformed XML give the same message; a well-formed file with another root
// element gets its own.
TEST_F(MappingFile, FilesThatCannotBeReadAreNamed) {
    const std::string missing = dir.File("missing.xml");
    EXPECT_EQ(ErrorOf([&] { IoMapping::Read(missing); }), "Could not load " + missing);
    // The start tag is never closed with ">", which makes the file malformed XML.
    testsupport::WriteFile(file, "<iomapping><variable causality=\"input\"</iomapping>");
    EXPECT_EQ(ErrorOf([&] { IoMapping::Read(file); }), "Could not load " + file);
    testsupport::WriteFile(file, "<mapping/>");
    EXPECT_EQ(ErrorOf([&] { IoMapping::Read(file); }),
              "Mapping file \"" + file + "\" has no \"iomapping\" root element");
}

// Through the master: a failing mapping gives a null instance and the error's text, and a
// good one answers the getters and setters of every type.
TEST(MappingThroughMaster, ValuesOfEveryTypeAndTheirErrors) {
    FmuDir fmu("mapping_master");
    // Reference 1 is used by an integer, a boolean and a string at once, which tests that the maps
    // are separate. The variable of type float only serves to raise the warning checked below.
    fmu.WriteMapping(
        Mapping(Input(10, 2, "L", "u", "1, 2") + Output(20, 1, "L", "y") +
                Parameter(1, 1, "integer", "n", "5") + Parameter(1, 1, "boolean", "b", "true") +
                Parameter(1, 2, "string", "s", "x,y") + Parameter(3, 1, "float", "f", "1")));
    Master master(fmu.Path());
    const fmi2Component c = master.Instantiate(fmu.Location());
    ASSERT_NE(c, nullptr) << master.Log();
    // The getters answer from the initialisation mode on.
    ASSERT_EQ(master->fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(master->fmi2EnterInitializationMode(c), fmi2OK);
    // Status 1 is fmi2Warning. FmiInstantiate leaves logging off, yet the warning arrives, and the
    // exact comparison shows that nothing else was logged up to here.
    EXPECT_EQ(master.Log(), "1|info|unknown type: float\n");
    // Empties the record so that the comparison further down sees the three expected errors alone.
    master.ClearLog();
    // References 10 and 11 are the two elements of u, and 20 is y, which starts at 0 for want of
    // an initial value.
    const fmi2ValueReference reals[3] = {10, 11, 20};
    double r[3] = {};
    EXPECT_EQ(master->fmi2GetReal(c, reals, 3, r), fmi2OK);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], 2.0);
    EXPECT_EQ(r[2], 0.0);
    const fmi2ValueReference one[1] = {1};
    fmi2Integer n = 0;
    fmi2Boolean b = 0;
    EXPECT_EQ(master->fmi2GetInteger(c, one, 1, &n), fmi2OK);
    EXPECT_EQ(master->fmi2GetBoolean(c, one, 1, &b), fmi2OK);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(b, fmi2True);

    // References 1 and 2 are the two elements of s, which started as "x" and "y".
    const fmi2ValueReference strings[2] = {1, 2};
    const fmi2String set[2] = {"first", "second"};
    EXPECT_EQ(master->fmi2SetString(c, strings, 2, set), fmi2OK);
    fmi2String got[2] = {};
    EXPECT_EQ(master->fmi2GetString(c, strings, 2, got), fmi2OK);
    EXPECT_STREQ(got[0], "first");
    EXPECT_STREQ(got[1], "second");

    // A known and then an unknown reference: the first is already written.
    const fmi2ValueReference mixed[2] = {11, 12};
    // The value -1 is used by no variable here, so finding it again in the second place shows that
    // the getter left that place untouched.
    double two[2] = {-1, -1};
    EXPECT_EQ(master->fmi2GetReal(c, mixed, 2, two), fmi2Error);
    EXPECT_EQ(two[0], 2.0);
    EXPECT_EQ(two[1], -1.0);
    const double values[2] = {8, 9};
    // The call fails on reference 12, but 8 has been stored under 11 by then; the read that
    // follows asks for the first reference only.
    EXPECT_EQ(master->fmi2SetReal(c, mixed, 2, values), fmi2Error);
    EXPECT_EQ(master->fmi2GetReal(c, mixed, 1, two), fmi2OK);
    EXPECT_EQ(two[0], 8.0);
    // Integers are not reals: the same reference in another type's map is unknown.
    EXPECT_EQ(master->fmi2GetInteger(c, reals, 1, &n), fmi2Error);
    // One line for each failed call, in call order, with status 3 for fmi2Error and an empty
    // category. The successful calls add none.
    EXPECT_EQ(master.Log(),
              "3||fmi2GetReal: the value reference 12 is no real variable of this FMU\n"
              "3||fmi2SetReal: the value reference 12 is no real variable of this FMU\n"
              "3||fmi2GetInteger: the value reference 10 is no integer variable of this FMU\n");
    master->fmi2FreeInstance(c);

    master.ClearLog();
    // The mapping is replaced while the library stays loaded. The next instantiation must fail on
    // the new text, so the file is read for each instance and not just when the master is loaded.
    fmu.WriteMapping(
        Mapping("<variable causality=\"Input\" base_valueref=\"1\" signal_size=\"1\"/>"));
    // A null instance leaves nothing to free, and the reason is found in the master's log.
    EXPECT_EQ(master.Instantiate(fmu.Location()), nullptr);
    EXPECT_EQ(master.Log(),
              "3||unknown causality: \"Input\" only input/output/parameter allowed\n");
}

} // namespace
