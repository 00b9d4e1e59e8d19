/*
 * Checks the text helpers for recognising, converting, splitting, editing and wrapping, and the
 * small numeric helpers, mostly through tables of inputs and expected results. Many cases fix what
 * happens at the edges: empty text, stray blanks, values out of range, too small arrays and NaN.
 * The lenient converters return a value for bad text where the splitting ones throw. The last test
 * repeats some conversions under a locale with a decimal comma.
 */
#include "StringUtils.h"

#include "NumericHelpers.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StringTests, NumberAndListTests) {
    struct Case {
        const char* text;
        // The same text is judged by four rules: no decimal mark allowed, a point allowed, a comma
        // allowed in place of the point, and a list parted by commas. So "1.5" fails the third and
        // "1,5" the second.
        bool number, real, realComma, list;
    };
    const Case cases[] = {
        {"12", true, true, true, true},
        {"-1e5", true, true, true, true},
        {"1.5", false, true, false, true},
        {"1,5", false, false, true, true}, // a list of two numbers
        {".5", false, false, false, false},
        {"5.", false, false, false, false},
        {"1.2.3", false, false, false, false},
        {"", false, false, false, false},
        {"1 2", false, false, false, true}, // the blank vanishes: the number 12
        {"1, -2.5e3 , 3", false, false, false, true},
        {"1,,2", false, false, false, false},
        {",1", false, false, false, false},
        {"1,", false, false, false, false},
        {"1;2", false, false, false, false},
        {"abc", false, false, false, false},
        {"+-eE", true, true, true, true}, // order of signs and letters is not tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumber(c.text, false, false), c.number);
        EXPECT_EQ(IsRealNumber(c.text, false), c.real);
        EXPECT_EQ(IsRealNumber(c.text, true), c.realComma);
        EXPECT_EQ(IsNumberList(c.text), c.list);
    }
    // The first flag lets empty text pass as a number, the second lets blanks pass; the table
    // above has both off.
    EXPECT_TRUE(IsNumber("", true, false));
    EXPECT_TRUE(IsNumber("1 2", false, true));
}

