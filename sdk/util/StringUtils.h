#pragma once

// Text tests, conversions and editing used on model-file values and object parameters.
// Number text is always read and written in the "C" locale, whatever the process has
// set for LC_NUMERIC.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

bool StringEquals(std::string a, std::string b, bool ignoreCase);
bool IsNumber(const std::string& text, bool allowEmpty, bool allowBlanks);
bool IsRealNumber(const std::string& text, bool decimalComma);
bool IsNumberList(const std::string& text);
bool StringToBool(const std::string& text);
bool IsNan(double value);

// atof in the "C" locale: leading whitespace skipped, trailing text ignored, 0 when no
// number starts the text. endOut, when given, receives the number of characters read.
double CStringToDouble(const char* text, const char** endOut = nullptr);
double StringToDouble(const std::string& text);
// The standard text-to-double conversion (std::stod) in the "C" locale: leading
// whitespace skipped, the leading number taken, the rest ignored; no number raises
// std::invalid_argument "invalid stod argument", a value out of range std::out_of_range
// "stod argument out of range".
double StandardStringToDouble(const std::string& text);
// The standard text-to-int conversion (std::stoi, base 10): leading whitespace skipped,
// the leading integer taken, the rest ignored; no number raises std::invalid_argument
// "invalid stoi argument", a value beyond int32 std::out_of_range "stoi argument out of
// range".
int32_t StandardStringToInt(const std::string& text);
// The whole text, blanks around it allowed, is one decimal number within the range of a
// double; false for anything else (a word, trailing text as in "1e999x", "nan", 1e999,
// hexadecimal). With allowInfinity "inf" and "-inf" (any letter case, also "infinity") are
// numbers too: a limit may mean them.
bool ReadWholeNumber(const std::string& text, double& value, bool allowInfinity = false);
// std::stod held to the whole text: blanks around the number allowed, "inf" and "-inf"
// taken; "nan" and trailing text raise std::invalid_argument "invalid stod argument", a
// value beyond the range of a double std::out_of_range "stod argument out of range".
double WholeStringToDouble(const std::string& text);
// atof truncated toward zero; values beyond the int32 range saturate.
int32_t StringToInt(const std::string& text);
// The pattern (normally "%%.%dG") is formatted with the precision into a printf format,
// which then formats x. The precision is clamped to 0..30.
std::string DoubleToString(double x, int precision, const std::string& pattern);
std::string DoubleToString(double x, int precision);
std::string IntToString(int32_t value);
// printf-style formatting of one double in the "C" locale.
std::string FormatDouble(const char* format, double x);

int ParseDoubleArray(std::string text, double out[], int n);
int ParseIntArray(std::string text, int out[], int n);
int ParseBoolArray(const std::string& text, bool out[], int n);
// The pieces of SplitString (trimmed), each read whole by WholeStringToDouble.
std::vector<double> SplitToDoubles(const std::string& text, const std::string& separator);
std::vector<int32_t> SplitToInts(const std::string& text, const std::string& separator);

std::vector<std::string> SplitString(const std::string& text, const std::string& separator,
                                     bool trim);
void SplitPair(const std::string& text, const std::string& open, const std::string& separator,
               const std::string& close, std::string& first, std::string& second);
void TrimRight(std::string& text);
// Blanks appended up to width characters; a longer text stays as it is.
void PadTo(std::string& text, size_t width);
std::string TrimBoth(const std::string& text);
std::string RemoveWhitespace(const std::string& text);
std::string ToUpperNoSpaces(const std::string& text);
// ASCII letter case, as the "C" locale has it: model-file keys and option words.
std::string ToUpper(std::string text);
std::string ToLower(std::string text);
bool EndsWith(const std::string& text, const std::string& suffix);
std::string RandomString(int length);
// At most the first maxChars characters of a value, for messages: a long value (a signal
// list of many samples) would otherwise flood the log. A cut value ends in "..." and its
// length.
std::string MessageExcerpt(const std::string& text, size_t maxChars = 200);
std::string WrapText(const std::string& text, uint16_t width, uint16_t indent, bool hard);

// std::getline without the carriage return that a CR LF line end leaves at the end, so CR LF
// files read as LF files.
bool ReadTextLine(std::istream& in, std::string& line);
