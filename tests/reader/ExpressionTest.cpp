/*
 * Pins how CParse turns the text of an input value into its final text. SubstituteVariables first
 * replaces "$name" from a table, then EvaluateArithmetic computes each comma-separated element and
 * leaves text that is no arithmetic as written. Both change their argument in place, so the
 * helpers Evaluated and Substituted take a copy and return it. The remaining tests fix the number
 * format, the bounds on substitution and the exact error messages.
 */
#include "CExceptions.h"
#include "CParse.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"
#include "TestSupport.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

using testing::HasSubstr;

namespace {

std::string Evaluated(std::string value) {
    CParse::EvaluateArithmetic(value);
    return value;
}

// Each test builds its own table and may add variables, because the table is passed at each call.
// x refers to another variable and list holds a comma, which covers nested references and values
// that bring in further elements.
struct Fixture {
    CPrintDuringExec log{0, -1, "", nullptr};
    CParse::VariableTable variables{{"L", "5"}, {"n", "3"},    {"a", "1"},  {"b", "2"},
                                    {"y", "2"}, {"x", "$y+1"}, {"ab", "9"}, {"list", "7, 8"}};

    std::string Substituted(std::string value) {
        CParse::SubstituteVariables(variables, value, log);
        return value;
    }
};

// An input and the exact text expected for it. "2^3^2" is 64 because powers group from the left:
// (2^3)^2 = 8^2, where grouping from the right would give 512. "-2^2" is -4 because the power
// binds tighter than the sign.
struct EvalCase {
    const char* value;
    const char* result;
};

// Element in, text out. Plain numbers stay as written; computed results carry the digits
// that read back to the same double.
const EvalCase kArithmetic[] = {
    {"2*3", "6"},
    {"1+2*3", "7"},
    {"(1+2)*3", "9"},
    {"(2+3)*(4-1)", "15"},
    {"2^3^2", "64"},
    {"2-3-4", "-5"},
    {"8/2/2", "2"},
    {"6/3*2", "4"},
    {"-2^2", "-4"},
    {"2*(-3)", "-6"},
    {"1-(-3)", "4"},
    {"10/4", "2.5"},
    {"1/3", "0.3333333333333333"},
    {"0.1+0.2", "0.30000000000000004"},
    {"1000*1000", "1e+06"},
    {"10*10000", "100000"},
    {"1234567*1", "1.234567e+06"},
    {"1e-5*2", "2e-05"},
    {"1/10000", "0.0001"},
    {"1/0", "inf"},
    {"-1/0", "-inf"},
    {"1 000", "1000"},
    {"12 345.5", "12345.5"},
    {"1 000 000", "1e+06"},
    // ":" is no arithmetic: addresses, ranges and times of day are passed as written.
    {"10:20", "10:20"},
    {"::1", "::1"},
    {"0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1"},
    {"fe80::1%lo", "fe80::1%lo"},
    {"0:0.1:10, 2*3", "0:0.1:10,6"},
    // A date and a format text are no arithmetic: the object reads them as written.
    {"2020-01-05", "2020-01-05"},
    {"2020-01-05+1", "2015"},
    {"2020-1-05", "2014"},
    {"{:10}", "{:10}"},
    {"1, {:.3}", "1,{:.3}"},
    {"2*3}", "2*3}"},
    {"0.123456789", "0.123456789"},
    {"1234567", "1234567"},
    {"123456.7", "123456.7"},
    {"0.00001", "0.00001"},
    {"1e5", "1e5"},
    {"1.0", "1.0"},
    {"007", "007"},
    {"-3.25", "-3.25"},
    {"+4", "+4"},
    {"1.2.3", "1.2.3"},
    {"3m", "3m"},
    {"e5", "e5"},
    {"sine.out", "sine.out"},
    {"2*0.5, 3", "1,3"},
    {"1, 2 ,3", "1,2,3"},
    {"1,,2", "1,,2"},
    {"1;2*3", "1;2*3"},
    {"   ", "   "},
    {"7", "7"},
};

// Only a comma separates elements; "1;2*3" stays whole and is not computed. A date is kept only in
// its full form: "2020-1-05" is a subtraction, 2020 - 1 - 5 = 2014. A blank joins digits when
// groups of three follow it, so "1 000" is 1000.
TEST(Expressions, EvaluateElementsOfAValue) {
    for (const auto& c : kArithmetic) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Evaluated(c.value), c.result);
    }
    // Only part of the text is compared, since a NaN may be printed with a sign.
    EXPECT_THAT(Evaluated("0/0"), HasSubstr("nan"));
}

TEST(Expressions, DoubleMinusIsDroppedAndReported) {
    testsupport::CoutCapture out;
    EXPECT_EQ(Evaluated("--5"), "5");
    // The message shows the text after the "--" was removed, so it reads 5 and not --5.
    EXPECT_EQ(out.Text(), "Detected '--' in input: 5\n");
}

