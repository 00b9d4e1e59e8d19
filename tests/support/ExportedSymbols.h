#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct DynamicSymbol {
    char type; // nm's letter: T, W, i for code; B, D, R, V, u for data
    std::string name;
};

// What `nm -D --defined-only` lists for the shared library or plug-in.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const std::string& libraryPath);

// The types whose identity every deliverable shares: their members, vtables and type
// information may be exported by any plug-in.
const std::vector<std::string>& KorvoApiTypes();

// The exported functions of the library's own (demangled) besides allowedFunctions (C
// names) and members of allowedClasses. Instances of the C++ standard library's templates
// are not the library's own and pass.
std::vector<std::string>
UnexpectedExportedFunctions(const std::string& libraryPath,
                            const std::vector<std::string>& allowedFunctions,
                            const std::vector<std::string>& allowedClasses = KorvoApiTypes());

} // namespace testsupport
