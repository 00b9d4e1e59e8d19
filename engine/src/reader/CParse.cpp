#include "CParse.h"

#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

const char* const kOperatorChars = "+-*/^()";
const char* const kArithmeticOperators = "*/^+-";
// Letters other than e and E: an element holding one is a name or a word, not arithmetic.
const char* const kWordChars = "_aAbBcCdDfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsNameChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsOperatorChar(char c) {
    return c != '\0' && std::strchr(kOperatorChars, c) != nullptr;
}

// 1 binds tightest; parentheses (4) are never moved out by an operator.
int OperatorClass(char op) {
    switch (op) {
    case '^':
        return 1;
    case '*':
    case '/':
        return 2;
    case '+':
    case '-':
        return 3;
    default:
        return 4;
    }
}

[[noreturn]] void Malformed(const std::string& expression, const std::string& what) {
    throw CExceptions("Cannot evaluate '" + MessageExcerpt(expression) + "': " + what);
}

// Like std::stod on the token: leading white space skipped, the longest decimal number at
// the front taken; used (when given) receives how many characters that took. Hexadecimal,
// "inf" and "nan" are no decimal numbers.
double ReadNumberToken(const std::string& token, size_t* used = nullptr) {
    const size_t n = token.size();
    size_t i = 0;
    while (i < n && IsSpace(token[i]))
        ++i;
    const size_t start = i;
    if (i < n && (token[i] == '+' || token[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && IsDigit(token[i])) {
        ++i;
        ++digits;
    }
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && IsDigit(token[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        throw std::invalid_argument("invalid stod argument");
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (token[j] == '+' || token[j] == '-'))
            ++j;
        if (j < n && IsDigit(token[j])) {
            while (j < n && IsDigit(token[j]))
                ++j;
            i = j;
        }
    }
    if (used != nullptr)
        *used = i;
    const std::string prefix = token.substr(start, i - start);
    errno = 0;
    const double value = CStringToDouble(prefix.c_str());
    if (errno == ERANGE)
        throw std::out_of_range("stod argument out of range");
    return value;
}

double Apply(char op, double left, double right) {
    switch (op) {
    case '+':
        return left + right;
    case '-':
        return left - right;
    case '*':
        return left * right;
    case '/':
        return left / right;
    default:
        return std::pow(left, right);
    }
}

// Thrown inside the substitution only; SubstituteVariables turns it into a logged error.
struct SubstitutionFailure {
    std::string message;
};

class Expander {
public:
    // The cap bounds what substitution adds: a long value without a variable in it (a
    // signal list of many samples) passes as it is.
    Expander(const CParse::VariableTable& variables_, const std::string& whole_)
        : variables(variables_), whole(MessageExcerpt(whole_)),
          limit(whole_.size() + CParse::kMaxSubstitutedLength) {}

    // Expanding a variable's text in full before going on is the same as rescanning from
    // the start of the inserted text: a name cannot run on past the inserted text, because
    // the reference it replaced already took every name character that followed. The
    // texts being expanded are kept on a list, not on the call stack, so that a chain of
    // any length ends in its value or in an error.
    void Expand(const std::string& text, std::string& out) {
        frames.clear();
        frames.push_back({&text, 0, nullptr});
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const std::string& current = *frame.text;
            const size_t dollar = current.find('$', frame.pos);
            if (dollar == std::string::npos) {
                Append(out, current, frame.pos, current.size() - frame.pos);
                if (frame.name != nullptr)
                    active.erase(*frame.name);
                frames.pop_back();
                continue;
            }
            Append(out, current, frame.pos, dollar - frame.pos);
            size_t end = dollar + 1;
            while (end < current.size() && IsNameChar(current[end]))
                ++end;
            frame.pos = end;
            const auto found = variables.find(current.substr(dollar + 1, end - dollar - 1));
            if (found == variables.end())
                throw SubstitutionFailure{"Undefined variable: " + whole};
            const std::string& name = found->first;
            if (const auto cycle = active.find(name); cycle != active.end()) {
                std::string chain;
                for (size_t i = cycle->second; i < frames.size(); ++i)
                    chain += *frames[i].name + " -> ";
                throw SubstitutionFailure{"Variable '" + name + "' refers to itself (" +
                                          MessageExcerpt(chain + name) + ") in: " + whole};
            }
            if (++replacements > CParse::kMaxReplacements)
                throw SubstitutionFailure{"Variable substitution stopped after " +
                                          std::to_string(CParse::kMaxReplacements) +
                                          " replacements in: " + whole};
            active.emplace(name, frames.size());
            frames.push_back({&found->second, 0, &name});
        }
    }

private:
    // A text being expanded: the value handed over, or a variable's text (name set).
    struct Frame {
        const std::string* text;
        size_t pos;
        const std::string* name;
    };

    void Append(std::string& out, const std::string& text, size_t pos, size_t count) {
        if (out.size() + count > limit)
            throw SubstitutionFailure{"Variable substitution added more than " +
                                      std::to_string(CParse::kMaxSubstitutedLength) +
                                      " characters to: " + whole};
        out.append(text, pos, count);
    }

    const CParse::VariableTable& variables;
    const std::string whole; // the value as messages quote it
    const size_t limit;
    std::vector<Frame> frames;                           // outermost first
    std::unordered_map<std::string_view, size_t> active; // variable -> its frame
    size_t replacements = 0;
};

std::string Join(const std::vector<std::string>& elements) {
    std::string result;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            result += ',';
        result += elements[i];
    }
    return result;
}

