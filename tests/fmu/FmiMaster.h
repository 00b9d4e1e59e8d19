/* A small FMI 2.0 master written in C: it loads an FMU folder's kvFMUDll.so, binds the
 * 34 exports by name, records every call of its logger and memory callbacks, and runs the
 * calling sequences the tests use. */
#ifndef KORVO_FMI_MASTER_H
#define KORVO_FMI_MASTER_H

#include "Fmi2Binding.h"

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

    /* The unit's 34 functions, as Fmi2Bind binds them: fmi2DoStep and the rest. */
    KORVO_FMI2_FUNCTIONS(KORVO_FMI2_MEMBER)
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
