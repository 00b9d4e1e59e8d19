#include "EngineApi.h"

#include <stdexcept>

void EngineLibrary::Open(const std::string& folder, bool visual) {
    Close();
    char reason[8192];
    if (!KvEngineBind(&engine_, folder.c_str(), visual, reason, sizeof reason))
        throw std::runtime_error(std::string("cannot load korvo dll error code: ") + reason);
}

void EngineLibrary::Close() noexcept {
    KvEngineClose(&engine_);
}
