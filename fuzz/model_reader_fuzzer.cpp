#include "CModelFileReader.h"
#include "CPrintDuringExec.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

// Level -1 and no log file: the reader's own messages cost nothing here.
CPrintDuringExec& QuietLogger() {
    static CPrintDuringExec logger(0, -1, "", nullptr);
    return logger;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // "Detected '--'" notes go to the standard output; drop them.
    std::cout.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        CModelFileReader reader(text, QuietLogger(), true);
        const IntegrationRecord integration = reader.GetIntegration();
        const auto options = reader.TakeOptions();
        // A reader that was constructed holds complete records.
        if (!options || options->integratorKind != integration.type ||
            (integration.type != "Engine" && integration.type != "Sundials"))
            std::abort();
        for (const auto& object : reader.GetObjects())
            if (object.parameters.count("Name") != 0 || object.parameters.count("SimObject") != 0 ||
                object.parameters.count("LibName") != 0)
                std::abort();
        (void)reader.GetConnections();
        (void)reader.GetInitialConditions();
    } catch (const std::exception&) {
        // Refused models are expected; only crashes, leaks and hangs are findings.
    }
    return 0;
}
