/*
 * Checks that one built library exports getSimObject as a global code symbol and no further
 * function of its own. Each half of the check reads the library's symbol table afresh.
 */
#include "ExportedSymbols.h"

#include <gtest/gtest.h>

// The library under test comes from korvo_add_export_check.
#ifndef KORVO_EXPORT_CHECK_LIBRARY
#error "KORVO_EXPORT_CHECK_LIBRARY must name the library file"
#endif

namespace {

TEST(ExportedSymbols, GetSimObjectIsTheOnlyFunctionOfItsOwn) {
    const std::string library = KORVO_EXPORT_CHECK_LIBRARY;
    bool hasFactory = false;
    for (const auto& symbol : testsupport::DefinedDynamicSymbols(library))
        hasFactory = hasFactory || (symbol.type == 'T' && symbol.name == "getSimObject");
    EXPECT_TRUE(hasFactory) << library << " does not export getSimObject";

    std::string list;
    // The class list stays at its default, so members of the KorvoApiTypes classes pass as well.
    for (const auto& name : testsupport::UnexpectedExportedFunctions(library, {"getSimObject"}))
        list += "\n  " + name;
    EXPECT_TRUE(list.empty()) << library << " exports further functions:" << list;
}

} // namespace
