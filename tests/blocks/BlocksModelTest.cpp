/*
 * Runs whole models built from XML text and checks what the blocks compute, write to files and
 * report as errors. Each test joins objects and connections into one model, runs it through
 * ModelTest in a named work area, and compares the result table, the log or a sink's own file with
 * hand-worked or closed-form values. Tests that need only the table call Run; those that watch
 * single steps or the end of a run hold the simulation from Build and destroy it before they read
 * the table, the CSV file or the log. The two tests of faulty parameters expect Build itself to
 * throw.
 */
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <stdexcept>

using testsupport::ModelTest;
using testsupport::ModelXml;
using testsupport::ReadFile;

namespace {

// Marks both an expected NaN and a column without rows. It equals nothing, itself included, so
// compare it through ExpectSame.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text of extra goes into the tag as it stands, so it must be complete attributes with their
// quotes, such as PortWidth="3". Nothing is escaped.
std::string Lib(const std::string& key, const std::string& name, const std::string& extra = "") {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

// The input, written Object.Port, becomes the name of the attribute. The source is either another
// Object.Port or a list of literal numbers such as "0,2,0", which feeds a constant.
std::string Connect(const std::string& input, const std::string& source) {
    return "<Connection " + input + "=\"" + source + "\"/>";
}

// The row of values of object.port at the first output time.
std::vector<double> FirstRow(const testsupport::ResultsTable& table, const std::string& object,
                             const std::string& port, int width) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i) {
        const auto column = table.Column(object, port + "_" + std::to_string(i));
        // An empty column gives NaN instead of reading element 0 of an empty vector, so a
        // comparison with an expected number fails with a message and does not crash.
        values.push_back(column.empty() ? kNaN : column[0]);
    }
    return values;
}

// Equal element by element, NaN matching NaN.
void ExpectSame(const std::vector<double>& expected, const std::vector<double>& actual) {
    // ASSERT_EQ leaves only this helper, not the calling test, but it keeps the loop from reading
    // past the end of the shorter vector.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // NaN never equals NaN, so EXPECT_EQ would fail on a matching pair.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << "element " << i << ": " << actual[i];
        else
            EXPECT_EQ(expected[i], actual[i]) << "element " << i;
    }
}