// A date written yyyy-mm-dd, which objects read as a date (a feed schedule, a water
// column): as arithmetic it would be a year minus a month minus a day.
bool IsDate(const std::string& element) {
    static const char kPattern[] = "dddd-dd-dd";
    if (element.size() != sizeof kPattern - 1)
        return false;
    for (size_t i = 0; i < element.size(); ++i)
        if (kPattern[i] == 'd' ? !IsDigit(element[i]) : element[i] != kPattern[i])
            return false;
    return true;
}

bool LooksLikeArithmetic(const std::string& element) {
    if (IsDate(element))
        return false;
    // A format text such as "{:10}" or "{:.3}", which objects hand to a formatter.
    if (element.find_first_of("{}") != std::string::npos)
        return false;
    // ":" is no arithmetic: an IPv6 address ("::1", "0:0:0:0:0:0:0:1"), a range or a time
    // of day reaches the object as written.
    if (element.find(':') != std::string::npos)
        return false;
    if (std::count(element.begin(), element.end(), '.') > 1 &&
        element.find_first_of(kArithmeticOperators) == std::string::npos)
        return false; // a version number or a dotted name
    if (element.find_first_of(kWordChars) != std::string::npos)
        return false;
    const size_t digit = element.find_first_of("0123456789");
    if (digit == std::string::npos)
        return false;
    const size_t letterE = element.find_first_of("eE");
    return letterE == std::string::npos || digit < letterE;
}

bool IsNumberChar(char c) {
    return c != ' ' && !IsOperatorChar(c);
}

// The expression as the evaluation reads it: blanks removed, a "--" at the start dropped
// (and reported on the standard output), and a "0" put in front of a leading minus and
// inside the first parenthesis when a minus follows it. A blank inside a number is taken
// out only where it groups thousands ("1 000 000"); between two numbers ("2 3") it stands
// where an operator belongs.
std::string WithoutBlanks(const std::string& expression) {
    const size_t n = expression.size();
    std::string text;
    text.reserve(n + 2);
    for (size_t i = 0; i < n; ++i) {
        if (expression[i] != ' ') {
            text += expression[i];
            continue;
        }
        size_t next = i;
        while (next < n && expression[next] == ' ')
            ++next;
        if (!text.empty() && next < n && IsNumberChar(text.back()) &&
            IsNumberChar(expression[next])) {
            const bool thousands = IsDigit(text.back()) && next + 3 <= n &&
                                   IsDigit(expression[next]) && IsDigit(expression[next + 1]) &&
                                   IsDigit(expression[next + 2]) &&
                                   (next + 3 == n || !IsDigit(expression[next + 3]));
            if (!thousands) {
                size_t left = text.size();
                while (left > 0 && IsNumberChar(text[left - 1]))
                    --left;
                size_t right = next;
                while (right < n && IsNumberChar(expression[right]))
                    ++right;
                Malformed(expression, "no operator between '" + text.substr(left) + "' and '" +
                                          expression.substr(next, right - next) + "'.");
            }
        }
        i = next - 1;
    }
    if (text.size() >= 2 && text.compare(0, 2, "--") == 0) {
        text.erase(0, 2);
        std::cout << "Detected '--' in input: " << text << '\n';
    }
    // The zero goes inside the parenthesis, where it is the minus's left operand: "2*(-3)"
    // reads as 2*(0-3).
    const size_t paren = text.find('(');
    if (paren != std::string::npos && paren + 1 < text.size() && text[paren + 1] == '-')
        text.insert(paren + 1, "0");
    if (!text.empty() && text[0] == '-')
        text.insert(0, "0");
    return text;
}

} // namespace

void CParse::SubstituteVariables(const VariableTable& variables, std::string& value,
                                 CPrintDuringExec& logger) {
    const std::vector<std::string> elements = SplitString(value, ",", true);
    if (elements.empty())
        return;
    Expander expander(variables, value);
    std::string result;
    try {
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i > 0)
                result += ',';
            expander.Expand(elements[i], result);
        }
    } catch (const SubstitutionFailure& failure) {
        logger.LogAndThrow(failure.message);
    }
    value = result;
}

