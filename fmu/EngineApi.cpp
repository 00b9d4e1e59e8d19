#include "EngineApi.h"

#include <dlfcn.h>
#include <stdexcept>

namespace {

[[noreturn]] void LoadFailure() {
    const char* text = dlerror();
    throw std::runtime_error(std::string("cannot load korvo dll error code: ") +
                             (text != nullptr ? text : "unknown error"));
}

template <class Function>
void BindOne(void* handle, const char* name, Function& slot) {
    dlerror();
    slot = reinterpret_cast<Function>(dlsym(handle, name));
}

template <class Function>
void BindRequired(void* handle, const char* name, Function& slot) {
    BindOne(handle, name, slot);
    if (slot == nullptr)
        LoadFailure();
}

} // namespace

void EngineLibrary::Open(const std::string& path) {
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        LoadFailure();
}

void EngineLibrary::Close() noexcept {
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
}

EngineApi EngineLibrary::Bind(bool visual) const {
    EngineApi api;
    if (visual) {
        BindRequired(handle_, "InitFromFile", api.InitFromFileVis);
        BindOne(handle_, "InitFromString", api.InitFromStringVis);
        BindRequired(handle_, "FreeKvVisContext", api.FreeContext);
    } else {
        BindRequired(handle_, "InitFromFile", api.InitFromFileSim);
        BindOne(handle_, "InitFromString", api.InitFromStringSim);
        BindRequired(handle_, "FreeKvSimContext", api.FreeContext);
    }
    BindRequired(handle_, "Simulate", api.Simulate);
    BindRequired(handle_, "SimulateUntil", api.SimulateUntil);
    BindOne(handle_, "PerformSingleStep", api.PerformSingleStep);
    BindOne(handle_, "GetNumStates", api.GetNumStates);
    BindOne(handle_, "GetStateTags", api.GetStateTags);
    BindOne(handle_, "GetStateObjects", api.GetStateObjects);
    BindOne(handle_, "GetStates", api.GetStates);
    BindRequired(handle_, "GetOutput", api.GetOutput);
    BindRequired(handle_, "GetOutputSize", api.GetOutputSize);
    BindRequired(handle_, "SetInput", api.SetInput);
    BindOne(handle_, "SetInputCopy", api.SetInputCopy);
    BindRequired(handle_, "GetInputSize", api.GetInputSize);
    BindRequired(handle_, "GetErrorString", api.GetErrorString);
    BindRequired(handle_, "StopSim", api.StopSim);
    BindOne(handle_, "GetObjectPtr", api.GetObjectPtr);
    BindOne(handle_, "SetObjectPtr", api.SetObjectPtr);
    BindOne(handle_, "GetSimMgr", api.GetSimMgr);
    BindRequired(handle_, "GetTCurr", api.GetTCurr);
    return api;
}