// Truth in the signal blocks: anything but 0 is true (a NaN too), outputs are 1 and 0.
TEST(BlocksModel, LogicalBlocksCountNaNAsTrue) {
    struct Case {
        const char* key;
        const char* name;
        // Further attributes of the Lib tag, empty when the defaults will do.
        std::string extra;
        // Pairs of input port and source; the name of the case's object is put before the port
        // below.
        std::vector<std::pair<const char*, const char*>> inputs;
        // The expected row. Its length also sets how many output columns are read.
        std::vector<double> out;
    };
    // "Nan" is 0/0; "Mixed" is (NaN, 2, 0).
    const Case cases[] = {
        {"Boolean/And", "and_0_nan", "", {{"In1", "0"}, {"In2", "Nan.Out"}}, {0}},
        {"Boolean/And", "and_nan_nan", "", {{"In1", "Nan.Out"}, {"In2", "Nan.Out"}}, {1}},
        {"Boolean/And", "and_half_neg", "", {{"In1", "0.5"}, {"In2", "-2"}}, {1}},
        {"Boolean/And", "and_half_0", "", {{"In1", "0.5"}, {"In2", "0"}}, {0}},
        {"Boolean/Or", "or_0_0", "", {{"In1", "0"}, {"In2", "0"}}, {0}},
        {"Boolean/Or", "or_0_nan", "", {{"In1", "0"}, {"In2", "Nan.Out"}}, {1}},
        {"Boolean/Or", "or_half_0", "", {{"In1", "0.5"}, {"In2", "0"}}, {1}},
        {"Boolean/Not", "not_nan", "", {{"In", "Nan.Out"}}, {0}},
        {"Boolean/Not", "not_0", "", {{"In", "0"}}, {1}},
        {"Boolean/Not", "not_neg", "", {{"In", "-2"}}, {0}},
        {"Boolean/Equal", "eq_nan_nan", "", {{"In1", "Nan.Out"}, {"In2", "Nan.Out"}}, {0}},
        {"Boolean/Equal", "eq_half_half", "", {{"In1", "0.5"}, {"In2", "0.5"}}, {1}},
        {"Boolean/Equal", "eq_half_neg", "", {{"In1", "0.5"}, {"In2", "-2"}}, {0}},
        {"Math/Logic",
         "logic_or",
         "PortWidth=\"3\" Type=\"Or\"",
         {{"In1", "Mixed.Out"}, {"In2", "0,0,0"}},
         {1, 1, 0}},
        {"Math/Logic",
         "logic_and",
         "PortWidth=\"3\" Type=\"and\"",
         {{"In1", "Mixed.Out"}, {"In2", "1,0,1"}},
         {1, 0, 0}},
        // xor is 1 while at most one input is true, none included.
        {"Math/Logic",
         "logic_xor",
         "PortWidth=\"3\" NumInput=\"3\" Type=\"XOR\"",
         {{"In1", "Mixed.Out"}, {"In2", "0,0,0"}, {"In3", "1,0,0"}},
         {0, 1, 1}},
    };
    // Both sources divide element by element: Nan is 0/0, and Mixed is (0/0, 2/1, 0/1) = (NaN, 2,
    // 0).
    std::string objects =
        Lib("Math/Divide", "Nan") + Lib("Math/Divide", "Mixed", "PortWidth=\"3\"");
    std::string connections = Connect("Nan.In1", "0") + Connect("Nan.In2", "0") +
                              Connect("Mixed.In1", "0,2,0") + Connect("Mixed.In2", "0,1,1");
    // All cases share one model and one run. Each case name becomes an object name, so the names
    // must differ from each other and from the two sources.
    for (const auto& c : cases) {
        objects += Lib(c.key, c.name, c.extra);
        for (const auto& input : c.inputs)
            connections += Connect(std::string(c.name) + "." + input.first, input.second);
    }
    ModelTest test("logic");
    test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" "
                      "FILEOUTPUT=\"objects:all\"",
                      objects, connections));
    const auto table = test.Results();
    ASSERT_FALSE(table.rows.empty());
    // Checks the shared source first, so that a wrong quotient is not mistaken for a wrong logical
    // block.
    ExpectSame({kNaN, 2, 0}, FirstRow(table, "Mixed", "Out", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For logic_xor the elements have 2, 1 and 0 true inputs: (NaN, 0, 1), (2, 0, 0) and (0,
        // 0, 0). That gives the row 0, 1, 1.
        ExpectSame(c.out, FirstRow(table, c.name, "Out", static_cast<int>(c.out.size())));
    }
}

// Follows one vector through split, join and selection, and one control signal through four
// switches that differ only in SwitchType.
TEST(BlocksModel, RoutingByIndex) {
    const std::string objects =
        Lib("Src/Constant", "Vec", "Value=\"1,2,3,4,5\"") +
        Lib("Signal/Demux", "D", "NumOutput=\"2\" OutPortWidth1=\"2\" OutPortWidth2=\"3\"") +
        Lib("Signal/Mux", "M", "NumInput=\"2\" InPortWidth1=\"3\" InPortWidth2=\"2\"") +
        Lib("Signal/Selector", "Sel", "PortWidth=\"5\" OutputIndex=\"4,0,0,2\"") +
        Lib("Math/Divide", "Ctl", "PortWidth=\"4\"") +
        Lib("Signal/Switch", "Gt", "PortWidth=\"4\"") +
        Lib("Signal/Switch", "Lt", "PortWidth=\"4\" SwitchType=\"LT\"") +
        Lib("Signal/Switch", "Eq", "PortWidth=\"4\" SwitchType=\"==\"") +
        Lib("Signal/Switch", "Ne", "PortWidth=\"4\" SwitchType=\"!=\"") +
        Lib("System/Passthrough", "P", "PortWidth=\"4\"");
    // The mux takes the demux outputs in swapped order, so M.Out is (3,4,5) followed by (1,2). Ctl
    // divides (0,0,1,-1) by (1,0,1,1) to give each switch a zero, a NaN, a positive and a negative
    // control.
    std::string connections = Connect("D.In", "Vec.Out") + Connect("M.In1", "D.Out2") +
                              Connect("M.In2", "D.Out1") + Connect("Sel.In", "M.Out") +
                              Connect("Ctl.In1", "0,0,1,-1") + Connect("Ctl.In2", "1,0,1,1") +
                              Connect("P.In", "Ne.Out");
    // In1 holds positive tens and In3 negative units, so each output value shows both which input
    // was passed and which element it came from.
    for (const char* s : {"Gt", "Lt", "Eq", "Ne"})
        connections += Connect(std::string(s) + ".In1", "10,20,30,40") +
                       Connect(std::string(s) + ".In2", "Ctl.Out") +
                       Connect(std::string(s) + ".In3", "-1,-2,-3,-4");
    ModelTest test("routing");
    test.Run(ModelXml("TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\" "
                      "FILEOUTPUT=\"objects:all\"",
                      objects, connections));
    const auto table = test.Results();
    ASSERT_FALSE(table.rows.empty());
    ExpectSame({1, 2}, FirstRow(table, "D", "Out1", 2));
    ExpectSame({3, 4, 5}, FirstRow(table, "D", "Out2", 3));
    ExpectSame({3, 4, 5, 1, 2}, FirstRow(table, "M", "Out", 5));
    // Indices count from 0 and may repeat: 4,0,0,2 picks 2, 3, 3 and 5 from (3,4,5,1,2).
    ExpectSame({2, 3, 3, 5}, FirstRow(table, "Sel", "Out", 4));
    // Control (0, NaN, 1, -1): a NaN fails every comparison but "not equal".
    ExpectSame({0, kNaN, 1, -1}, FirstRow(table, "Ctl", "Out", 4));
    // Without a SwitchType the switch passes In1 only where the control is above 0, here the third
    // element.
    ExpectSame({-1, -2, 30, -4}, FirstRow(table, "Gt", "Out", 4));
    // LT passes In1 at control 0 as well as at -1; only the positive control and the NaN lead to
    // In3.
    ExpectSame({10, -2, -3, 40}, FirstRow(table, "Lt", "Out", 4));
    ExpectSame({10, -2, -3, -4}, FirstRow(table, "Eq", "Out", 4));
    // The NaN counts as different from 0, so the second element takes In1, where the other three
    // types take In3.
    ExpectSame({-1, 20, 30, 40}, FirstRow(table, "Ne", "Out", 4));
    // The passthrough is fed by Ne and must show the same row.
    ExpectSame({-1, 20, 30, 40}, FirstRow(table, "P", "Out", 4));
}

// x'' + 3x' + 2x = u with a unit step u: x = 1/2 - e^-t + e^-2t / 2, x' = e^-t - e^-2t.
TEST(BlocksModel, LinearSystemStepResponseMatchesClosedForm) {
    ModelTest test("linear_system");
    // A and B are the equation written as a first-order system, so State_0 is x and State_1 is x'.
    // C is the identity, which makes the outputs the states, and D adds half the input to the
    // first output only. The semicolon that ends A adds no row.
    auto sim = test.Build(ModelXml(
        "TOUTPUT=\"0,0:0.1:5,5\" STEPSIZE=\"0.01\" FILEOUTPUT=\"objects:all\"",
        Lib("Math/LinearSystem", "Sys", "A=\"0, 1; -2, -3;\" B=\"0;1\" C=\"1,0;0,1\" D=\"0.5;0\""),
        Connect("Sys.In", "1")));
    EXPECT_EQ(ModelTest::RunToEnd(*sim), StepResult::kEnded);
    // The simulation goes before its results are read. Keep this order in tests that hold the
    // simulation themselves.
    sim.reset();
    const auto table = test.Results();
    // Outputs from 0 to 5 every 0.1, both ends included, make 51 rows.
    ASSERT_EQ(table.times.size(), 51u);
    const auto x = table.Column("Sys", "State_0");
    const auto v = table.Column("Sys", "State_1");
    const auto y0 = table.Column("Sys", "Out_0");
    const auto y1 = table.Column("Sys", "Out_1");
    for (size_t i = 0; i < table.times.size(); ++i) {
        const double t = table.times[i];
        SCOPED_TRACE(t);
        // At t = 0 both exponentials are 1, so x = 0.5 - 1 + 0.5 = 0 and v = 0: the states start
        // from zero. The first output already starts at 0.5.
        const double e1 = std::exp(-t), e2 = std::exp(-2 * t);
        EXPECT_NEAR(x[i], 0.5 - e1 + 0.5 * e2, 1e-6);
        EXPECT_NEAR(v[i], e1 - e2, 1e-6);
        EXPECT_NEAR(y0[i], 0.5 - e1 + 0.5 * e2 + 0.5, 1e-6); // D feeds the step through
        EXPECT_NEAR(y1[i], e1 - e2, 1e-6);
    }
}

// The block computes Cu * InU + Cv * InV. With InU = (1,1) and InV = t the rows give 1+2+t, 3+4+0
// and 0+1-t. Spaces after the separators do not matter.
TEST(BlocksModel, LinearMappingFromMatrixTexts) {
    ModelTest test("linear_mapping");
    auto sim =
        test.Build(ModelXml("TOUTPUT=\"0,0:0.5:2,2\" STEPSIZE=\"0.5\" FILEOUTPUT=\"objects:all\"",
                            Lib("Src/Clock", "Clk") + Lib("Math/LinearMapping", "Map",
                                                          "Cu=\"1,2; 3,4; 0,1\" Cv=\"1;0;-1\""),
                            Connect("Map.InU", "1,1") + Connect("Map.InV", "Clk.SimTime")));
    ModelTest::RunToEnd(*sim);
    sim.reset();
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 5u);
    // Each element of Out is also offered as a port of its own. Elements count from 0 and these
    // ports from 1, so Out_0 must equal Out1_0.
    for (int k = 0; k < 3; ++k) {
        const std::string element = "Out_" + std::to_string(k);
        const std::string numbered = "Out" + std::to_string(k + 1);
        EXPECT_EQ(table.Column("Map", element), table.Column("Map", numbered + "_0")) << numbered;
    }
    // Exact to a few units in the last place, because the coefficients and the output times,
    // multiples of 0.5, are exact in binary.
    for (size_t i = 0; i < table.times.size(); ++i) {
        const double t = table.times[i];
        EXPECT_DOUBLE_EQ(table.rows[i][table.ColumnIndex("Map", "Out_0")], 3 + t);
        EXPECT_DOUBLE_EQ(table.rows[i][table.ColumnIndex("Map", "Out_1")], 7);
        EXPECT_DOUBLE_EQ(table.rows[i][table.ColumnIndex("Map", "Out_2")], 1 - t);
    }
}

