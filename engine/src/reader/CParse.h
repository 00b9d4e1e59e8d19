#pragma once

#include <cstddef>
#include <map>
#include <string>

class CPrintDuringExec;

// Variables and arithmetic in model-file values. Both steps work on text and give text;
// numbers are converted later by whoever reads the value.
class CParse {
public:
    // Nodes of one evaluation, kept in postfix order.
    class entity {
    public:
        virtual ~entity() = default;
    };

    class number : public entity {
    public:
        explicit number(double value_) : value(value_) {}
        double value;
    };

    class operation : public entity {
    public:
        explicit operation(char op_) : op(op_) {}
        char op; // + - * / ^, or a parenthesis while it waits on the operator stack
    };

    using VariableTable = std::map<std::string, std::string>;

    // A self-referring variable is caught exactly; these bounds stop values that grow
    // without a cycle (each variable quoting the previous one twice, say). The length
    // bound counts only what substitution adds to the value.
    static constexpr size_t kMaxSubstitutedLength = 1000000;
    static constexpr size_t kMaxReplacements = 100000;

    // Replaces every "$name" in every comma-separated element by the variable's text, also
    // inside inserted text. Raises through the logger for an undefined variable ("Undefined
    // variable: " and the whole value), a variable that refers to itself, or a runaway
    // expansion.
    static void SubstituteVariables(const VariableTable& variables, std::string& value,
                                    CPrintDuringExec& logger);

    // Replaces each comma-separated element that reads as arithmetic by its result. An
    // element that is exactly one plain number stays as written, and so do a date written
    // dddd-dd-dd and an element that holds "{" or "}" (a format text). Raises CExceptions (not
    // logged) for a malformed expression or a result that overflows a double, and the
    // standard invalid-argument and out-of-range errors of number conversion (a plain
    // number beyond the range of a double included).
    static void EvaluateArithmetic(std::string& value);

    // The value of one arithmetic element: + - * / ^ with the usual precedence, "^"
    // associating to the left like the others, and parentheses.
    static double Evaluate(const std::string& expression);

    // General notation with the fewest digits that read back to the same double; exponent
    // form when the decimal exponent is below -4 or at least 6.
    static std::string FormatResult(double value);

    // An optional sign, digits with at most one decimal point, an optional exponent.
    static bool IsPlainNumber(const std::string& element);
};
