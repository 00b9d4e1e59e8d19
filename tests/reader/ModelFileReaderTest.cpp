/*
 * Checks how CModelFileReader turns an XML model into records for integration, objects,
 * connections and initial conditions, and which messages it raises for models it refuses. A test
 * fills a Sections value, Model joins it into one XML text, and the reader takes that text
 * together with a log built just before it. Reading happens in the reader's constructor, so errors
 * are caught around the construction, while results are fetched afterwards through getters and
 * TakeOptions. ErrorOf and OptionsOf shorten this path for tests that need just the message or
 * just the options. Tests that need real files write them into a scratch directory of their own,
 * so they share no state.
 */
#include "CExceptions.h"
#include "CIntegratorError.h"
#include "CIntegratorOptions.h"
#include "CModelFileReader.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;
using testing::StartsWith;
using testsupport::CoutCapture;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

namespace {

// The inner XML of the five sections of a model. The defaults form a model that reads without
// error, so a test states just the parts it cares about. The table tests fill it by position from
// brace lists, so the order of the constructor's parameters must stay: {"", "<Engine/>", "",
// "<Connection g.in='$q'/>"} sets the connections.
struct Sections {
    Sections(std::string variables_ = "", std::string integration_ = "<Engine/>",
             std::string objects_ = "", std::string connections_ = "",
             std::string initialization_ = "")
        : variables(std::move(variables_)), integration(std::move(integration_)),
          objects(std::move(objects_)), connections(std::move(connections_)),
          initialization(std::move(initialization_)) {}
    std::string variables; // no VARIABLES section when empty
    std::string integration;
    std::string objects;
    std::string connections;
    std::string initialization;
};

std::string Model(const Sections& s) {
    std::string xml = "<Contents>";
    // VARIABLES is the optional section, so an empty string omits its tag. The other four tags are
    // written even when empty, because the reader refuses a model that lacks one of them.
    if (!s.variables.empty())
        xml += "<VARIABLES>" + s.variables + "</VARIABLES>";
    xml += "<INTEGRATION>" + s.integration + "</INTEGRATION><OBJECTS>" + s.objects +
           "</OBJECTS><INTERCONNECTIONS>" + s.connections + "</INTERCONNECTIONS><INITIALIZATION>" +
           s.initialization + "</INITIALIZATION></Contents>";
    return xml;
}

// The message the reader raises for a model text, or "" when it reads.
std::string ErrorOf(const std::string& xml) {
    // With these levels and no file name the log stays out of the way. Tests that check log text
    // pass 3 or 4 as the second argument for the console, or 1 as the first together with a file
    // name.
    CPrintDuringExec log(0, -1, "", nullptr);
    try {
        // The third argument says what the first one is: true for the model text itself, false for
        // the path of a model file.
        CModelFileReader reader(xml, log, true);
    } catch (const CExceptions& e) {
        // The text is copied into the returned string before the exception object is destroyed.
        // Exceptions of other types are not caught here and make the calling test fail.
        return e.what();
    }
    // An accepted model gives "", so a table case that expects a message fails when the reader
    // lets its model through.
    return "";
}

// Reads a model that holds just the given INTEGRATION content and hands its options to the caller.
// The returned pointer owns them, so they outlive the reader and the log, which end with this
// function.
std::unique_ptr<CIntegratorOptionsBase> OptionsOf(const std::string& integration) {
    CPrintDuringExec log(0, -1, "", nullptr);
    Sections s;
    s.integration = integration;
    CModelFileReader reader(Model(s), log, true);
    return reader.TakeOptions();
}

// Writes the raw bytes of the values in the machine's own byte order, with no header and no count:
// five doubles make a file of 40 bytes. A reader must therefore learn the layout from elsewhere,
// here from the State elements.
void WriteDoubles(const std::string& path, const std::vector<double>& values) {
    WriteFile(path, std::string(reinterpret_cast<const char*>(values.data()),
                                values.size() * sizeof(double)));
}

TEST(ModelFileReader, ReadsRecordsInDocumentOrder) {
    Sections s;
    // k uses h before h is defined, so the order of definitions must not matter: h is 0.5 and k is
    // 2*0.5 = 1. Var counts as well as var, while the later k, the element <other> and the comment
    // must have no effect.
    s.variables = "<var Name='k' Value='2*$h'/><Var Name='h' Value='0.5'/>"
                  "<var Name='k' Value='99'/><other Name='h' Value='7'/><!-- note -->";
    // Variables are replaced inside a longer text too: $h turns '0,0:$h:4,4' into '0,0:0.5:4,4'.
    // The value of HMIN must stay the text 1e-9 in the list of settings and become a number in the
    // options alone.
    s.integration = "<Engine TOUTPUT='0,0:$h:4,4' STEPSIZE='$h' HMIN='1e-9'/>";
    // Each list element is evaluated by itself and loses its surrounding blanks, so '1+1, $h , 3'
    // becomes '2,0.5,3'. The three spellings of the tag are all read as objects.
    s.objects = "<!-- comment --><Lib SimObject='Math/Gain' Name='gain' LibName='base' "
                "K='$k' Zero='0.000123456789' List='1+1, $h , 3' Word='abc'/>"
                "<lib Name='other'/><LIB SimObject='Src/Sine' Name='sine' LibName='./my'/>";
    // One Connection element can carry several connections, one per attribute: the attribute name
    // gives the input, its value the source. The two Connection elements yield three records, and
    // <Ignored> yields none.
    s.connections = "<Connection gain.in='sine.out' other.u='2*0.5, 3'/><Ignored a.b='c.d'/>"
                    "<Connection sine.w='$k'/>";
    // Again one record per attribute, here with the values as numbers: '1, 2, $k' gives 1, 2, 1
    // and '-1e3' gives -1000.
    s.initialization = "<InitialCondition gain.x='1, 2, $k' other.z='-1e3'/>";
    CPrintDuringExec log(0, -1, "", nullptr);
    CModelFileReader reader(Model(s), log, true);

    const auto integration = reader.GetIntegration();
    EXPECT_EQ(integration.type, "Engine");
    // The settings keep the order of the attributes, which ElementsAre checks. The object
    // parameters further down come sorted by name instead: Zero is written second but expected
    // last.
    EXPECT_THAT(integration.settings, ElementsAre(Pair("TOUTPUT", "0,0:0.5:4,4"),
                                                  Pair("STEPSIZE", "0.5"), Pair("HMIN", "1e-9")));

    const auto objects = reader.GetObjects();
    // An assertion rather than an expectation, because the lines below index the vector and would
    // read past its end if objects were lost.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].tag, "Lib");
    EXPECT_EQ(objects[0].name, "gain");
    EXPECT_EQ(objects[0].className, "Math/Gain");
    EXPECT_EQ(objects[0].libName, "base");
    // The first definition of k wins; the plain number keeps all its digits.
    EXPECT_THAT(objects[0].parameters,
                ElementsAre(Pair("K", "1"), Pair("List", "2,0.5,3"), Pair("Word", "abc"),
                            Pair("Zero", "0.000123456789")));
    // The tag keeps its spelling, and the spelling matters: this 'lib' has neither class nor
    // library and is read with empty texts, whereas a 'Lib' without them is refused in
    // ErrorsCarryTheirMessages.
    EXPECT_EQ(objects[1].tag, "lib");
    EXPECT_EQ(objects[1].className, "");
    EXPECT_EQ(objects[1].libName, "");
    EXPECT_TRUE(objects[1].parameters.empty());
    EXPECT_EQ(objects[2].tag, "LIB");
    EXPECT_EQ(objects[2].libName, "./my");

    const auto connections = reader.GetConnections();
    ASSERT_EQ(connections.size(), 3u);
    // Columns are input object, input port, output object and output port. A source that is a list
    // of numbers has no port: its evaluated text, such as '1,3' from '2*0.5, 3', stands in the
    // output object and the port stays empty.
    const std::vector<std::vector<std::string>> expected = {
        {"gain", "in", "sine", "out"}, {"other", "u", "1,3", ""}, {"sine", "w", "1", ""}};
    for (size_t i = 0; i < connections.size(); ++i) {
        const auto& c = connections[i];
        EXPECT_EQ(
            (std::vector<std::string>{c.inputObject, c.inputPort, c.outputObject, c.outputPort}),
            expected[i]);
    }

    const auto ics = reader.GetInitialConditions();
    ASSERT_EQ(ics.size(), 2u);
    EXPECT_EQ(ics[0].objectName, "gain");
    EXPECT_EQ(ics[0].stateName, "x");
    EXPECT_THAT(ics[0].values, ElementsAre(1.0, 2.0, 1.0));
    EXPECT_EQ(ics[1].objectName, "other");
    EXPECT_THAT(ics[1].values, ElementsAre(-1000.0));

    auto options = reader.TakeOptions();
    // Engine must yield the concrete type CIntegratorOptions, not merely something derived from
    // the base. The check also stops the test before a null pointer is dereferenced below.
    ASSERT_NE(dynamic_cast<CIntegratorOptions*>(options.get()), nullptr);
    EXPECT_EQ(options->stepSize, 0.5);
    EXPECT_EQ(options->minStep, 1e-9);
    EXPECT_EQ(options->outputTimes, "0,0:0.5:4,4");
    // TakeOptions gives the options away, so a second call returns null. Callers must take them
    // once and keep the pointer.
    EXPECT_EQ(reader.TakeOptions(), nullptr);
}

// Elements that are no arithmetic pass as written: arithmetic made "0:0:0:0:0:0:0:1" into 0
// and refused "::1". Arithmetic beside them is still evaluated.
TEST(ModelFileReader, AddressesRangesDatesAndFormatTextsPassAsWritten) {
    Sections s;
    s.variables = "<var Name='server' Value='0:0:0:0:0:0:0:1'/>";
    // The reader decides element by element. 'Range' splits at its comma: '0:0.1:10' is no
    // arithmetic and stays, '2*3' becomes 6. 'Start' shows what is at stake, since read as a
    // subtraction 2012-03-24 would turn into 1985. 'Backup' checks that a value which arrives
    // through a variable is left alone as well.
    s.objects = "<Lib SimObject='Tcp/Client' Name='link' LibName='bio' ServerIPAddress='::1' "
                "Backup='$server' Scoped='fe80::1%lo' Range='0:0.1:10, 2*3' Clock='10:20' "
                "Start='2012-03-24' Format='1,{:.3}'/>";
    CPrintDuringExec log(0, -1, "", nullptr);
    CModelFileReader reader(Model(s), log, true);
    const auto objects = reader.GetObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_THAT(objects[0].parameters,
                ElementsAre(Pair("Backup", "0:0:0:0:0:0:0:1"), Pair("Clock", "10:20"),
                            Pair("Format", "1,{:.3}"), Pair("Range", "0:0.1:10,6"),
                            Pair("Scoped", "fe80::1%lo"), Pair("ServerIPAddress", "::1"),
                            Pair("Start", "2012-03-24")));
}

// Engine settings match whatever the case of their names, so TOUTPUT and TOutput are two
// attributes to XML but one setting here, and the later one wins. Numbers convert by the type of
// their target: the method 2.7 is cut to 2, a switch is on above 0.5 only (0.51 is true, 0.5 is
// false), and the file name '123' stays text.
TEST(ModelFileReader, EngineSettingsFillTheOptions) {
    auto o = OptionsOf("<Engine stepsize='0.01' IntegratorMethod='2.7' LOGSTATES='0.51' "
                       "USERSSNORMINSTEADOFINFNORM='0.5' AbsTol='1e-6' RELTOL='2e-6' "
                       "HMAX='0.5' NUMCORES='perCpuCore' INITIALSTATESFILE='123' "
                       "FINALSTATESFILE='end.bin' TOUTPUT='0,0:1:2,2' TOutput='0,0:2:8,8' "
                       "FILEOUTPUT='1'/>");
    EXPECT_EQ(o->stepSize, 0.01);
    EXPECT_EQ(o->methodIndex, 2);
    EXPECT_TRUE(o->logStates);
    EXPECT_FALSE(o->useRssNorm);
    EXPECT_EQ(o->absTol, 1e-6);
    EXPECT_EQ(o->relTol, 2e-6);
    EXPECT_EQ(o->maxStep, 0.5);
    EXPECT_EQ(o->cores, "perCpuCore");
    EXPECT_EQ(o->initialStatesFile, "123");
    EXPECT_EQ(o->finalStatesFile, "end.bin");
    EXPECT_EQ(o->outputTimes, "0,0:2:8,8");
    // A numeric FILEOUTPUT is stored as a string of one character with that code, not as the digit
    // '1'. Other text, like 'gain.out' below, is kept as written.
    EXPECT_EQ(o->outputSelection, std::string(1, '\x01'));

    // The expected string has length one and holds a zero character. Written as "\0" it would
    // convert to an empty string, and the comparison would fail.
    EXPECT_EQ(OptionsOf("<Engine FILEOUTPUT='0'/>")->outputSelection, std::string(1, '\0'));
    EXPECT_EQ(OptionsOf("<Engine FILEOUTPUT='gain.out'/>")->outputSelection, "gain.out");
    EXPECT_FALSE(OptionsOf("<Engine LOGSTATES='0.5'/>")->logStates);
    EXPECT_EQ(OptionsOf("<Engine INTEGRATORMETHOD='-1'/>")->methodIndex, -1);
    // 65538 is 65536 + 2 and comes out as 2, so an index beyond 16 bits wraps instead of raising
    // an error, while -1 above keeps its sign.
    EXPECT_EQ(OptionsOf("<Engine INTEGRATORMETHOD='65538'/>")->methodIndex, 2);
}

TEST(ModelFileReader, SundialsSettingsFillTheirRecordAndStayListed) {
    CPrintDuringExec log(0, -1, "", nullptr);
    Sections s;
    // Sundials settings also match in any case. Unlike Engine, which raises an error for an
    // unknown setting, Sundials accepts foo and keeps it in the list, which is why eight settings
    // are expected below.
    s.integration = "<Sundials T_END='20' dt='0.5' reltol='1e-7' jtype='3' Cvode_Method='ADAMS' "
                    "lin_type='dense' erkstepsetmaxstep='0.2' foo='bar'/>";
    CModelFileReader reader(Model(s), log, true);
    EXPECT_EQ(reader.GetIntegration().type, "Sundials");
    EXPECT_EQ(reader.GetIntegration().settings.size(), 8u);
    auto o = reader.TakeOptions();
    ASSERT_NE(dynamic_cast<CIntegratorOptionsSundials*>(o.get()), nullptr);
    EXPECT_EQ(o->endTime, 20.0);
    EXPECT_EQ(o->outputStep, 0.5);
    // No output times are given, so they are built from dt and T_END as start, step and end. The
    // numbers carry six decimals: 0.5 and 20 appear as 0.500000 and 20.000000.
    EXPECT_EQ(o->outputTimes, "0.000000,0.000000:0.500000:20.000000,20.000000");
    EXPECT_EQ(o->relTol, 1e-7);
    EXPECT_EQ(o->jacobianType, "none");
    EXPECT_EQ(o->methodName, "ADAMS");
    EXPECT_EQ(o->linearSolver, "dense");
    EXPECT_EQ(o->maxStep, 0.2);
}

// Messages are compared as a whole, so changing a word, a quote or a line break in one means
// changing it here. They also fix the order of work: variables are substituted first and
// arithmetic is evaluated next, each step with its own wording. With K='$q*2' the failure is the
// undefined variable, and with K='1, 2*-3' it is the evaluation, which quotes the list with its
// blanks already gone.
TEST(ModelFileReader, ErrorsCarryTheirMessages) {
    // what appears just in the trace of a failing case, sections is filled by position, and
    // message is the full expected text.
    struct Case {
        const char* what;
        Sections sections;
        const char* message;
    };
    // Some rows rest on small differences. The count of integrator elements skips <Other>, so
    // three children are reported as 2. Engine names appear in upper case (<STEPSIZE>) and
    // Sundials names in lower case (<t_end>), however the model spells them. A blank number and a
    // text that is no number have separate messages. INTEGRATION substitutes variables but refuses
    // '2*3', which a parameter would accept. '&#9;' and '&#10;' reach the reader as a real tab and
    // line break, and the message shows them escaped again.
    const Case cases[] = {
        {"neither integrator",
         {"", "<Other/>"},
         "Contents::INTEGRATION can only contain Engine or Sundials childelements"},
        // A second integrator element would be dropped with its settings.
        {"both integrators",
         {"", "<Sundials t_end='5'/><Other/><Engine STEPSIZE='0.1'/>"},
         "Contents::INTEGRATION holds 2 integrator elements (Sundials, Engine); it must hold "
         "exactly one, Engine or Sundials."},
        {"two Engine elements",
         {"", "<Engine/><Engine TOUTPUT='5'/>"},
         "Contents::INTEGRATION holds 2 integrator elements (Engine, Engine); it must hold "
         "exactly one, Engine or Sundials."},
        {"text for a number setting",
         {"", "<Engine StepSize='abc'/>"},
         "The tag <STEPSIZE> is not a valid integrator option."},
        {"arithmetic is not evaluated in INTEGRATION",
         {"", "<Engine STEPSIZE='2*3'/>"},
         "The tag <STEPSIZE> is not a valid integrator option."},
        {"unknown setting",
         {"", "<Engine FOO='1'/>"},
         "The tag <FOO> is not a valid integrator option."},
        {"blank number",
         {"", "<Engine HMAX=' '/>"},
         "The setting for tag <HMAX> could not be read."},
        {"blank Sundials number",
         {"", "<Sundials T_End=' '/>"},
         "The setting for tag <t_end> could not be read."},
        {"undefined variable in a setting",
         {"", "<Engine STEPSIZE='$q'/>"},
         "Contents::INTEGRATION:Engine:STEPSIZE' Unable to substitute variable in attribute '$q'. "
         "message: Undefined variable: $q"},
        {"Lib without class",
         {"", "<Engine/>", "<Lib Name='g' LibName='base'/>"},
         "Input specified a simobject without a class. The <SimObject> parameter must be "
         "defined.\n"},
        {"without name",
         {"", "<Engine/>", "<Lib SimObject='Math/Gain' LibName='base'/>"},
         "Input specified a simobject without a name. The <Name> parameter must be defined.\n"},
        {"Lib without library",
         {"", "<Engine/>", "<Lib SimObject='Math/Gain' Name='g'/>"},
         "Input specified a simobject without a library reference. The <LibName> parameter "
         "must be defined.\n"},
        {"whitespace in name",
         {"", "<Engine/>", "<Lib SimObject='S' Name='a&#9;b' LibName='base'/>"},
         "Input specified a simobject with whitespace in name. The <Name> parameter cannot "
         "contain any whitespace.\nThe name is \"a\\tb\"."},
        // A line break or a ";" in a name would break the columns of the results file.
        {"line break in name",
         {"", "<Engine/>", "<Lib SimObject='S' Name='a&#10;b' LibName='base'/>"},
         "Input specified a simobject with whitespace in name. The <Name> parameter cannot "
         "contain any whitespace.\nThe name is \"a\\nb\"."},
        {"semicolon in name",
         {"", "<Engine/>", "<Lib SimObject='S' Name='a;b' LibName='base'/>"},
         "Input specified a simobject with a \";\" in its name \"a;b\". The <Name> parameter "
         "cannot contain \";\", which separates the columns of the results file."},
        // "nan" is no object: a source that is no port must be a list of finite numbers.
        {"nan as a source",
         {"", "<Engine/>", "", "<Connection g.in='nan'/>"},
         "The connection 'g.in' has the source 'nan', which is no object port and not a list of "
         "finite numbers."},
        {"nan in a list source",
         {"", "<Engine/>", "", "<Connection g.in='1, NaN'/>"},
         "The connection 'g.in' has the source '1,NaN', which is no object port and not a list "
         "of finite numbers."},
        {"nan in an initial condition",
         {"", "<Engine/>", "", "", "<InitialCondition m.x='1,nan'/>"},
         "Unable to read initial condition 'm.x'. The offending string is: '1,nan'. message: "
         "invalid stod argument"},
        {"trailing text in an initial condition",
         {"", "<Engine/>", "", "", "<InitialCondition m.x='2 m'/>"},
         "Unable to read initial condition 'm.x'. The offending string is: '2 m'. message: "
         "invalid stod argument"},
        {"text in OBJECTS",
         {"", "<Engine/>", "<Lib SimObject='S' Name='a' LibName='b'/>stray"},
         "Error in input file: Non element data in OBJECTS tag"},
        {"undefined variable in a parameter",
         {"", "<Engine/>", "<Lib SimObject='S' Name='g' LibName='b' K='$q*2'/>"},
         "SimObject: 'g' Unable to substitute variable in parameter 'K'. message: Undefined "
         "variable: $q*2"},
        {"self-referring variable",
         {"<var Name='a' Value='$b+1'/><var Name='b' Value='2*$a'/>", "<Engine/>",
          "<Lib SimObject='S' Name='g' LibName='b' K='$a'/>"},
         "SimObject: 'g' Unable to substitute variable in parameter 'K'. message: Variable 'a' "
         "refers to itself (a -> b -> a) in: $a"},
        {"operator without operand",
         {"", "<Engine/>", "<Lib SimObject='S' Name='g' LibName='b' K='1, 2*-3'/>"},
         "SimObject: 'g' Unable to evaluate parameter 'K'. The offending string is: '1,2*-3'. "
         "message: Cannot evaluate '2*-3': the operator '*' lacks an operand."},
        {"undefined variable in a connection",
         {"", "<Engine/>", "", "<Connection g.in='$q'/>"},
         "Unable to substitute variable in connection 'g.in'. The offending string is: '$q'. "
         "message: Undefined variable: $q"},
        {"unbalanced connection",
         {"", "<Engine/>", "", "<Connection g.in='(1'/>"},
         "Unable to evaluate connection 'g.in'. The offending string is: '(1'. message: Cannot "
         "evaluate '(1': unbalanced parentheses, a '(' is not closed."},
        {"undefined variable in an initial condition",
         {"", "<Engine/>", "", "", "<InitialCondition m.x='1,$q'/>"},
         "Unable to substitute variable in intital condition 'm.x'. The offending string is: "
         "'1,$q'. message: Undefined variable: 1,$q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(Model(c.sections)), c.message);
    }
    // TinyXML's account of what is wrong follows the message.
    EXPECT_EQ(ErrorOf("<Contents>\n<INTEGRATION>\n</Contents>"),
              "Could not interpret input XML string defining the model! Error reading end tag. "
              "at line 3, column 1.");
    // Only the start is fixed here, which leaves the position reported for an empty text open.
    EXPECT_THAT(ErrorOf(""), StartsWith("Could not interpret input XML string defining the "
                                        "model! Error document empty."));
}

// Leaves out one required section at a time. The sections that remain are empty tags, which count
// as present, so the message can come from nothing but the missing one.
TEST(ModelFileReader, EachMissingSectionIsNamed) {
    const std::string integration = "<INTEGRATION><Engine/></INTEGRATION>";
    const std::string objects = "<OBJECTS/>", connections = "<INTERCONNECTIONS/>";
    const std::string init = "<INITIALIZATION/>";
    struct Case {
        std::string body;
        const char* message;
    } const cases[] = {
        {objects + connections + init, "Could not find Contents::INTEGRATION in input file!"},
        {integration + connections + init, "Could not find objects in input file!"},
        {integration + objects + init, "Could not find interconnections in input file!"},
        {integration + objects + connections,
         "Could not find 'INITIALIZATION' section in input file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorOf("<Contents>" + c.body + "</Contents>"), c.message);
    }
    // With a root other than <Contents> the message is that of a missing INTEGRATION, even though
    // the element is there under the wrong parent.
    EXPECT_EQ(ErrorOf("<Other>" + integration + "</Other>"),
              "Could not find Contents::INTEGRATION in input file!");

    // VARIABLES may be missing: the model reads, and only a debug line tells of it. The capture
    // starts before the log and the reader exist, and level 4 lets debug lines through.
    CoutCapture out;
    CPrintDuringExec log(0, 4, "", nullptr);
    CModelFileReader reader(
        "<Contents>" + integration + objects + connections + init + "</Contents>", log, true);
    EXPECT_THAT(out.Text(), HasSubstr("Debug:       No variable section in input file\n"));
}

TEST(ModelFileReader, ErrorsAreLoggedAtLevelOne) {
    ScratchDir dir("reader_log");
    {
        // The inner block destroys the log before the file is read back, so the check sees the
        // finished file.
        CPrintDuringExec log(1, -1, dir.File("run.log"), nullptr);
        Sections s;
        s.objects = "<Lib SimObject='S' Name='g' LibName='b' K='$q'/>";
        // The error must be both logged and thrown: writing it to the log does not replace the
        // exception.
        EXPECT_THROW(CModelFileReader(Model(s), log, true), CExceptions);
    }
    // The inner message first, then the section's, which ends with it.
    const std::string text = ReadFile(dir.File("run.log"));
    EXPECT_THAT(text, StartsWith("ERROR!       Undefined variable: $q\nERROR!       SimObject: "
                                 "'g' Unable to substitute variable in parameter 'K'."));
}

TEST(ModelFileReader, ReadsModelFilesAndNamesThoseItCannotOpen) {
    ScratchDir dir("reader_files");
    const std::string good = dir.File("model.xml");
    // An XML declaration on a line of its own may come before the root. Model({}) is the smallest
    // model the defaults give.
    WriteFile(good, "<?xml version='1.0'?>\n" + Model({}));
    CPrintDuringExec log(0, -1, "", nullptr);
    EXPECT_EQ(CModelFileReader(good, log, false).GetIntegration().type, "Engine");

    const std::string bad = dir.File("bad.xml");
    // The two opening tags take 10 + 9 = 19 characters, so the end tag that does not match starts
    // at column 20, the place the message must give.
    WriteFile(bad, "<Contents><OBJECTS></Contents>");
    // TinyXML gives no place for an element left open at the end of the text.
    const std::string unclosed = dir.File("open.xml");
    WriteFile(unclosed, "<Contents>\r\n  <INTEGRATION>\r\n  <Engine/>");
    const std::string cwd = std::filesystem::current_path().string();
    const std::string relative = "no_such_model.xml";
    // path is what the reader gets and shown is what the message prints. They differ for the
    // relative path, which must appear as an absolute one so that the user sees where the file was
    // looked for.
    struct Case {
        std::string path, shown, detail;
    } const cases[] = {
        {relative, cwd + "/" + relative, " The file does not exist."},
        {bad, bad, " Error reading end tag. at line 1, column 20."},
        {unclosed, unclosed,
         " Error reading Element value. at line 3, column 12 (the end of the text)."},
        {dir.Path(), dir.Path(), " It is not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            CModelFileReader reader(c.path, log, false);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            // A file that cannot be opened and one that is not well-formed share the same
            // sentence. Only the detail at its end tells them apart.
            EXPECT_EQ(std::string(e.what()), "Could not open input file " + c.shown +
                                                 ". Check the path and the XML conformance!" +
                                                 c.detail);
        }
    }

    // Errors about elements name the model file.
    const std::string missing = dir.File("missing.xml");
    // This model lacks INTEGRATION and the other sections too, yet the expected message is about
    // <var>, so VARIABLES has to be read before the missing sections are noticed. The element is
    // on the third line, and the message names the path where a model given as text has "the model
    // text".
    WriteFile(missing, "<Contents>\n<VARIABLES>\n<var Name='a'/>\n</VARIABLES>\n</Contents>");
    try {
        CModelFileReader reader(missing, log, false);
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        EXPECT_EQ(std::string(e.what()), "Missing attribute 'Value' in element <var> at line 3 of "
                                         "model file '" +
                                             missing + "'.");
    }
}

TEST(ModelFileReader, FromFileBlocksComeFromTheBinaryFile) {
    ScratchDir dir("reader_fromfile");
    const std::string bin = dir.File("ic.bin");
    WriteDoubles(bin, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5});
    Sections s;
    // Range is first and end, with the end left out, and Dimension is the number of doubles per
    // block. For m, x takes blocks 2 and 3 with three values each, z with 4,4 takes nothing, and y
    // takes the seventh and last value. The element for n starts again at the beginning of the
    // same file: w has two blocks without values, so p gets 0.5 and 1.5. The doubles left over
    // after that are no error.
    s.initialization = "<FromFile SimObjectName='m' FileName='" + bin +
                       "'><State Name='x' Dimension='3' Range='2,4'/>"
                       "<State Name='z' Dimension='2' Range='4,4'/>"
                       "<State Name='y' Dimension='1' Range='0,1'/></FromFile>"
                       "<InitialCondition m.v='9'/>"
                       "<FromFile SimObjectName='n' FileName='" +
                       bin + "'><State Name='w' Dimension='0' Range='0,2'/>" +
                       "<State Name='p' Dimension='2' Range='0,1'/></FromFile>";
    CoutCapture out;
    CPrintDuringExec log(0, 3, "", nullptr);
    CModelFileReader reader(Model(s), log, true);
    const auto ics = reader.GetInitialConditions();
    // One row per block, with the block number appended to the state name. The InitialCondition
    // record m.v comes first although it stands between the two FromFile elements, and z has no
    // row because its range is empty.
    struct Expected {
        const char* object;
        const char* state;
        std::vector<double> values;
    } const expected[] = {
        {"m", "v", {9}},
        {"m", "x_2", {0.5, 1.5, 2.5}},
        {"m", "x_3", {3.5, 4.5, 5.5}},
        {"m", "y_0", {6.5}},
        {"n", "w_0", {}},
        {"n", "w_1", {}},
        {"n", "p_0", {0.5, 1.5}},
    };
    ASSERT_EQ(ics.size(), std::size(expected));
    for (size_t i = 0; i < ics.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ics[i].objectName, expected[i].object);
        EXPECT_EQ(ics[i].stateName, expected[i].state);
        EXPECT_EQ(ics[i].values, expected[i].values);
    }
    EXPECT_THAT(out.Text(),
                HasSubstr("Info:        Found binary initial conditions for <m> in binary file: " +
                          bin + "\n"));
    // The empty range yields no record but is still logged, with its bounds as written.
    EXPECT_THAT(out.Text(), HasSubstr("Info:        Read initial condition <m>.<z>[4,4]\n"));
}

TEST(ModelFileReader, FromFileProblemsNameTheElementAndTheFile) {
    ScratchDir dir("reader_fromfile_errors");
    const std::string bin = dir.File("short.bin");
    WriteDoubles(bin, {1, 2, 3, 4, 5});
    // 15 bytes are 8 + 7, and the last seven must not count as a value, so the message speaks of 1
    // double left.
    WriteFile(dir.File("odd.bin"), std::string(15, '\0')); // one whole double only
    auto model = [](const std::string& fromFile) {
        Sections s;
        s.initialization = fromFile;
        return Model(s);
    };
    const std::string where = " at line 1 of the model text";
    // The size cases follow the count of values left. In the five-double file x takes 2 x 2 = 4,
    // so 1 is left where y asks for 1 x 2. The range from -2147483648 to 2147483647 has 4294967295
    // blocks, more than a 32-bit int can hold, so the difference must be formed in a wider type.
    // With Dimension 0 no file is ever too short, which is why the number of such blocks has a
    // limit of its own, 1000000.
    struct Case {
        std::string fromFile;
        std::string message;
    } const cases[] = {
        {"<FromFile FileName='" + bin + "'/>",
         "Missing attribute 'SimObjectName' in element <FromFile>" + where + "."},
        {"<FromFile SimObjectName='m'/>",
         "Missing attribute 'FileName' in element <FromFile>" + where + "."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Dimension='1' Range='0,1'/></FromFile>",
         "Missing attribute 'Name' in element <State>" + where + "."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Range='0,1'/></FromFile>",
         "Missing attribute 'Dimension' in element <State>" + where + "."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='1'/></FromFile>",
         "Missing attribute 'Range' in element <State>" + where + "."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='1' Range='3'/></FromFile>",
         "The attribute Range=\"3\" of element <State>" + where +
             " needs two integers, first and end."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='1' Range='0,x'/></FromFile>",
         "The attribute Range=\"0,x\" of element <State>" + where +
             " does not read as integers: invalid stoi argument"},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='two' Range='0,1'/></FromFile>",
         "The attribute Dimension=\"two\" of element <State>" + where + " is not an integer."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='0' Range='0,2000000000'/></FromFile>",
         "The attribute Range=\"0,2000000000\" of element <State>" + where +
             " asks for 2000000000 blocks without values; at most 1000000 are allowed."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='2' Range='0,2'/>"
             "<State Name='y' Dimension='2' Range='0,1'/></FromFile>",
         CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed) + " Binary file '" +
             bin + "' of element <FromFile>" + where +
             " has 1 doubles left where the element <State>" + where + " asks for 1 x 2."},
        {"<FromFile SimObjectName='m' FileName='" + dir.File("odd.bin") +
             "'><State Name='x' Dimension='2' Range='0,1'/></FromFile>",
         CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed) + " Binary file '" +
             dir.File("odd.bin") + "' of element <FromFile>" + where +
             " has 1 doubles left where the element <State>" + where + " asks for 1 x 2."},
        {"<FromFile SimObjectName='m' FileName='" + bin +
             "'><State Name='x' Dimension='2147483647' Range='-2147483648,2147483647'/>"
             "</FromFile>",
         CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotParsed) + " Binary file '" +
             bin + "' of element <FromFile>" + where +
             " has 5 doubles left where the element <State>" + where +
             " asks for 4294967295 x 2147483647."},
        {"<FromFile SimObjectName='m' FileName='" + dir.File("none.bin") + "'/>",
         CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotOpened) + " Binary file '" +
             dir.File("none.bin") + "' of element <FromFile>" + where + "."},
        {"<FromFile SimObjectName='m' FileName='" + dir.Path() + "'/>",
         CIntegratorErrorText(IntegratorErrorCode::kInitialStatesNotOpened) + " Binary file '" +
             dir.Path() + "' of element <FromFile>" + where + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromFile);
        // ErrorOf runs each model on a new reader, so no position in a binary file carries over
        // from one case to the next.
        EXPECT_EQ(ErrorOf(model(c.fromFile)), c.message);
    }
}

} // namespace
