#include "OutputSelection.h"

#include "CPrintDuringExec.h"

#include <algorithm>

namespace {

// Kinds are bit sets so that the set operations are bit operations on them: a union ORs
// them, "minus" clears B's bits from A, "intersect" keeps the bits both have.
constexpr int kState = 1;
constexpr int kPort = 2;

using Selection = std::map<std::string, std::map<std::string, int>>;

const char* const kIllegalSet = "Error in output string parsing: illegally defined object set\n";
const char* const kUnknown = "Error in output string parsing: unknown argument found\n";
const char* const kMismatch = "Error in output string parsing: Parenthesis mismatch\n";

class Evaluator {
public:
    Evaluator(const OutputCatalog& catalog, CPrintDuringExec* logger)
        : catalog_(catalog), logger_(logger) {}

    Selection Evaluate(const std::string& term) {
        if (term.compare(0, 6, "object") == 0)
            return ObjectTerm(term);
        if (term.compare(0, 5, "union") == 0) {
            const auto args = SplitArguments(term.substr(5));
            if (args.size() < 2)
                Fail("Error in output string parsing: union needs at least two arguments\n");
            Selection result;
            for (const auto& arg : args)
                for (const auto& [object, elements] : Evaluate(arg))
                    for (const auto& [element, kind] : elements)
                        result[object][element] |= kind;
            return result;
        }
        if (term.compare(0, 9, "intersect") == 0) {
            const auto args = TwoArguments(term.substr(9), "intersect");
            Selection a = Evaluate(args[0]);
            const Selection b = Evaluate(args[1]);
            Selection result;
            for (const auto& [object, elements] : a) {
                const auto bo = b.find(object);
                if (bo == b.end())
                    continue;
                for (const auto& [element, kind] : elements) {
                    const auto be = bo->second.find(element);
                    if (be != bo->second.end() && (kind & be->second) != 0)
                        result[object][element] = kind & be->second;
                }
            }
            return result;
        }
        if (term.compare(0, 5, "minus") == 0) {
            const auto args = TwoArguments(term.substr(5), "minus");
            Selection a = Evaluate(args[0]);
            const Selection b = Evaluate(args[1]);
            for (auto& [object, elements] : a) {
                const auto bo = b.find(object);
                if (bo == b.end())
                    continue;
                for (auto it = elements.begin(); it != elements.end();) {
                    const auto be = bo->second.find(it->first);
                    if (be != bo->second.end())
                        it->second &= ~be->second;
                    it = it->second == 0 ? elements.erase(it) : std::next(it);
                }
            }
            return a;
        }
        if (term.empty())
            return Selection();
        Fail(kUnknown);
    }

private:
    [[noreturn]] void Fail(const char* message) { logger_->LogAndThrow(message); }

    std::vector<std::string> TwoArguments(const std::string& text, const std::string& op) {
        auto args = SplitArguments(text);
        if (args.size() > 2)
            Fail(("Error in output string parsing: " + op + " only takes two arguments\n").c_str());
        if (args.size() < 2)
            Fail(("Error in output string parsing: " + op + " needs two arguments\n").c_str());
        return args;
    }

    // The text after an operator's name: "(" arguments separated by top-level commas ")".
    std::vector<std::string> SplitArguments(const std::string& text) {
        std::vector<std::string> args;
        if (text.empty())
            return args;
        int depth = 0;
        size_t start = 1;
        bool closed = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ',' && depth == 1) {
                args.push_back(text.substr(start, i - start));
                start = i + 1;
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if (depth <= 0) {
                if (i + 1 != text.size())
                    Fail(kMismatch);
                args.push_back(i >= start ? text.substr(start, i - start) : std::string());
                closed = true;
                break;
            }
        }
        if (!closed || depth != 0)
            Fail(kMismatch);
        return args;
    }

    Selection ObjectTerm(const std::string& term) {
        const size_t colon = term.find(':');
        if (colon == std::string::npos || colon != term.rfind(':'))
            Fail(kIllegalSet);
        const std::string set = term.substr(0, colon);
        const std::string spec = term.substr(colon + 1);

        bool states = false, ports = false, every = true;
        std::string named;
        if (spec.compare(0, 3, "all") == 0) {
            states = ports = true;
        } else {
            const bool isState = spec.compare(0, 5, "state") == 0;
            const bool isPort = !isState && spec.compare(0, 4, "port") == 0;
            const bool allOfKind = (isState && spec.size() > 5 && spec[5] == 's') ||
                                   (isPort && spec.size() > 4 && spec[4] == 's');
            states = isState;
            ports = isPort;
            if (!allOfKind) {
                every = false;
                const size_t dot = spec.find('.');
                if (dot == std::string::npos || dot != spec.rfind('.'))
                    Fail(kIllegalSet);
                named = spec.substr(dot + 1);
                if (!isState && !isPort)
                    return Selection();
            }
        }

        Selection result;
        for (const auto* object : SelectObjects(set)) {
            if (states)
                for (const auto& [name, block] : object->states)
                    if (every || name == named)
                        result[object->name][name] |= kState;
            if (ports)
                for (const auto& [name, width] : object->ports)
                    if (every || name == named)
                        result[object->name][name] |= kPort;
        }
        return result;
    }

    std::vector<const OutputCatalog::Object*> SelectObjects(const std::string& set) {
        std::vector<const OutputCatalog::Object*> chosen;
        if (set == "objects") {
            for (const auto& o : catalog_.objects)
                chosen.push_back(&o);
            return chosen;
        }
        const size_t dot = set.find('.');
        const std::string name = dot == std::string::npos ? set : set.substr(dot + 1);
        if (set.size() > 6 && set[6] == 's') {
            for (const auto& o : catalog_.objects)
                if (o.className == name)
                    chosen.push_back(&o);
        } else {
            for (const auto& o : catalog_.objects)
                if (o.name == name) {
                    chosen.push_back(&o);
                    break;
                }
        }
        return chosen;
    }

    const OutputCatalog& catalog_;
    CPrintDuringExec* logger_;
};

} // namespace

std::vector<OutputSelectionEntry> EvaluateOutputSelection(const std::string& text,
                                                          const OutputCatalog& catalog,
                                                          CPrintDuringExec* logger) {
    const Selection selection = Evaluator(catalog, logger).Evaluate(text);
    std::vector<OutputSelectionEntry> entries;
    for (const auto& object : catalog.objects) {
        const auto found = selection.find(object.name);
        if (found == selection.end())
            continue;
        for (const auto& [element, kind] : found->second) {
            if (kind & kState) {
                const auto& block = object.states.at(element);
                entries.push_back({object.name, element, block.count, block.firstIndex});
            }
            if (kind & kPort)
                entries.push_back({object.name, element, object.ports.at(element), -1});
        }
    }
    return entries;
}
