/*
 * Feeds arbitrary bytes as text to the expression code in two separate ways. The first evaluates
 * the text and demands that the written result reads back to the same double, aborting otherwise.
 * The second substitutes variables from a fixed, deliberately awkward table and evaluates what
 * comes out, looking only for crashes and hangs. A std::exception ends the half it arises in, so a
 * text refused by the first still reaches the second. The table and the logger are built once and
 * reused between inputs.
 */
#include "CParse.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

CPrintDuringExec& QuietLogger() {
    static CPrintDuringExec logger(0, -1, "", nullptr);
    return logger;
}

// Nested, self-referring and fast-growing variables for the substitution to run into.
CParse::VariableTable MakeVariables() {
    CParse::VariableTable table{{"a", "1"},    {"b", "$a+2"},       {"c", "$c"},   {"d", "$e*2"},
                                {"e", "($d)"}, {"f", "1e-5,$b"},    {"g", "--$a"}, {"h", "2^$b^$a"},
                                {"", "$"},     {"x0", "0123456789"}};
    // x1 becomes "$x0*$x0" and x2 "$x1*$x1", so the references double with each level: a full
    // expansion of "$x24" would hold 2^24 = 16777216 copies of x0.
    for (int i = 1; i <= 24; ++i)
        table["x" + std::to_string(i)] =
            "$x" + std::to_string(i - 1) + "*$x" + std::to_string(i - 1);
    return table;
}

const CParse::VariableTable& Variables() {
    static const CParse::VariableTable table = MakeVariables();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const double value = CParse::Evaluate(text);
        // Whatever is computed is written so that it reads back to the same double.
        const std::string written = CParse::FormatResult(value);
        // NaN differs even from itself, so without the exemption a NaN result would count as a
        // failed round trip.
        if (!std::isnan(value) && StringToDouble(written) != value)
            std::abort();
    } catch (const std::exception&) {
    }
    try {
        std::string value = text;
        CParse::SubstituteVariables(Variables(), value, QuietLogger());
        CParse::EvaluateArithmetic(value);
    } catch (const std::exception&) {
    }
    return 0;
}