TEST(Expressions, ComputedResultsReadBackExactly) {
    // The values need many digits or have extreme exponents; -5e-324 is the negative double
    // closest to zero.
    const double values[] = {1.0 / 3,         2.0 / 3 * 1e-7, 0.1 + 0.2,     1e300 * 7,
                             123456.7 + 1e-9, -5e-324,        6.02214076e23, 0.0001 / 3};
    for (double v : values) {
        const std::string text = CParse::FormatResult(v);
        SCOPED_TRACE(text);
        EXPECT_EQ(StringToDouble(text), v);
        // 24 is the longest form needed: a sign, 17 digits, a point, and an exponent such as e-308
        // with 5 characters.
        EXPECT_LE(text.size(), 24u);
    }
    // Checked as text because -0.0 == 0.0 holds, so the comparison in the loop would not notice a
    // lost sign.
    EXPECT_EQ(CParse::FormatResult(-0.0), "-0");
}

// The middle text is the output of the first step and the input of the second. For "$x*2", x gives
// "$y+1", then "2+1", so the whole is "2+1*2" and evaluates to 4, not 6. Substitution trims blanks
// around the value's own commas but keeps those inside an inserted text, as in "7, 8,1";
// evaluation removes them later.
struct SubstCase {
    const char* value;
    const char* substituted;
    const char* evaluated;
};

const SubstCase kSubstitution[] = {
    {"$L*2", "5*2", "10"},
    {"$a,$b", "1,2", "1,2"},
    {"$x*2", "2+1*2", "4"}, // textual: no parentheses around an inserted value
    {"$L$n", "53", "53"},
    {"$n.5", "3.5", "3.5"},
    {"k$a", "k1", "k1"},
    {"$ab", "9", "9"}, // the name is the longest run of name characters
    {"$a.b", "1.b", "1.b"},
    {"$list, $a ", "7, 8,1", "7,8,1"},
    {"no reference ,  2", "no reference,2", "no reference,2"},
    {"  ", "  ", "  "},
};

TEST(Expressions, SubstituteVariablesThenEvaluate) {
    Fixture f;
    for (const auto& c : kSubstitution) {
        SCOPED_TRACE(c.value);
        const std::string substituted = f.Substituted(c.value);
        EXPECT_EQ(substituted, c.substituted);
        EXPECT_EQ(Evaluated(substituted), c.evaluated);
    }
}

// The length bound is on what substitution adds: a signal list of 200000 samples is no
// runaway. A message quotes only the start of a long value.
TEST(Expressions, LongValuesPassAndMessagesQuoteTheirStart) {
    Fixture f;
    std::string samples;
    for (int i = 0; i < 200000; ++i)
        samples += "0.125,";
    samples += "1";
    // 200000 times 6 characters plus 1 is 1200001. If the bound were raised past that, the test
    // would prove nothing, so it stops here.
    ASSERT_GT(samples.size(), CParse::kMaxSubstitutedLength);
    EXPECT_EQ(f.Substituted(samples), samples);
    try {
        f.Substituted(samples + ",$zz");
        ADD_FAILURE() << "no error";
    } catch (const CExceptions& e) {
        // The added ",$zz" accounts for the 4 extra characters in the reported length. The quote
        // is the first 200 characters, so the undefined name itself is not visible in it.
        EXPECT_EQ(std::string(e.what()), "Undefined variable: " + samples.substr(0, 200) + "... (" +
                                             std::to_string(samples.size() + 4) + " characters)");
    }
}

