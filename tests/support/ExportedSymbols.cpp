/*
 * Runs nm on a library, parses its listing into symbols, and filters these down to the functions
 * that are neither allowed by name nor scoped in an allowed class or the C++ runtime. The filter
 * works on mangled names and needs just the outermost scope of each. Full demangling is left to
 * the names that end up in the report.
 */
#include "ExportedSymbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// The demangler returns a malloc'd buffer, hence the free deleter. A name it rejects, such as a
// plain C name, comes back unchanged.
std::string Demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// The outermost scope of an Itanium-mangled name ("std" for the standard library), or an
// empty text for a C name or a name this does not take apart.
std::string OutermostScope(const std::string& m) {
    if (m.compare(0, 2, "_Z") != 0)
        return std::string();
    size_t i = 2;
    if (m.compare(i, 2, "Th") == 0) { // non-virtual thunk: Th <offset> _
        i = m.find('_', i + 2);
        if (i == std::string::npos)
            return std::string();
        ++i;
    } else if (m.compare(i, 2, "Tv") == 0) { // virtual thunk: Tv <offset> _ <offset> _
        i = m.find('_', i + 2);
        i = i == std::string::npos ? i : m.find('_', i + 1);
        if (i == std::string::npos)
            return std::string();
        ++i;
    }
    // A local entity (a static or lambda inside a function: Z <function> E <entity>)
    // belongs to the scope of its function.
    if (i < m.size() && m[i] == 'Z')
        ++i;
    // Qualifiers of a member function stand between N and the first scope. In _ZNK9SimObject3getEv
    // the K is skipped, the digits give length 9, and the result is SimObject.
    if (i < m.size() && m[i] == 'N') {
        ++i;
        while (i < m.size() && std::string("rVKRO").find(m[i]) != std::string::npos)
            ++i;
    }
    // St, Sa, Ss and the like abbreviate std and its common members without a length prefix, so
    // they must be recognised before digits are looked for.
    if (i + 1 < m.size() && m[i] == 'S' &&
        std::string("tabsiod").find(m[i + 1]) != std::string::npos)
        return "std";
    size_t end = i;
    while (end < m.size() && std::isdigit(static_cast<unsigned char>(m[end])))
        ++end;
    // No length means an operator or special name outside a named scope: _Znwm (operator new) ends
    // here. A free function does have a length and yields its own name, so _Z4initv gives init.
    if (end == i)
        return std::string();
    const size_t length = std::strtoul(m.substr(i, end - i).c_str(), nullptr, 10);
    return m.substr(end, length);
}

// Weak symbols count because inline functions and template instances are exported that way.
bool IsCode(char type) {
    return type == 'T' || type == 't' || type == 'W' || type == 'w' || type == 'i';
}

} // namespace

std::vector<DynamicSymbol> DefinedDynamicSymbols(const std::string& libraryPath) {
    const std::string command = "nm -D --defined-only '" + libraryPath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // The pipe has been read to its end by now, so nm cannot block on a full pipe, and its error
    // text, merged in by 2>&1, is at hand for the exception.
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + output);

    std::vector<DynamicSymbol> symbols;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Messages of nm mixed into the listing drop out here, as their second word is not a
        // single letter.
        if (fields >> address >> type >> name && type.size() == 1)
            symbols.push_back(DynamicSymbol{type[0], name});
    }
    return symbols;
}

const std::vector<std::string>& KorvoApiTypes() {
    static const std::vector<std::string> types = {"SimObject",         "ExternalLink",
                                                   "KalmanObject",      "CExceptions",
                                                   "ISimObjectCreator", "ISimObjectLogger"};
    return types;
}

std::vector<std::string>
UnexpectedExportedFunctions(const std::string& libraryPath,
                            const std::vector<std::string>& allowedFunctions,
                            const std::vector<std::string>& allowedClasses) {
    auto contains = [](const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    std::vector<std::string> unexpected;
    for (const auto& symbol : DefinedDynamicSymbols(libraryPath)) {
        // The allowed functions are compared with the raw symbol, before any demangling.
        if (!IsCode(symbol.type) || contains(allowedFunctions, symbol.name))
            continue;
        const std::string scope = OutermostScope(symbol.name);
        if (scope == "std" || scope == "__gnu_cxx" || scope == "__cxxabiv1" ||
            contains(allowedClasses, scope))
            continue;
        unexpected.push_back(Demangled(symbol.name));
    }
    return unexpected;
}

} // namespace testsupport
