// The start and end exports of kvSimDll, the headless engine: no resource folder, window
// or scene-manager arguments.
#define KORVO_BUILDING_ENGINE
#define KORVO_HEADLESS_ENGINE
#include "KvContext.h"
#include "korvo.h"

extern "C" {

// Passes false so that CreateContext takes the first argument as a file name rather than as XML
// text. The context it returns is given back through FreeKvSimContext.
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel) {
    // The view arguments get fixed fillers here: an empty resource path, window handle 0 and scene
    // manager type 1.
    return CreateContext(modelFile, false, resultsFile, logFile, logLevel, printLevel, "", 0, 1,
                         nullptr);
}

KORVO_EXPORT KvContext* InitFromFileWithLibraries(const char* modelFile, const char* resultsFile,
                                                  const char* logFile, int logLevel, int printLevel,
                                                  const char* libraryFolder) {
    return CreateContext(modelFile, false, resultsFile, logFile, logLevel, printLevel, "", 0, 1,
                         libraryFolder);
}

// Here the flag is true, so the model comes from memory; this form takes no library folder and
// passes null.
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel) {
    return CreateContext(modelXml, true, resultsFile, logFile, logLevel, printLevel, "", 0, 1,
                         nullptr);
}

KORVO_EXPORT void FreeKvSimContext(KvContext* context) {
    DeleteContext(context);
}

} // extern "C"