TEST(Expressions, UndefinedAndSelfReferringVariablesNameTheValue) {
    Fixture f;
    f.variables["self"] = "$self+1";
    f.variables["p"] = "$q*2";
    f.variables["q"] = "1+$p";
    // A lone "$" refers to the variable with the empty name, which refers back to "empty". The
    // chain in the message therefore has nothing between its two arrows.
    f.variables["empty"] = "$";
    f.variables[""] = "$empty";
    // Each level quotes the one below twice: no cycle, but the text would double 30 times.
    f.variables["g0"] = std::string(1000, 'x');
    // With an empty base, the z chain doubles its references but adds no characters, so the length
    // bound cannot stop it; the bound on replacements must. The g chain would reach 1000 * 2^30
    // characters and meets the length bound.
    f.variables["z0"] = "";
    for (int i = 1; i <= 30; ++i) {
        const std::string k = std::to_string(i), prev = std::to_string(i - 1);
        f.variables["g" + k] = "$g" + prev + "$g" + prev;
        f.variables["z" + k] = "$z" + prev + "$z" + prev;
    }
    // Messages quote the value as it was passed in, not the partly replaced text: "$a" is still
    // there in the second case.
    struct Case {
        const char* value;
        const char* message;
    } const cases[] = {
        {"$zz*2", "Undefined variable: $zz*2"},
        {"1, $a, $zz", "Undefined variable: 1, $a, $zz"},
        {"$self", "Variable 'self' refers to itself (self -> self) in: $self"},
        {"2*$p", "Variable 'p' refers to itself (p -> q -> p) in: 2*$p"},
        {"$empty", "Variable 'empty' refers to itself (empty ->  -> empty) in: $empty"},
        {"$g30", "Variable substitution added more than 1000000 characters to: $g30"},
        {"$z30", "Variable substitution stopped after 100000 replacements in: $z30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            f.Substituted(c.value);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Expressions, OperatorsWithoutOperandsAndUnbalancedParenthesesAreRejected) {
    // The quoted text is the trimmed element that failed, not the whole list: "1, (2))" reports
    // '(2))'. A negative operand needs parentheses, since "2*-3" is rejected while "2*(-3)" gives
    // -6. Digit groups after a blank must have exactly three digits, so "1 00" and "1 0000" count
    // as two numbers.
    struct Case {
        const char* value;
        const char* message;
    } const cases[] = {
        {"*2", "Cannot evaluate '*2': the operator '*' lacks an operand."},
        {"/2", "Cannot evaluate '/2': the operator '/' lacks an operand."},
        {"^2", "Cannot evaluate '^2': the operator '^' lacks an operand."},
        {"2+", "Cannot evaluate '2+': the operator '+' lacks an operand."},
        {"2*-3", "Cannot evaluate '2*-3': the operator '*' lacks an operand."},
        {"2^-1", "Cannot evaluate '2^-1': the operator '^' lacks an operand."},
        {"2*(-3)*(-4)", "Cannot evaluate '2*(-3)*(-4)': the operator '*' lacks an operand."},
        {"(1+2", "Cannot evaluate '(1+2': unbalanced parentheses, a '(' is not closed."},
        {"1+2)*3", "Cannot evaluate '1+2)*3': unbalanced parentheses, a ')' has no matching '('."},
        {"1, (2))", "Cannot evaluate '(2))': unbalanced parentheses, a ')' has no matching '('."},
        // Text that no number takes was dropped: each of these read as a number.
        {"1+1@9", "Cannot evaluate '1+1@9': the text '@9' after the number '1' is no arithmetic."},
        {"1.5.5+1",
         "Cannot evaluate '1.5.5+1': the text '.5' after the number '1.5' is no arithmetic."},
        {"50%", "Cannot evaluate '50%': the text '%' after the number '50' is no arithmetic."},
        {"3#", "Cannot evaluate '3#': the text '#' after the number '3' is no arithmetic."},
        {"1e", "Cannot evaluate '1e': the text 'e' after the number '1' is no arithmetic."},
        {"2e+", "Cannot evaluate '2e+': the text 'e+' after the number '2' is no arithmetic."},
        {"3(1+1)", "Cannot evaluate '3(1+1)': no operator between '3' and '('."},
        {"(1)2", "Cannot evaluate '(1)2': no operator between ')' and '2'."},
        {"(1)(2)", "Cannot evaluate '(1)(2)': no operator between ')' and '('."},
        {"3(-1)", "Cannot evaluate '3(-1)': no operator between '3' and '('."},
        {"2 3", "Cannot evaluate '2 3': no operator between '2' and '3'."},
        {"1.5 2.5*2", "Cannot evaluate '1.5 2.5*2': no operator between '1.5' and '2.5'."},
        {"1 00", "Cannot evaluate '1 00': no operator between '1' and '00'."},
        {"1 0000", "Cannot evaluate '1 0000': no operator between '1' and '0000'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            Evaluated(c.value);
            ADD_FAILURE() << "no error";
        } catch (const CExceptions& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Evaluate is called directly, without the split into elements, and just the exception type is
    // checked. An empty text is an error here, although EvaluateArithmetic returns a value of
    // blanks unchanged.
    EXPECT_THROW(CParse::Evaluate("()"), CExceptions);
    EXPECT_THROW(CParse::Evaluate("0x10"), CExceptions);
    EXPECT_THROW(CParse::Evaluate(""), CExceptions);
}

TEST(Expressions, NumberConversionErrorsAreTheStandardOnes) {
    try {
        // The "." passes as the start of a number but has no digit to convert.
        Evaluated("2*.");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        // The C++ standard leaves the wording of such exceptions to the library. Comparing it here
        // means that the text must stay the same on each platform the tests run on.
        EXPECT_STREQ(e.what(), "invalid stod argument");
    }
    try {
        // 1e999 lies beyond the largest double, about 1.8e308. It raises an error, whereas a
        // division such as "1/0" yields inf.
        Evaluated("1e999*1");
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stod argument out of range");
    }
}

} // namespace
