#pragma once

// The engine's C interface, bound by name from kvVisDll.so or kvSimDll.so at run time.

#include "korvo.h"

#include <string>

struct EngineApi {
    bool (*Simulate)(KvContext*, double, double) = nullptr;
    bool (*SimulateUntil)(KvContext*, double, double) = nullptr;
    bool (*PerformSingleStep)(KvContext*) = nullptr;
    int (*GetNumStates)(KvContext*) = nullptr;
    char** (*GetStateTags)(KvContext*, char***) = nullptr;
    char** (*GetStateObjects)(KvContext*, char***) = nullptr;
    double (*GetStates)(KvContext*, const double**) = nullptr;
    const double* (*GetOutput)(KvContext*, const char*, const char*) = nullptr;
    int (*GetOutputSize)(KvContext*, const char*, const char*) = nullptr;
    bool (*SetInput)(KvContext*, const char*, const char*, const double*) = nullptr;
    bool (*SetInputCopy)(KvContext*, const char*, const char*, const double*) = nullptr;
    int (*GetInputSize)(KvContext*, const char*, const char*) = nullptr;
    bool (*GetErrorString)(KvContext*, char*, size_t) = nullptr;
    bool (*StopSim)(KvContext*) = nullptr;
    CKvSimMgrHandle* (*GetSimMgr)(KvContext*) = nullptr;
    void* (*GetObjectPtr)(KvContext*, const char*) = nullptr;
    void (*SetObjectPtr)(KvContext*, const char*, void*) = nullptr;
    double (*GetTCurr)(KvContext*) = nullptr;
    // Visual engine: eight arguments; plain engine: five. Only one pair is bound.
    KvInitFromFileVisFn InitFromFileVis = nullptr;
    KvInitFromFileVisFn InitFromStringVis = nullptr;
    KvInitFromFileSimFn InitFromFileSim = nullptr;
    KvInitFromFileSimFn InitFromStringSim = nullptr;
    void (*FreeContext)(KvContext*) = nullptr; // FreeKvVisContext or FreeKvSimContext
};

// An engine library loaded with dlopen, closed when the object goes.
class EngineLibrary {
public:
    EngineLibrary() = default;
    ~EngineLibrary() { Close(); }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // Loads the library at an absolute path; raises "cannot load korvo dll error code: "
    // and the loader's text when it does not load.
    void Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return handle_ != nullptr; }

    // Binds every function by name. The engine functions the slave calls must all be
    // there: a missing one raises as a failed load does, never leaving a null to call.
    EngineApi Bind(bool visual) const;

private:
    void* handle_ = nullptr;
};
