/* A small FMI 2.0 master written in C: it loads an FMU folder's kvFMUDll.so, binds the
 * 34 exports by name, records every call of its logger and memory callbacks, and runs the
 * calling sequences the tests use. */
#ifndef KORVO_FMI_MASTER_H
#define KORVO_FMI_MASTER_H

#include "Fmi2Types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One call of the master's logger. */
typedef struct {
    fmi2ComponentEnvironment environment;
    char* instanceName;
    fmi2Status status;
    char* category;
    char* text; /* the message formatted with its arguments */
} FmiLogLine;

typedef struct FmiMaster {
    void* library;
    char guid[128]; /* of the FMU folder's modelDescription.xml; empty without one */
    fmi2CallbackFunctions* callbacks; /* environment: this master */
    FmiLogLine* lines;
    size_t lineCount, lineCapacity;
    char* logText; /* what FmiLogText gave last */

    fmi2GetTypesPlatformTYPE* fmi2GetTypesPlatform;
    fmi2GetVersionTYPE* fmi2GetVersion;
    fmi2SetDebugLoggingTYPE* fmi2SetDebugLogging;
    fmi2InstantiateTYPE* fmi2Instantiate;
    fmi2FreeInstanceTYPE* fmi2FreeInstance;
    fmi2SetupExperimentTYPE* fmi2SetupExperiment;
    fmi2EnterInitializationModeTYPE* fmi2EnterInitializationMode;
    fmi2ExitInitializationModeTYPE* fmi2ExitInitializationMode;
    fmi2TerminateTYPE* fmi2Terminate;
    fmi2ResetTYPE* fmi2Reset;
    fmi2GetRealTYPE* fmi2GetReal;
    fmi2GetIntegerTYPE* fmi2GetInteger;
    fmi2GetBooleanTYPE* fmi2GetBoolean;
    fmi2GetStringTYPE* fmi2GetString;
    fmi2SetRealTYPE* fmi2SetReal;
    fmi2SetIntegerTYPE* fmi2SetInteger;
    fmi2SetBooleanTYPE* fmi2SetBoolean;
    fmi2SetStringTYPE* fmi2SetString;
    fmi2GetFMUstateTYPE* fmi2GetFMUstate;
    fmi2SetFMUstateTYPE* fmi2SetFMUstate;
    fmi2FreeFMUstateTYPE* fmi2FreeFMUstate;
    fmi2SerializedFMUstateSizeTYPE* fmi2SerializedFMUstateSize;
    fmi2SerializeFMUstateTYPE* fmi2SerializeFMUstate;
    fmi2DeSerializeFMUstateTYPE* fmi2DeSerializeFMUstate;
    fmi2GetDirectionalDerivativeTYPE* fmi2GetDirectionalDerivative;
    fmi2SetRealInputDerivativesTYPE* fmi2SetRealInputDerivatives;
    fmi2GetRealOutputDerivativesTYPE* fmi2GetRealOutputDerivatives;
    fmi2DoStepTYPE* fmi2DoStep;
    fmi2CancelStepTYPE* fmi2CancelStep;
    fmi2GetStatusTYPE* fmi2GetStatus;
    fmi2GetRealStatusTYPE* fmi2GetRealStatus;
    fmi2GetIntegerStatusTYPE* fmi2GetIntegerStatus;
    fmi2GetBooleanStatusTYPE* fmi2GetBooleanStatus;
    fmi2GetStringStatusTYPE* fmi2GetStringStatus;
} FmiMaster;

/* Loads fmuDir/binaries/linux64/kvFMUDll.so and binds every export, and reads the GUID of
 * fmuDir/modelDescription.xml as a master does; NULL (with the reason on stderr) when the
 * library or an export is missing. Each master and its instances belong to one thread at a
 * time; masters of other FMUs may run on other threads. */
FmiMaster* FmiLoad(const char* fmuDir);
/* Forgets the recorded lines and unloads the library. */
void FmiUnload(FmiMaster* master);

void FmiClearLog(FmiMaster* master);
/* The recorded lines joined as "status|category|text\n" each; owned by the master until
 * the next call. */
const char* FmiLogText(FmiMaster* master);

/* The memory callbacks: how many blocks were allocated and freed, frees of a pointer they
 * did not hand out (counted atomically: masters on several threads share them), and an
 * allocation budget (negative: unlimited) after which every allocation fails, for tests on
 * one thread. */
typedef struct {
    size_t allocations, frees, foreignFrees;
    long budget;
} FmiMemoryRecord;
extern FmiMemoryRecord fmiMemory;
void FmiResetMemory(void);

/* "file://" + the absolute path of dir, percent-encoded, into out. */
void FmiLocationOf(const char* dir, char* out, size_t size);

/* Unpacks an FMU archive into dir (created if missing), keeping each file's permissions.
 * 0 on success; otherwise the reason is on stderr. */
int FmiUnpack(const char* archive, const char* dir);

/* fmi2Instantiate as a co-simulation instance with the FMU's GUID, not visible, logging
 * off. */
fmi2Component FmiInstantiate(FmiMaster* master, const char* name, const char* location);
/* fmi2SetupExperiment, fmi2EnterInitializationMode and fmi2ExitInitializationMode; stops
 * at the first status that is not fmi2OK or fmi2Warning and gives the worst seen. */
fmi2Status FmiInitialize(FmiMaster* master, fmi2Component c, double start, int stopDefined,
                         double stop);

#ifdef __cplusplus
}
#endif

#endif
