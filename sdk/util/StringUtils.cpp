/*
 * Converts between text and numbers, and splits, trims and reshapes strings. Doubles are read
 * through CStringToDouble with the shared "C" locale, while formatting switches the thread to that
 * locale for the call. The readers range from lenient ones, which give 0 for unreadable text, to
 * strict ones, which refuse anything behind the number. The list parsers combine a splitter with
 * one of these readers, so their treatment of bad elements follows from the reader chosen.
 */
#include "StringUtils.h"

#include "CLocale.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>

namespace {

bool IsSpace(char c) {
    // std::isspace is undefined for negative arguments other than EOF, which bytes above 127
    // become where char is signed; hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool Contains(const char* set, char c) {
    // strchr also finds the terminating zero of set, so '\0' has to be ruled out first.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// Turns a pattern into a printf format: "%%.%dG" with precision 6 becomes "%.6G". The first
// snprintf measures and the second writes; the extra byte holds its terminating zero and is cut
// off again.
std::string FormatWithPrecision(const std::string& pattern, int precision) {
    int n = std::snprintf(nullptr, 0, pattern.c_str(), precision);
    if (n < 0)
        return std::string();
    std::string format(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&format[0], format.size(), pattern.c_str(), precision);
    format.resize(static_cast<size_t>(n));
    return format;
}

} // namespace

bool StringEquals(std::string a, std::string b, bool ignoreCase) {
    if (ignoreCase)
        return ToUpper(std::move(a)) == ToUpper(std::move(b));
    return a == b;
}

// Tests the characters, not their order, so "1-2" passes as well as "-12".
bool IsNumber(const std::string& text, bool allowEmpty, bool allowBlanks) {
    if (!allowEmpty && text.empty())
        return false;
    if (!allowBlanks && text.find(' ') != std::string::npos)
        return false;
    for (char c : text)
        if (!Contains("-+0123456789eE ", c))
            return false;
    return true;
}

bool IsRealNumber(const std::string& text, bool decimalComma) {
    const char separator = decimalComma ? ',' : '.';
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return IsNumber(text, false, false);
    // Both sides must hold something: "1.5" passes, "1." and ".5" do not. A second separator fails
    // too, as IsNumber does not accept that character.
    return IsNumber(text.substr(0, at), false, false) &&
           IsNumber(text.substr(at + 1), false, false);
}

bool IsNumberList(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!Contains("+-Ee0123456789. ,", c))
            return false;
    // SplitString drops an empty last piece, so a text that ends in a comma has to be caught here.
    if (text.find(",,") != std::string::npos || text.front() == ',' || text.back() == ',')
        return false;
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t')
            compact += c;
    bool all = true;
    for (const auto& piece : SplitString(compact, ",", false))
        all = IsRealNumber(piece, false) && all;
    return all;
}

bool StringToBool(const std::string& text) {
    // Numbers count as true above 0.5: "1" is true and "0.4" is not. Text that is no number reads
    // as 0 and goes on to the word test.
    if (StringToDouble(text) > 0.5)
        return true;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // Four characters are compared, so "true;" passes too. When i has reached the end, substr
    // gives an empty word and does not throw.
    const std::string word = text.substr(i, 4);
    return word == "True" || word == "TRUE" || word == "true";
}

bool IsNan(double value) {
    return std::isnan(value);
}

// Reads the longest number at the front, after leading whitespace: "3.5m" gives 3.5 with *endOut
// at "m". Without a number the result is 0 and *endOut equals text. A caller that wants to detect
// overflow must set errno to 0 before the call.
double CStringToDouble(const char* text, const char** endOut) {
    char* end = nullptr;
    const double value = strtod_l(text, &end, CNumericLocale());
    if (endOut != nullptr)
        *endOut = end;
    return value;
}

double StringToDouble(const std::string& text) {
    return CStringToDouble(text.c_str());
}

namespace {

// OutOfRange keeps a well-formed number that a double cannot hold apart from text that is no
// number, so that WholeStringToDouble can throw a different exception for each.
enum class WholeRead { Number, NotANumber, OutOfRange };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only the letters of text are folded, so word must be given in lower case.
bool IsWord(const std::string& text, size_t begin, size_t end, const char* word) {
    const size_t n = std::strlen(word);
    if (end - begin != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[begin + i])) != word[i])
            return false;
    return true;
}