TEST(StringTests, StringToBool) {
    struct Case {
        const char* text;
        bool value;
    };
    // A number is true above 0.5, so 0.5 itself is false. Otherwise the text must begin with
    // "true" in any letter case, which "trueish" does. Leading blanks are skipped, but a leading
    // tab is not.
    const Case cases[] = {{"0.6", true},    {"1", true},       {"  TRUE", true}, {"0.5", false},
                          {"yes", false},   {"\tTrue", false}, {"", false},      {"trueish", true},
                          {"False", false}, {"2e0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringToBool(c.text), c.value);
    }
}

TEST(StringTests, Conversions) {
    // The text is read as a floating-point number and cut towards zero, so "1e3" gives 1000 and
    // -2.9 gives -2. Values beyond 32 bits stop at the limits instead of wrapping round.
    EXPECT_EQ(StringToInt("2.9"), 2);
    EXPECT_EQ(StringToInt("-2.9"), -2);
    EXPECT_EQ(StringToInt("1e3"), 1000);
    EXPECT_EQ(StringToInt("abc"), 0);
    EXPECT_EQ(StringToInt("1e12"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(StringToInt("-1e12"), std::numeric_limits<int32_t>::min());
    EXPECT_DOUBLE_EQ(StringToDouble("  3.25xyz"), 3.25);
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(DoubleToString(0.1, 4), "0.1");
    // Four significant digits without trailing zeros; an exponent below -4 switches to the form
    // with a capital E.
    EXPECT_EQ(DoubleToString(0.00001, 4), "1E-05");
    EXPECT_EQ(DoubleToString(1.23456, 4), "1.235");
    // The format is expanded twice: the precision 2 turns "%%.%df" into "%.2f", which then prints
    // the value.
    EXPECT_EQ(DoubleToString(3.0, 2, "%%.%df"), "3.00");
    // Large values and precisions never overflow a buffer; precision is clamped to 30.
    EXPECT_EQ(DoubleToString(1e300, 200, "%%.%df").size(), 301u + 31u);
    // A negative precision is raised to 0, and 2.5 lies halfway, so it rounds to the even 2.
    EXPECT_EQ(DoubleToString(2.5, -3, "%%.%df"), "2");
}

TEST(StringTests, ArrayParsing) {
    double d[3] = {0, 0, 0};
    // The array has room for two here, so the third number is left out and the count is what was
    // stored.
    EXPECT_EQ(ParseDoubleArray("1;2;3", d, 2), 2);
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(d[1], 2.0);
    // The blank does not part numbers: "1 2" stays one item, and its conversion stops at the blank
    // with 1.
    EXPECT_EQ(ParseDoubleArray("1 2", d, 3), 1); // the blank is a number character
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(ParseDoubleArray("1, 2", d, 3), 2);
    EXPECT_EQ(d[1], 2.0);
    int k[2];
    EXPECT_EQ(ParseIntArray("7.9,-3", k, 2), 2);
    EXPECT_EQ(k[0], 7);
    EXPECT_EQ(k[1], -3);
    bool b[2] = {false, false};
    // With more items than room the bool parser returns the count negated, unlike the double
    // parser, which returned plain 2 above. The items that fit are still stored.
    EXPECT_EQ(ParseBoolArray("1,true,0", b, 2), -2);
    EXPECT_TRUE(b[0]);
    EXPECT_TRUE(b[1]);
    EXPECT_EQ(ParseBoolArray("0", b, 2), 1);
    EXPECT_FALSE(b[0]);
}

TEST(StringTests, SplitToNumbersRaiseStandardErrors) {
    EXPECT_EQ(SplitToDoubles(" 1.5, 2 ,3e2", ","), (std::vector<double>{1.5, 2, 300}));
    EXPECT_EQ(SplitToInts("4;-5", ";"), (std::vector<int32_t>{4, -5}));
    try {
        // Text that is no number and a number too large for a double raise different types, and
        // callers may rely on the exact message as well.
        SplitToDoubles("1,x", ",");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stod argument");
    }
    try {
        SplitToDoubles("1e999", ",");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stod argument out of range");
    }
    EXPECT_THROW(SplitToInts("q", ","), std::invalid_argument);
    // Too large for 32 bits, so it throws, where StringToInt would return the limit.
    EXPECT_THROW(SplitToInts("99999999999", ","), std::out_of_range);
}

TEST(StringTests, Splitting) {
    // The last argument trims the parts. An empty part between two separators is kept in the
    // untrimmed case below, but a separator at the end adds no empty part in either.
    EXPECT_EQ(SplitString(" a , b ,", ",", true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitString("a,,b", ",", false), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitString("a,", ",", false), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(SplitString("", ",", false).empty());

    struct Case {
        const char *text, *open, *sep, *close, *first, *second;
    };
    const Case cases[] = {
        {"Sine.Out", "", ".", "", "Sine", "Out"},
        {"0:1:10", "", ":", "", "0", "1:10"},
        {"NoDot", "", ".", "", "NoDot", "NoDot"},
        {"f(a,b)", "(", ",", ")", "a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string first, second;
        // The split is at the first separator, so "0:1:10" gives "0" and "1:10". Without a
        // separator both results get the whole text.
        SplitPair(c.text, c.open, c.sep, c.close, first, second);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    std::string first, second;
    EXPECT_THROW(SplitPair("a", "xyz", ".", "", first, second), std::out_of_range);
}

TEST(StringTests, Editing) {
    std::string t = "abc \t\n";
    TrimRight(t);
    EXPECT_EQ(t, "abc");
    EXPECT_EQ(TrimBoth("  x y \t"), "x y");
    EXPECT_EQ(RemoveWhitespace(" a b\tc\n"), "abc");
    // Besides the blanks, the closing list tag is removed before the letters are raised.
    EXPECT_EQ(ToUpperNoSpaces("hello world</li>"), "HELLOWORLD");
    EXPECT_TRUE(StringEquals("Abc", "aBC", true));
    EXPECT_FALSE(StringEquals("Abc", "aBC", false));
    // Only ASCII letters change: a UTF-8 name keeps its bytes.
    EXPECT_EQ(ToUpper("Sin_x2 \xc3\xa6"), "SIN_X2 \xc3\xa6");
    EXPECT_EQ(ToLower("-INF \xc3\x86"), "-inf \xc3\x86");
    EXPECT_TRUE(EndsWith("base.dll", ".dll"));
    EXPECT_TRUE(EndsWith("x", ""));
    // The text is shorter than the suffix, which must give false and not a read before its start.
    EXPECT_FALSE(EndsWith("so", ".so"));
    EXPECT_FALSE(EndsWith("door.MESH", ".mesh"));
    const std::string r = RandomString(12);
    EXPECT_EQ(r.size(), 12u);
    EXPECT_EQ(r.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
}

TEST(StringTests, WrapText) {
    std::string words;
    while (words.size() < 150)
        words += "abcdefghi ";
    // Cuts off the trailing blank. The blanks left stand at 9, 19 and so on to 139, so the first
    // at or after column 100 is 109.
    words.resize(149);
    const std::string wrapped = WrapText(words, 100, 13, false);
    const size_t firstEnd = wrapped.find('\n');
    // The first line ends at the first blank at or after column 100.
    EXPECT_EQ(firstEnd, words.find(' ', 100));
    EXPECT_EQ(wrapped.substr(firstEnd + 1, 13), std::string(13, ' '));
    EXPECT_EQ(wrapped.back(), '\n');

    // Without the last flag a word longer than the width stays whole.
    EXPECT_EQ(WrapText(std::string(120, 'x'), 100, 13, false), std::string(120, 'x') + "\n");
    // The empty line is dropped, and an indent of 13 puts 12 blanks before the next row.
    EXPECT_EQ(WrapText("one\n\ntwo", 80, 13, false), "one\n" + std::string(12, ' ') + "two\n");
    // With the flag set the word is cut hard at 20, and the indent of 5 gives 4 blanks.
    EXPECT_EQ(WrapText(std::string(30, 'y'), 20, 5, true),
              std::string(20, 'y') + "\n    " + std::string(10, 'y') + "\n");
}

TEST(NumericHelpers, ArraysAndClamp) {
    const double v[] = {1, 5, -2};
    EXPECT_EQ(MaxOfArray(v, 3), 5);
    EXPECT_EQ(MinOfArray(v, 3), -2);
    EXPECT_EQ(MaxOfArray(v, 1), 1);
    // An empty array has no maximum, so the result is NaN rather than a read of the first element.
    EXPECT_TRUE(std::isnan(MaxOfArray(v, 0)));
    const double withNaN[] = {1, kNaN, 3};
    // Comparisons with NaN are false, so a later NaN never replaces the running value; for the
    // same reason a NaN in first place stays to the end.
    EXPECT_EQ(MaxOfArray(withNaN, 3), 3);
    const double nanFirst[] = {kNaN, 2};
    EXPECT_TRUE(std::isnan(MinOfArray(nanFirst, 2)));
    EXPECT_EQ(ClampValue(5, 0, 1), 1);
    EXPECT_EQ(ClampValue(-5, 0, 1), 0);
    EXPECT_TRUE(std::isnan(ClampValue(kNaN, 0.0, 1.0)));
    double m[6] = {1, 2, 3, 4, 5, 6};
    ZeroMatrix(2, 3, m);
    for (double x : m)
        EXPECT_EQ(x, 0.0);
    DeltaTracker tracker;
    // The call with true returns the value itself and keeps it as the base. Later calls subtract
    // that base without moving it, so 5 gives 2 both times.
    EXPECT_EQ(tracker.Delta(3, true), 3);
    EXPECT_EQ(tracker.Delta(5, false), 2);
    EXPECT_EQ(tracker.Delta(5, false), 2);
}

// A host may switch LC_NUMERIC to a comma decimal: number text must not change.
TEST(StringTests, IndependentOfProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nb_NO.UTF-8"};
    const char* found = nullptr;
    // Installed locale names differ between systems, so the first one that can be set is used; a
    // failed setlocale leaves the locale as it was.
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n) != nullptr) {
            found = n;
            break;
        }
    if (found == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_DOUBLE_EQ(StringToDouble("1.5"), 1.5);
    EXPECT_EQ(DoubleToString(1.5, 4), "1.5");
    EXPECT_EQ(SplitToDoubles("2.25", ","), (std::vector<double>{2.25}));
    // The locale belongs to the whole process, so it is set back for the tests that run
    // afterwards.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
