/*
 * Loads an engine library for the slave and checks a mapping against the model built with it. Open
 * fills the function table that CheckMappedPorts then calls through, so it must succeed first.
 * Failures of both leave as std::runtime_error.
 */
#include "EngineApi.h"

#include <stdexcept>

void EngineLibrary::Open(const std::string& folder, bool visual) {
    // Releases an earlier library first, so Open may be called again on the same object.
    Close();
    char reason[8192];
    if (!KvEngineBind(&engine_, folder.c_str(), visual, reason, sizeof reason))
        throw std::runtime_error(std::string("cannot load korvo dll error code: ") + reason);
}

void EngineLibrary::Close() noexcept {
    KvEngineClose(&engine_);
}

void CheckMappedPorts(const KvEngine& engine, KvContext* context,
                      const std::vector<MappingEntry>& entries, const std::string& mappingFile) {
    for (const MappingEntry& entry : entries) {
        const bool input = entry.causality == "input";
        // An output of width 0 is still looked up, and fails below because a port found is wider
        // than 0.
        if ((!input && entry.causality != "output") || (input && entry.size == 0))
            continue;
        const std::string where = "Mapping file \"" + mappingFile + "\", line " +
                                  std::to_string(entry.line) + ": the mapped " + entry.causality +
                                  " \"" + entry.object + "\" port \"" + entry.port + "\"";
        const int width =
            input ? engine.GetInputSize(context, entry.object.c_str(), entry.port.c_str())
                  : engine.GetOutputSize(context, entry.object.c_str(), entry.port.c_str());
        if (width <= 0)
            throw std::runtime_error(where + " is no " + entry.causality +
                                     " port of an external link of the model");
        // An entry of width 3 on a port of width 2 raises here.
        if (width != static_cast<int>(entry.size))
            throw std::runtime_error(where + " has the width " + std::to_string(entry.size) +
                                     ", the model's port " + std::to_string(width));
    }
}
