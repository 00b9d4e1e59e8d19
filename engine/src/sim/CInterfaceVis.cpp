// The start and end exports of kvVisDll, the engine with its 3-D view.
#define KORVO_BUILDING_ENGINE
#include "KvContext.h"
#include "korvo.h"

extern "C" {

// Shares its name with the headless export but takes three more parameters. C linkage carries no
// parameter types, so a host has to use the argument list that belongs to the library it loads;
// the linker does not notice a mismatch.
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel,
                                     const char* resourcePath, int windowHandle,
                                     int sceneManagerType) {
    // Null means that no library folder was given; InitFromFileWithLibraries fills this last
    // argument.
    return CreateContext(modelFile, false, resultsFile, logFile, logLevel, printLevel, resourcePath,
                         windowHandle, sceneManagerType, nullptr);
}

KORVO_EXPORT KvContext* InitFromFileWithLibraries(const char* modelFile, const char* resultsFile,
                                                  const char* logFile, int logLevel, int printLevel,
                                                  const char* resourcePath, int windowHandle,
                                                  int sceneManagerType, const char* libraryFolder) {
    return CreateContext(modelFile, false, resultsFile, logFile, logLevel, printLevel, resourcePath,
                         windowHandle, sceneManagerType, libraryFolder);
}

// modelXml holds the model itself, which the true flag tells CreateContext; the view arguments go
// through unchanged.
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel,
                                       const char* resourcePath, int windowHandle,
                                       int sceneManagerType) {
    return CreateContext(modelXml, true, resultsFile, logFile, logLevel, printLevel, resourcePath,
                         windowHandle, sceneManagerType, nullptr);
}

// Counterpart of the three Init exports above: the context goes to DeleteContext, so the host must
// not use the pointer afterwards.
KORVO_EXPORT void FreeKvVisContext(KvContext* context) {
    DeleteContext(context);
}

} // extern "C"
