#pragma once

// The engine's C interface, bound by name from kvVisDll.so or kvSimDll.so at run time.

#include "korvo_import.h"

#include <string>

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
