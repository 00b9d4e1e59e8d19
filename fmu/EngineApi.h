#pragma once

// The engine's C interface, bound by name from kvVisDll.so or kvSimDll.so at run time.

#include "IoMapping.h"
#include "korvo_import.h"

#include <string>
#include <vector>

// An engine library loaded with dlopen and its functions, closed when the object goes.
class EngineLibrary {
public:
    EngineLibrary() = default;
    ~EngineLibrary() { Close(); }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // Loads kvVisDll.so (visual) or kvSimDll.so from the folder and binds every function
    // by name. Raises "cannot load korvo dll error code: " and the reason (the loader's
    // text, or the function the library lacks) when it does not load or lacks one: the
    // slave never holds a null to call.
    void Open(const std::string& folder, bool visual);
    void Close() noexcept;
    bool IsOpen() const noexcept { return engine_.library != nullptr; }
    // Every member is null while no library is open.
    const KvEngine& Functions() const noexcept { return engine_; }

private:
    KvEngine engine_{};
};

// Raises an error naming the mapping file's line for a mapped input or output that is no
// port of an external link of the built model in context, or whose width differs from the
// port's. Inputs of width 0 map nothing and are not looked up.
void CheckMappedPorts(const KvEngine& engine, KvContext* context,
                      const std::vector<MappingEntry>& entries, const std::string& mappingFile);