// A decimal number, "inf" or "infinity" (any letter case, after an optional sign) and
// nothing else but whitespace around it. strtod alone would also take "nan", hexadecimal
// numbers and the front of a text that goes on. Reads in place: lists of a million
// elements pass through here.
WholeRead ReadWhole(const std::string& text, double& value) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    // body lies behind the optional sign, while the conversion below starts at begin so that
    // strtod applies the sign.
    const size_t body =
        begin < end && (text[begin] == '+' || text[begin] == '-') ? begin + 1 : begin;
    if (IsWord(text, body, end, "inf") || IsWord(text, body, end, "infinity")) {
        value = text[begin] == '-' ? -HUGE_VAL : HUGE_VAL;
        return WholeRead::Number;
    }
    if (body == end || !(IsDigit(text[body]) || text[body] == '.'))
        return WholeRead::NotANumber;
    // "0x10" starts with a digit and strtod would read all of it, so the letter is looked for
    // here.
    for (size_t i = body; i < end; ++i)
        if (text[i] == 'x' || text[i] == 'X')
            return WholeRead::NotANumber;
    const char* start = text.c_str() + begin;
    const char* stop = nullptr;
    // The conversion sets errno on a range error but does not clear it otherwise, so an older
    // ERANGE would be taken for this number's.
    errno = 0;
    const double read = CStringToDouble(start, &stop);
    // The conversion must stop exactly at the trimmed end: for "1.5 m" it stops behind the 5, and
    // the text is refused.
    if (stop != text.c_str() + end || stop == start)
        return WholeRead::NotANumber;
    // glibc reports underflow as ERANGE too, so "1e-400" is refused like "1e400".
    if (errno == ERANGE || !std::isfinite(read))
        return WholeRead::OutOfRange;
    value = read;
    return WholeRead::Number;
}

} // namespace

// value is written only on success, so a default that the caller has put there survives a failure.
bool ReadWholeNumber(const std::string& text, double& value, bool allowInfinity) {
    double read = 0.0;
    if (ReadWhole(text, read) != WholeRead::Number || (!allowInfinity && !std::isfinite(read)))
        return false;
    value = read;
    return true;
}

double WholeStringToDouble(const std::string& text) {
    double value = 0.0;
    switch (ReadWhole(text, value)) {
    case WholeRead::Number:
        return value;
    case WholeRead::OutOfRange:
        throw std::out_of_range("stod argument out of range");
    case WholeRead::NotANumber:
        break;
    }
    throw std::invalid_argument("invalid stod argument");
}

// Accepts text behind the number, unlike WholeStringToDouble: "2.5abc" gives 2.5.
double StandardStringToDouble(const std::string& text) {
    const char* begin = text.c_str();
    const char* end = nullptr;
    errno = 0;
    const double value = CStringToDouble(begin, &end);
    if (end == begin)
        throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE)
        throw std::out_of_range("stod argument out of range");
    return value;
}

