/*
 * Evaluates a selection text by recursive descent into a nested map, object name to element name
 * to kind bits, and turns that map into column groups. The Evaluator's constructor indexes the
 * catalog and pairs the parentheses; Evaluate then works on [begin, end) ranges of the text, asks
 * SplitArguments for an operator's arguments and ends at ObjectTerm for the leaves. Text and
 * catalog are held by reference and by views, so both must stay alive and unchanged while an
 * Evaluator exists. The maps sort by name, so EvaluateOutputSelection walks the catalog again to
 * bring back input order.
 */
#include "OutputSelection.h"

#include "CPrintDuringExec.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Kinds are bit sets so that the set operations are bit operations on them: a union ORs
// them, "minus" clears B's bits from A, "intersect" keeps the bits both have.
constexpr int kState = 1;
constexpr int kPort = 2;

using Selection = std::map<std::string, std::map<std::string, int>>;

const char* const kIllegalSet = "Error in output string parsing: illegally defined object set\n";
const char* const kUnknown = "Error in output string parsing: unknown argument found\n";
const char* const kMismatch = "Error in output string parsing: Parenthesis mismatch\n";

const char* const kTooDeep = "Error in output string parsing: selection nested deeper than 256 "
                             "levels\n";

// Terms are ranges of the one selection text, never copies of it, and the parentheses are
// matched once up front, so that splitting a term's arguments skips over nested ones: the
// cost stays linear in the text however deep it nests, and the nesting is bounded because
// each level is one level of recursion.
class Evaluator {
public:
    static constexpr size_t kMaxDepth = 256;