void CParse::EvaluateArithmetic(std::string& value) {
    if (value.size() <= 1 || value.find(';') != std::string::npos)
        return;
    std::vector<std::string> elements = SplitString(value, ",", true);
    if (elements.empty())
        return;
    for (auto& element : elements) {
        if (!LooksLikeArithmetic(element))
            continue;
        if (IsPlainNumber(element))
            ReadNumberToken(element); // kept as written, but only when a double holds it
        else
            element = FormatResult(Evaluate(element));
    }
    value = Join(elements);
}

double CParse::Evaluate(const std::string& expression) {
    const std::string text = WithoutBlanks(expression);
    std::vector<std::unique_ptr<operation>> operators;
    std::vector<std::unique_ptr<entity>> output;
    // An operand (a number or a closing parenthesis) was read last, and its text: a number or
    // "(" right behind one has no operator between them, like "3(1+1)" or "(1)2".
    bool afterOperand = false;
    std::string lastOperand;
    const auto noOperator = [&](const std::string& next) {
        Malformed(expression, "no operator between '" + lastOperand + "' and '" + next + "'.");
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(') {
            if (afterOperand)
                noOperator("(");
            operators.push_back(std::make_unique<operation>(c));
            ++i;
        } else if (c == ')') {
            while (!operators.empty() && operators.back()->op != '(') {
                output.push_back(std::move(operators.back()));
                operators.pop_back();
            }
            if (operators.empty())
                Malformed(expression, "unbalanced parentheses, a ')' has no matching '('.");
            operators.pop_back();
            afterOperand = true;
            lastOperand = ")";
            ++i;
        } else if (IsOperatorChar(c)) {
            const int cls = OperatorClass(c);
            while (!operators.empty() && OperatorClass(operators.back()->op) <= cls) {
                output.push_back(std::move(operators.back()));
                operators.pop_back();
            }
            operators.push_back(std::make_unique<operation>(c));
            afterOperand = false;
            ++i;
        } else {
            // A sign right behind the exponent letter belongs to the number ("1e-5").
            const size_t q = text.find_first_of(kOperatorChars, i);
            const size_t limit = q == std::string::npos ? text.size() : q;
            size_t from = i;
            for (size_t k = i; k < limit; ++k) {
                if (text[k] == 'e' || text[k] == 'E') {
                    from = q == k + 1 ? k + 2 : k + 1;
                    break;
                }
            }
            size_t end = text.find_first_of(kOperatorChars, std::min(from, text.size()));
            if (end == std::string::npos)
                end = text.size();
            const std::string token = text.substr(i, end - i);
            if (afterOperand)
                noOperator(token);
            size_t used = 0;
            const double value = ReadNumberToken(token, &used);
            // Text the number does not take ("50%", "1.5.5", "1e") is no part of arithmetic.
            if (used < token.size())
                Malformed(expression, "the text '" + token.substr(used) + "' after the number '" +
                                          token.substr(0, used) + "' is no arithmetic.");
            output.push_back(std::make_unique<number>(value));
            afterOperand = true;
            lastOperand = token;
            i = end;
        }
    }
    while (!operators.empty()) {
        if (operators.back()->op == '(')
            Malformed(expression, "unbalanced parentheses, a '(' is not closed.");
        output.push_back(std::move(operators.back()));
        operators.pop_back();
    }

    std::vector<double> values;
    for (auto& node : output) {
        if (const auto* operand = dynamic_cast<const number*>(node.get())) {
            values.push_back(operand->value);
        } else {
            const char op = dynamic_cast<const operation&>(*node).op;
            if (values.size() < 2)
                Malformed(expression, std::string("the operator '") + op + "' lacks an operand.");
            const double right = values.back();
            values.pop_back();
            const double left = values.back();
            values.back() = Apply(op, left, right);
            // Division by zero (and 0 to a negative power) gives an infinity by intent; any
            // other infinity from finite operands is an overflow.
            const bool pole = (op == '/' && right == 0.0) || (op == '^' && left == 0.0);
            if (std::isinf(values.back()) && std::isfinite(left) && std::isfinite(right) && !pole)
                Malformed(expression, "the result is beyond the range of a double.");
        }
        node.reset();
    }
    if (values.empty())
        Malformed(expression, "it holds no number.");
    return values.back();
}

std::string CParse::FormatResult(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto sci =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, sci.ptr);
    const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
    if (exponent < -4 || exponent >= 6)
        return scientific;
    const auto fixed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, fixed.ptr);
}

bool CParse::IsPlainNumber(const std::string& element) {
    const size_t n = element.size();
    size_t i = 0;
    if (i < n && (element[i] == '+' || element[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && IsDigit(element[i])) {
        ++i;
        ++digits;
    }
    if (i < n && element[i] == '.') {
        ++i;
        while (i < n && IsDigit(element[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (element[i] == 'e' || element[i] == 'E')) {
        ++i;
        if (i < n && (element[i] == '+' || element[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && IsDigit(element[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}