// The matrix texts' shape errors are standard exceptions that leave the constructor as they
// are, a cell that is no number names the object and the parameter; the sizes of a
// state-space system are checked against each other.
TEST(BlocksModel, MatrixErrorsStopTheBuild) {
    struct Case {
        const char* what;
        std::string objects;
        // Part of the error text, looked up with find, so more text may stand around it.
        std::string message;
    };
    const Case cases[] = {
        {"rows of the mapping differ",
         Lib("Math/LinearMapping", "Map", "Cu=\"1,2;3,4\" Cv=\"1;2;3\""),
         "The matrices Cu and Cv must have equal number of rows"},
        {"malformed row", Lib("Math/LinearMapping", "Map", "Cu=\"1,2;3\" Cv=\"1;2\""),
         "malformed matrix: \n1,2\n3\nrow:1 should have: 2 columns, has: 1"},
        {"B of the wrong height",
         Lib("Math/LinearSystem", "Sys", "A=\"0,1;-2,-3\" B=\"1\" C=\"1,0\""),
         "Simobject <Sys>, Parameter <B>: Must be 2 x 1 (rows as A), got 1 x 1"},
        // A cell that is not a number as a whole would give NaN or a cut number.
        {"nan in a matrix",
         Lib("Math/LinearSystem", "Sys", "A=\"0,nan;-2,-3\" B=\"0;1\" C=\"1,0\""),
         "Simobject <Sys>, Parameter <A>: Every value must be a number, got \"0,nan;-2,-3\""},
        {"trailing text in a matrix", Lib("Math/LinearMapping", "Map", "Cu=\"1,2x\" Cv=\"1\""),
         "Simobject <Map>, Parameter <Cu>: Every value must be a number, got \"1,2x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelTest test("matrix_errors");
        // Stays in place when Build does not throw; the search below then fails and prints it.
        std::string message = "(no error)";
        // Catches std::exception because the shape errors of the matrix texts do not arrive as
        // CExceptions.
        try {
            // The connections serve Map and Sys alike, although a case creates only one of them.
            // The expected error must therefore come from making the object, before its
            // connections matter.
            test.Build(ModelXml("STEPSIZE=\"0.1\"", c.objects,
                                Connect("Map.InU", "0,0") + Connect("Map.InV", "0") +
                                    Connect("Sys.In", "0")));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// One value per time feeds both elements of the port. A value takes over at its own time, so t = 1
// already gives 6, and the last one holds after the last time.
TEST(BlocksModel, SignalListHoldsEachValueUpToTheNextTime) {
    ModelTest test("signal_list");
    test.Run(
        ModelXml("TOUTPUT=\"0,0:0.5:3,3\" STEPSIZE=\"0.5\" FILEOUTPUT=\"objects:all\"",
                 Lib("Src/SignalList", "L", "PortWidth=\"2\" Times=\"0,1,2\" Values=\"5,6,7\"")));
    const auto table = test.Results();
    // Times 0 to 3 every 0.5 make seven rows, matching the seven expected values read by the same
    // index.
    ASSERT_EQ(table.times.size(), 7u);
    const double expected[] = {5, 5, 5, 6, 6, 7, 7}; // t = 0, 0.5, ..., 3
    for (size_t i = 0; i < table.times.size(); ++i) {
        SCOPED_TRACE(table.times[i]);
        EXPECT_EQ(table.rows[i][table.ColumnIndex("L", "Out_0")], expected[i]);
        EXPECT_EQ(table.rows[i][table.ColumnIndex("L", "Out_1")], expected[i]);
    }
}

// Out = A sin^3(2 pi (a - Start) / Period) + Bias with a = t held in [Start, Stop]; the
// second signal keeps the built-in Start 0, Stop 1, Amplitude 1, Bias 0, Period 10.
TEST(BlocksModel, SmoothTrajectoryValueAndSlope) {
    ModelTest test("trajectory");
    // The port has two elements but each parameter gives one value, which goes to the first
    // signal.
    test.Run(ModelXml(
        "TOUTPUT=\"0,0:0.01:1.5,1.5\" STEPSIZE=\"0.01\" FILEOUTPUT=\"objects:all\"",
        Lib("Src/SmoothTrajectory", "Tr",
            "PortWidth=\"2\" Start=\"0\" Stop=\"1\" Amplitude=\"2\" Bias=\"1\" Phase=\"0\" "
            "Period=\"4\"")));
    const auto table = test.Results();
    ASSERT_EQ(table.times.size(), 151u);
    const auto first = table.Column("Tr", "Out_0");
    const auto second = table.Column("Tr", "Out_1");
    // The angular frequencies 2 pi / Period of the two signals, for periods 4 and 10.
    const double w1 = 2 * M_PI / 4, w2 = 2 * M_PI / 10;
    for (size_t i = 0; i < table.times.size(); ++i) {
        // Both signals start at 0 and stop at 1, and t is never negative, so only the upper limit
        // needs applying.
        const double a = std::min(table.times[i], 1.0);
        SCOPED_TRACE(table.times[i]);
        EXPECT_NEAR(first[i], 2 * std::pow(std::sin(w1 * a), 3) + 1, 1e-5);
        EXPECT_NEAR(second[i], std::pow(std::sin(w2 * a), 3), 1e-5);
    }
    EXPECT_EQ(first[0], 1.0);
    // Row 100 is t = 1, a quarter of the period of 4: the sine is 1 there and the value is 2 * 1 +
    // 1 = 3.
    EXPECT_NEAR(first[100], 3.0, 1e-12);
    // After Stop the value must be held exactly, so this compares without a tolerance.
    EXPECT_EQ(first.back(), first[100]);
    // Central differences against d/dt = 3 A s^2 cos w, which is 0 at the start and, for a
    // quarter period ending at Stop, at the end as well.
    for (size_t i = 1; i + 1 < table.times.size(); ++i) {
        const double t = table.times[i];
        // Leaves out t = 0.99, 1.00 and 1.01. The curve stops following the sine at t = 1, and a
        // difference taken across that point matches neither side. The limit lies between one and
        // two spacings of 0.01, so rounding in the times cannot change which rows are skipped.
        if (std::abs(t - 1.0) < 0.015)
            continue;
        const double slope =
            (first[i + 1] - first[i - 1]) / (table.times[i + 1] - table.times[i - 1]);
        const double s = std::sin(w1 * t);
        // With A = 2 the derivative is 3 * 2 * s^2 * cos(w1 t), times w1 from the chain rule. Past
        // Stop the signal is constant and the slope is 0.
        const double expected = t < 1.0 ? 3 * 2 * s * s * std::cos(w1 * t) * w1 : 0.0;
        SCOPED_TRACE(t);
        // Much wider than the tolerance on the values, because a central difference has an error
        // of its own that grows with the square of the spacing.
        EXPECT_NEAR(slope, expected, 2e-3);
    }
}

TEST(BlocksModel, CsvSinkWritesHeaderAndOneRowPerStep) {
    // The integrator feeds no other object; it gives the model a state for the solver to
    // integrate. No STEPSIZE is set, so the step times are not known beforehand and the loop has
    // to record them.
    ModelTest test("csv");
    // A controlled step: trial steps and solver stages must not add rows.
    auto sim = test.Build(ModelXml(
        "TOUTPUT=\"0,0:1:2,2\" FILEOUTPUT=\"objects:states\"",
        Lib("Src/Clock", "Clk") + Lib("Src/Sine", "S", "FHz=\"1\" PhaseDeg=\"0\"") +
            Lib("Math/Integrator", "I") +
            Lib("Signal/Mux", "M", "NumInput=\"2\" InPortWidth1=\"1\" InPortWidth2=\"1\"") +
            Lib("Sink/CSV", "sink1", "PortWidth=\"2\""),
        Connect("I.In", "S.Out") + Connect("M.In1", "Clk.SimTime") + Connect("M.In2", "S.Out") +
            Connect("sink1.In", "M.Out")));
    int steps = 0;
    std::vector<double> stepTimes;
    for (;;) {
        // Taken before the step, because a row carries the time at which its step starts.
        stepTimes.push_back(sim->GetTime());
        const int result = sim->PerformSingleStep();
        ++steps;
        // The step that ends the run has been recorded by now and must have its row in the file
        // too.
        if (result != StepResult::kRunning)
            break;
    }
    sim.reset();
    const std::string text = ReadFile(test.File("sink1.csv"));
    std::istringstream lines(text);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // Without a FileName the file is named after the object, and each column after the file with
    // an element index from 0.
    EXPECT_EQ(line, "T,sink1.csv_0,sink1.csv_1");
    std::vector<std::string> rows;
    while (std::getline(lines, line))
        rows.push_back(line);
    // One row per completed step. A row from a trial step or a solver stage would make this count
    // too high.
    ASSERT_EQ(rows.size(), stepTimes.size());
    // The outputs at 0, 1 and 2 alone would give about three rows, so this makes sure that the
    // solver took steps between them.
    EXPECT_GT(rows.size(), 5u);
    EXPECT_EQ(rows[0], "0,0,0");
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        double t = 0, clock = 0, sine = 0;
        char comma1 = 0, comma2 = 0;
        std::istringstream row(rows[i]);
        // Reads number, character, number, character, number; the two characters are then checked
        // to be commas.
        row >> t >> comma1 >> clock >> comma2 >> sine;
        EXPECT_EQ(comma1, ',');
        EXPECT_EQ(comma2, ',');
        // The tolerance is absolute up to t = 1 and relative above, as suits numbers printed with
        // a limited count of digits.
        EXPECT_NEAR(t, stepTimes[i], 1e-5 * std::max(1.0, t));
        // Both columns show the time of the same step, so their texts must read back as equal
        // numbers.
        EXPECT_EQ(clock, t);
        EXPECT_NEAR(sine, std::sin(2 * M_PI * stepTimes[i]), 1e-5);
    }
}

TEST(BlocksModel, CsvSinkRefusesWhatItCannotWrite) {
    struct Case {
        const char* what;
        std::string extra;
        std::string message;
    };
    const Case cases[] = {
        // The file as the run resolved it (ShownPath, in the model's folder) stands for "@".
        {"folder missing", "PortWidth=\"1\" FileName=\"no/such/folder/out.csv\"",
         "Simobject <Out>: Cannot open the file <@> for writing"},
        {"no columns", "PortWidth=\"0\"",
         "Simobject <Out>, Parameter <PortWidth>: Must be 1 or more, got 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelTest test("csv_errors");
        std::string message = "(no error)";
        try {
            test.Build(ModelXml("STEPSIZE=\"0.1\"", Lib("Sink/CSV", "Out", c.extra),
                                Connect("Out.In", "1")));
        } catch (const CExceptions& e) {
            message = e.what();
        }
        std::string expected = c.message;
        const size_t at = expected.find('@');
        // Only the path case has the mark. The resolved path depends on where the run takes place,
        // so it cannot stand in the table.
        if (at != std::string::npos)
            expected.replace(at, 1, ShownPath("no/such/folder/out.csv"));
        // Compares only the beginning, so the message may go on after the expected text. A shorter
        // message, "(no error)" included, fails.
        EXPECT_EQ(message.substr(0, expected.size()), expected);
    }
}

// In0 = (0, 0.999) never fires; In1 = t / 2 reaches 1 first at t = 2.
TEST(BlocksModel, ExitEndsTheRunAtTheFirstStepItsConditionHolds) {
    ModelTest test("exit");
    auto sim = test.Build(ModelXml(
        "TOUTPUT=\"0,0:0.25:10,10\" STEPSIZE=\"0.25\" FILEOUTPUT=\"objects:all\"",
        Lib("Src/Clock", "Clk") + Lib("Math/Gain", "Half", "Gain=\"0.5\"") +
            Lib("Sink/Exit", "Stop", "NumInput=\"2\" InPortWidth0=\"2\" InPortWidth1=\"1\""),
        Connect("Half.In", "Clk.SimTime") + Connect("Stop.In0", "0,0.999") +
            Connect("Stop.In1", "Half.Out")));
    // The loop runs while no error has been caught, so an empty message means that the run is
    // still going.
    std::string message;
    double lastGoodTime = -1;
    // The 10 s at 0.25 need about 40 steps; the limit of 100 ends the loop if the exit never
    // comes.
    for (int i = 0; i < 100 && message.empty(); ++i) {
        try {
            const double t = sim->GetTime();
            sim->PerformSingleStep();
            // Reached only when the step did not throw, so this keeps the start time of the last
            // step that went through.
            lastGoodTime = t;
        } catch (const CExceptions& e) {
            message = e.what();
        }
    }
    // The input named In1 is reported as port 2 and its only element as 0: the message counts
    // ports from 1 and elements from 0.
    EXPECT_NE(message.find("Exit triggered by: <Stop> input port: 2:0 At time: 2.000000"),
              std::string::npos)
        << message;
    // At t = 1.75 the input is 0.875 and the step completes. At t = 2 it is 1 and the step throws,
    // which leaves the simulation at the time it had reached.
    EXPECT_DOUBLE_EQ(lastGoodTime, 1.75);
    EXPECT_DOUBLE_EQ(sim->GetTime(), 2.0);
    sim.reset();
    // The exit must also appear in the log as information.
    EXPECT_NE(test.Log().find("Info:        Exit triggered by: <Stop>"), std::string::npos);
}

TEST(BlocksModel, ProgressFileHoldsThePercentageOfEachStep) {
    ModelTest test("progress");
    auto sim = test.Build(ModelXml("TOUTPUT=\"0,0:1:3,3\" STEPSIZE=\"1\"",
                                   Lib("Sink/Progress", "P", "OutputFile=\"progress.txt\"")));
    std::vector<std::string> seen;
    // The file is read after every step, because each step replaces its whole content.
    for (int result = StepResult::kRunning; result == StepResult::kRunning;) {
        result = sim->PerformSingleStep();
        seen.push_back(ReadFile(test.File("progress.txt")));
    }
    sim.reset();
    // The texts for t = 0, 1, 2 and 3 of 3, with at most two decimals and no trailing zeros.
    const std::vector<std::string> expected = {"0", "33.33", "66.67", "100"};
    // The run may take more steps than these four; only the first four texts are compared.
    ASSERT_GE(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "step " << i;
}

TEST(BlocksModel, ProgressBarDrawsItsLineAndGivesTheConsoleBack) {
    std::ostringstream console;
    // Collects what the bar prints. The bar finds this buffer on std::cout and has to put it back
    // when it ends.
    std::streambuf* original = std::cout.rdbuf(console.rdbuf());
    {
        // The inner block makes the simulation, and the bar with it, end before the console text
        // is examined.
        ModelTest test("progress_bar");
        auto sim = test.Build(
            ModelXml("TOUTPUT=\"0,0:1:4,4\" STEPSIZE=\"1\"", Lib("Sink/ProgressBar", "Bar")));
        sim->PerformSingleStep();
        sim->PerformSingleStep();
        // Written after the steps at t = 0 and t = 1, so the bar shows it in the step at t = 2,
        // the time its message carries.
        std::cout << "hello from a step";
        ModelTest::RunToEnd(*sim);
        EXPECT_NE(std::cout.rdbuf(), console.rdbuf()); // captured while the bar lives
    }
    {
        // A later object failing its set-up unwinds the model with the bar already made.
        ModelTest test("progress_bar_error");
        EXPECT_THROW(test.Build(ModelXml(
                         "TOUTPUT=\"0,0:1:4,4\" STEPSIZE=\"1\"",
                         Lib("Sink/ProgressBar", "Bar") +
                             Lib("Sink/CSV", "Out", "PortWidth=\"1\" FileName=\"no/such/out.csv\""),
                         Connect("Out.In", "1"))),
                     CExceptions);
        // Build returned no simulation to destroy, so the unwinding alone must have restored the
        // buffer.
        EXPECT_EQ(std::cout.rdbuf(), console.rdbuf());
    }
    std::cout << "after";
    // Must come before console goes out of scope, or std::cout would keep a pointer to a dead
    // buffer.
    std::cout.rdbuf(original);
    const std::string text = console.str();
    const std::string empty(53, ' ');
    // Takes everything up to the first carriage return: the title line and the empty bar of 53
    // cells.
    EXPECT_EQ(text.substr(0, text.find('\r') + 1),
              "Progress towards simulation end time: 4.000000\nT:0.000   0% [" + empty + "]\r");
    // At T = 2 of 4: 50 %, 27 "#".
    EXPECT_NE(text.find("\rT:2.000  50% [" + std::string(27, '#') + std::string(26, ' ') + "]\r"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("\rMessage at time 2.000000: hello from a step" + std::string(18, ' ') + "\n"),
        std::string::npos)
        << text;
    // The first and last place found are the same, so the text is shown once and not again with
    // later redraws.
    EXPECT_EQ(text.find("hello from a step"), text.rfind("hello from a step"));
    // Nothing may follow "after", which shows that the ended bars write no more and that std::cout
    // reached the buffer directly.
    EXPECT_EQ(text.substr(text.size() - 5), "after");
}

} // namespace