    // closing_ starts as npos for every character, so a "(" that never finds its partner keeps a
    // value that SplitArguments refuses.
    Evaluator(const std::string& text, const OutputCatalog& catalog, CPrintDuringExec* logger)
        : text_(text), catalog_(catalog), logger_(logger),
          closing_(text.size(), std::string::npos) {
        // Looked up once per term: a scan of every object per term made a selection that
        // names each of many objects quadratic.
        for (const auto& o : catalog.objects) {
            // The keys are views of the catalog's own strings. emplace leaves an existing entry
            // alone, so of several objects with one name the first is found.
            byName_.emplace(o.name, &o);
            byClass_[o.className].push_back(&o);
        }
        // A stack of the "(" still open. In "union(a(b),c)" the inner pair gives closing_[7] = 9
        // and the outer one closing_[5] = 12.
        std::vector<size_t> open;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '(') {
                open.push_back(i);
                // Checked after the push: 256 open parentheses pass, the next one fails before any
                // recursion has begun.
                if (open.size() > kMaxDepth)
                    Fail(kTooDeep);
            } else if (text[i] == ')' && !open.empty()) {
                closing_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    Selection Evaluate() { return Evaluate(0, text_.size()); }

private:
    using View = std::string_view;

    View Term(size_t begin, size_t end) const { return View(text_).substr(begin, end - begin); }

    // The operator is told by how the term starts, and "object" covers "objects" too. The offsets
    // added to begin below are the lengths of the operator names, so that SplitArguments starts at
    // the "(".
    Selection Evaluate(size_t begin, size_t end) {
        const View term = Term(begin, end);
        if (term.substr(0, 6) == "object")
            return ObjectTerm(term);
        if (term.substr(0, 5) == "union") {
            const auto args = SplitArguments(begin + 5, end);
            if (args.size() < 2)
                Fail("Error in output string parsing: union needs at least two arguments\n");
            // Kinds are merged per element: a state q from one argument (1) and a port q from
            // another (2) give q the kind 3.
            Selection result;
            for (const auto& [argBegin, argEnd] : args)
                for (const auto& [object, elements] : Evaluate(argBegin, argEnd))
                    for (const auto& [element, kind] : elements)
                        result[object][element] |= kind;
            return result;
        }
        if (term.substr(0, 9) == "intersect") {
            const auto args = TwoArguments(begin + 9, end, "intersect");
            Selection a = Evaluate(args[0].first, args[0].second);
            const Selection b = Evaluate(args[1].first, args[1].second);
            Selection result;
            for (const auto& [object, elements] : a) {
                const auto bo = b.find(object);
                if (bo == b.end())
                    continue;
                // An element survives only with the bits both sides have: 3 and 2 leave 2, while 1
                // and 2 leave 0 and the element is dropped.
                for (const auto& [element, kind] : elements) {
                    const auto be = bo->second.find(element);
                    if (be != bo->second.end() && (kind & be->second) != 0)
                        result[object][element] = kind & be->second;
                }
            }
            return result;
        }
        if (term.substr(0, 5) == "minus") {
            const auto args = TwoArguments(begin + 5, end, "minus");
            Selection a = Evaluate(args[0].first, args[0].second);
            const Selection b = Evaluate(args[1].first, args[1].second);
            // The first argument's map is edited in place and returned. An object may stay behind
            // with no elements, which adds no entry later.
            for (auto& [object, elements] : a) {
                const auto bo = b.find(object);
                if (bo == b.end())
                    continue;
                for (auto it = elements.begin(); it != elements.end();) {
                    const auto be = bo->second.find(it->first);
                    if (be != bo->second.end())
                        it->second &= ~be->second;
                    // Erasing invalidates the iterator, so the loop goes on from the one erase
                    // returns. An element of kind 3 minus 1 stays as 2; only at 0 does it go.
                    it = it->second == 0 ? elements.erase(it) : std::next(it);
                }
            }
            return a;
        }
        // An empty text, or an empty argument as the first one in "union(,x)", selects nothing and
        // is no error.
        if (term.empty())
            return Selection();
        Fail(kUnknown);
    }

    // Evaluate and SplitArguments end in this call without a return value, so LogAndThrow must not
    // come back.
    [[noreturn]] void Fail(const char* message) { logger_->LogAndThrow(message); }

    using Arguments = std::vector<std::pair<size_t, size_t>>; // [begin, end) of each

    // Returns exactly two ranges or raises, which lets the callers index args[0] and args[1]
    // unchecked.
    Arguments TwoArguments(size_t begin, size_t end, const std::string& op) {
        auto args = SplitArguments(begin, end);
        if (args.size() > 2)
            Fail(("Error in output string parsing: " + op + " only takes two arguments\n").c_str());
        if (args.size() < 2)
            Fail(("Error in output string parsing: " + op + " needs two arguments\n").c_str());
        return args;
    }

    // The text after an operator's name, [begin, end): "(" arguments separated by top-level
    // commas ")". A nested "(" is stepped over to its match.
    Arguments SplitArguments(size_t begin, size_t end) {
        Arguments args;
        // Nothing follows the operator's name: no arguments, which the callers report as too few.
        if (begin >= end)
            return args;
        int depth = 0;
        size_t start = begin + 1;
        for (size_t i = begin; i < end; ++i) {
            const char c = text_[i];
            // Nested parentheses are jumped over, so depth stays 1 between the operator's own pair
            // and a comma seen here separates its arguments.
            if (c == ',' && depth == 1) {
                args.emplace_back(start, i);
                start = i + 1;
                continue;
            }
            if (c == '(' && depth >= 1) {
                // The match must lie inside this range; npos, for a "(" never closed, is also not
                // below end.
                if (closing_[i] >= end)
                    Fail(kMismatch);
                i = closing_[i];
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            // Reached at the operator's closing ")", or at the first character when it is no "(".
            // Text left over after it is a mismatch.
            if (depth <= 0) {
                if (i + 1 != end)
                    Fail(kMismatch);
                // start can be one past i when the first character was no "("; the maximum then
                // gives an empty range instead of a reversed one.
                args.emplace_back(start, std::max(start, i));
                return args;
            }
        }
        Fail(kMismatch);
    }

    // Takes one "set:spec" term. "objects.Math/Gain:port.y" splits into the set
    // "objects.Math/Gain" and the spec "port.y", which selects port y of each object of class
    // Math/Gain.
    Selection ObjectTerm(View term) {
        const size_t colon = term.find(':');
        if (colon == View::npos || colon != term.rfind(':'))
            Fail(kIllegalSet);
        const View set = term.substr(0, colon);
        const View spec = term.substr(colon + 1);

        bool states = false, ports = false, every = true;
        View named;
        if (spec.substr(0, 3) == "all") {
            states = ports = true;
        } else {
            const bool isState = spec.substr(0, 5) == "state";
            const bool isPort = !isState && spec.substr(0, 4) == "port";
            // A trailing "s", as in "states" or "ports", asks for all elements of the kind. The
            // size tests come first because indexing a view past its end is undefined.
            const bool allOfKind = (isState && spec.size() > 5 && spec[5] == 's') ||
                                   (isPort && spec.size() > 4 && spec[4] == 's');
            states = isState;
            ports = isPort;
            if (!allOfKind) {
                every = false;
                // A single element is written with exactly one ".", as in "state.q"; the name is
                // what follows it.
                const size_t dot = spec.find('.');
                if (dot == View::npos || dot != spec.rfind('.'))
                    Fail(kIllegalSet);
                named = spec.substr(dot + 1);
                // With one "." but neither kind in front of it, the spec selects nothing instead
                // of raising an error.
                if (!isState && !isPort)
                    return Selection();
            }
        }

        Selection result;
        for (const auto* object : SelectObjects(set)) {
            if (states)
                Mark(object->states, every, named, kState, result[object->name]);
            if (ports)
                Mark(object->ports, every, named, kPort, result[object->name]);
            // Indexing result has created an entry even if no element matched; it is taken out
            // again so that the selection lists only objects with elements.
            if (result[object->name].empty())
                result.erase(object->name);
        }
        return result;
    }

    // Every element of elements, or the one named, with the kind's bit.
    template <class Elements>
    static void Mark(const Elements& elements, bool every, View named, int kind,
                     std::map<std::string, int>& into) {
        if (every) {
            for (const auto& element : elements)
                into[element.first] |= kind;
            return;
        }
        // A name the object does not have adds nothing, so one element name can be asked of a
        // whole class whose members do not all have it.
        const auto found = elements.find(std::string(named));
        if (found != elements.end())
            into[found->first] |= kind;
    }

    std::vector<const OutputCatalog::Object*> SelectObjects(View set) {
        std::vector<const OutputCatalog::Object*> chosen;
        if (set == "objects") {
            for (const auto& o : catalog_.objects)
                chosen.push_back(&o);
            return chosen;
        }
        // Split at the first ".", so the name after it may hold further dots.
        const size_t dot = set.find('.');
        const View name = dot == View::npos ? set : set.substr(dot + 1);
        // The set starts with "object", so index 6 is the character after that word: "s" means a
        // class name follows, otherwise the name of one object. An unknown name of either sort
        // gives an empty list.
        if (set.size() > 6 && set[6] == 's') {
            const auto found = byClass_.find(name);
            if (found != byClass_.end())
                chosen = found->second;
        } else {
            const auto found = byName_.find(name);
            if (found != byName_.end())
                chosen.push_back(found->second);
        }
        return chosen;
    }

    const std::string& text_;
    const OutputCatalog& catalog_;
    CPrintDuringExec* logger_;
    std::vector<size_t> closing_; // position of the ")" that closes a "(", or npos
    std::unordered_map<View, const OutputCatalog::Object*> byName_; // the first of a name
    std::unordered_map<View, std::vector<const OutputCatalog::Object*>> byClass_;
};

} // namespace

std::vector<OutputSelectionEntry> EvaluateOutputSelection(const std::string& text,
                                                          const OutputCatalog& catalog,
                                                          CPrintDuringExec* logger) {
    const Selection selection = Evaluator(text, catalog, logger).Evaluate();
    std::vector<OutputSelectionEntry> entries;
    // Walking the catalog, not the selection, puts the groups in input order.
    for (const auto& object : catalog.objects) {
        const auto found = selection.find(object.name);
        if (found == selection.end())
            continue;
        for (const auto& [element, kind] : found->second) {
            // An element of kind 3 yields two entries, state first. Width and first index come
            // from the catalog, since the selection carries only names and bits.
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