int32_t StandardStringToInt(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    // Where long has 64 bits, 3000000000 is read without ERANGE, so the int32_t limits need their
    // own test.
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

int32_t StringToInt(const std::string& text) {
    // Going through double lets "1e3" give 1000; trunc cuts towards zero, so "-2.9" gives -2.
    const double value = std::trunc(StringToDouble(text));
    // Converting NaN or a value beyond the range to int32_t is undefined, so NaN gives 0 and
    // larger magnitudes give the nearest limit.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::string DoubleToString(double x, int precision, const std::string& pattern) {
    // Bounds the digits asked for: -1 becomes 0 and 99 becomes 30.
    precision = std::clamp(precision, 0, 30);
    // The guard spans the measuring and the writing call, so both use the same decimal sign and
    // the measured length fits.
    CLocaleScope scope;
    const std::string format = FormatWithPrecision(pattern, precision);
    const int n = std::snprintf(nullptr, 0, format.c_str(), x);
    if (n < 0)
        return std::string();
    std::string result(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&result[0], result.size(), format.c_str(), x);
    result.resize(static_cast<size_t>(n));
    return result;
}

std::string DoubleToString(double x, int precision) {
    return DoubleToString(x, precision, "%%.%dG");
}

// The conversion in format must be one that takes a double, as snprintf cannot check its argument.
std::string FormatDouble(const char* format, double x) {
    CLocaleScope scope;
    const int n = std::snprintf(nullptr, 0, format, x);
    if (n < 0)
        return std::string();
    std::string result(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&result[0], result.size(), format, x);
    result.resize(static_cast<size_t>(n));
    return result;
}

std::string IntToString(int32_t value) {
    return std::to_string(value);
}

namespace {

// Finds the next run of number characters from pos on (see ParseDoubleArray) and moves pos
// past it. Positions, not erasing what was read, keep a long list linear to read.
bool NextNumberRun(const std::string& text, size_t& pos, std::string& run) {
    static const char* kNumberChars = "+- Ee0123456789.";
    const size_t start = text.find_first_of(kNumberChars, pos);
    if (start == std::string::npos)
        return false;
    size_t end = text.find_first_not_of(kNumberChars, start);
    if (end == std::string::npos)
        end = text.size();
    run.assign(text, start, end - start);
    pos = end;
    return true;
}

} // namespace

// A blank belongs to a run and does not separate: "1 2" is one run and gives 1, while "1, 2" gives
// 1 and 2. Returns how many elements were stored; the rest of out is untouched, and runs beyond n
// are ignored.
int ParseDoubleArray(std::string text, double out[], int n) {
    int i = 0;
    size_t pos = 0;
    std::string run;
    while (i < n && NextNumberRun(text, pos, run))
        out[i++] = StringToDouble(run);
    return i;
}

// Splits as ParseDoubleArray does, but cuts each value towards zero: "1.7,2" gives 1 and 2.
int ParseIntArray(std::string text, int out[], int n) {
    int i = 0;
    size_t pos = 0;
    std::string run;
    while (i < n && NextNumberRun(text, pos, run))
        out[i++] = StringToInt(run);
    return i;
}

int ParseBoolArray(const std::string& text, bool out[], int n) {
    const auto pieces = SplitString(text, ",", true);
    const int count = static_cast<int>(std::min<size_t>(pieces.size(), n < 0 ? 0 : n));
    for (int i = 0; i < count; ++i)
        out[i] = StringToBool(pieces[i]);
    // A negative result reports more pieces than n: five pieces with n = 3 fill three elements and
    // return -3.
    return static_cast<int>(pieces.size()) > n ? -count : count;
}

std::vector<double> SplitToDoubles(const std::string& text, const std::string& separator) {
    std::vector<double> values;
    // An empty text gives no pieces and so an empty vector, but an empty piece in the middle, as
    // in "1,,2", makes the conversion throw.
    for (const auto& piece : SplitString(text, separator, true))
        values.push_back(WholeStringToDouble(piece));
    return values;
}

std::vector<int32_t> SplitToInts(const std::string& text, const std::string& separator) {
    std::vector<int32_t> values;
    // Ignores what follows the leading integer, so "3.7" gives 3 instead of an exception.
    for (const auto& piece : SplitString(text, separator, true))
        values.push_back(StandardStringToInt(piece));
    return values;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separator,
                                     bool trim) {
    std::vector<std::string> pieces;
    // An empty separator is found at every position without moving pos on, so the loop below would
    // never end.
    if (separator.empty()) {
        pieces.push_back(text);
    } else {
        size_t pos = 0;
        for (;;) {
            const size_t at = text.find(separator, pos);
            if (at == std::string::npos) {
                pieces.push_back(text.substr(pos));
                break;
            }
            pieces.push_back(text.substr(pos, at - pos));
            pos = at + separator.size();
        }
    }
    if (trim)
        for (auto& piece : pieces)
            piece = TrimBoth(piece);
    // Comes after trimming, so a blank last piece counts as empty when trim is set. Just one piece
    // goes: "a,b," gives a and b, "a,," gives a and an empty piece, and an empty text gives none.
    if (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

void SplitPair(const std::string& text, const std::string& open, const std::string& separator,
               const std::string& close, std::string& first, std::string& second) {
    // Unsigned position arithmetic on purpose: a separator of one character that is not
    // found wraps round to position 0, so both halves are then the whole text.
    const size_t openPos = open.empty() ? 0 : text.find(open);
    const size_t sepPos = text.find(separator, openPos);
    // The search starts at the separator, so a closing mark in the first half is passed over.
    // Without a closing mark the second half runs to the end.
    size_t closePos = close.empty() ? std::string::npos : text.find(close, sepPos);
    if (closePos == std::string::npos)
        closePos = text.size();
    // For "f(a:b)" with the marks "(", ":" and ")", the positions are 1, 3 and 5, so first is "a"
    // and second is "b".
    const size_t firstBegin = openPos + open.size();
    const size_t secondBegin = sepPos + separator.size();
    first = text.substr(firstBegin, sepPos - firstBegin);
    second = text.substr(secondBegin, closePos - secondBegin);
}

void TrimRight(std::string& text) {
    while (!text.empty() && IsSpace(text.back()))
        text.pop_back();
}

// Adds blanks on the right; text of the full width or longer is not cut.
void PadTo(std::string& text, size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
}

std::string TrimBoth(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string RemoveWhitespace(const std::string& text) {
    std::string result;
    for (char c : text)
        if (!IsSpace(c))
            result += c;
    return result;
}

std::string ToUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string ToLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ToUpperNoSpaces(const std::string& text) {
    std::string result;
    for (char c : text)
        if (c != ' ' && c != '\t')
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t at;
    // Runs after the upper-casing, so the tag is found in any letter case. Each search starts from
    // the front, so a tag that an erasure joins together goes as well.
    while (result.size() >= 5 && (at = result.find("</LI>")) != std::string::npos)
        result.erase(at, 5);
    return result;
}

// The result can be longer than maxChars, since the note with the full size comes on top of the
// excerpt.
std::string MessageExcerpt(const std::string& text, size_t maxChars) {
    if (text.size() <= maxChars)
        return text;
    return text.substr(0, maxChars) + "... (" + std::to_string(text.size()) + " characters)";
}

std::string RandomString(int length) {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string result;
    // 62 is the length of kChars without its terminating zero. The characters follow std::rand, so
    // equal seeds give equal strings.
    for (int i = 0; i < length; ++i)
        result += kChars[std::rand() % 62];
    return result;
}

std::string WrapText(const std::string& text, uint16_t width, uint16_t indent, bool hard) {
    // One blank fewer than indent: a piece wrapped at whitespace starts with that whitespace
    // character, and the two together make up the indent.
    const std::string indentText = indent <= 1 ? std::string() : std::string(indent - 1, ' ');
    const long w = width;
    const long k = indent;
    std::string result;
    bool firstLine = true;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const long length = static_cast<long>(lineEnd - lineStart);
        const char* line = text.data() + lineStart;
        // Empty lines produce no output, so blank lines in the text disappear.
        if (length > 0) {
            long pos = 0;
            long cut = std::min(w, length);
            for (;;) {
                // Without hard, the cut moves on to the next whitespace, so words stay whole and a
                // line can be longer than width.
                if (!hard)
                    while (cut < length && !IsSpace(line[cut]))
                        ++cut;
                if (!firstLine)
                    result += indentText;
                firstLine = false;
                result.append(line + pos, static_cast<size_t>(cut - pos));
                result += '\n';
                // Later pieces have w - k characters to leave room for the indent, so width must
                // exceed indent for a line to continue. With hard, width 10 and indent 4, a line
                // of 20 characters is cut at 10, 16 and 20.
                const long next = std::min(w - k + cut, length);
                if (cut >= next)
                    break;
                pos = cut;
                cut = next;
            }
        }
        lineStart = lineEnd + 1;
    }
    return result;
}

bool ReadTextLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    // getline removes the '\n' but leaves the '\r' of a Windows line end. A last line without a
    // line end still counts as read.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
