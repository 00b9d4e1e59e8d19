/*
 * The engine's C interface. A host loads kvVisDll.so (with the 3-D view) or kvSimDll.so
 * (headless) with dlopen and binds these functions by name with dlsym; or it links the
 * library and includes this header (define KORVO_HEADLESS_ENGINE for kvSimDll).
 *
 * Ownership: the context belongs to the host from InitFromFile/InitFromString until
 * FreeKvVisContext (kvSimDll: FreeKvSimContext); StopSim destroys the simulation in it
 * first. Arrays returned by GetStateTags/GetStateObjects belong to the context. The array
 * given to SetInput is borrowed and must outlive its use; SetInputCopy copies it. Arrays
 * returned by GetOutput/GetOutputWithIndex/GetStates are borrowed from the engine and valid
 * until the next step.
 *
 * No function lets an exception out: errors set the context's error flag and append
 * " : " and the message to its error text (GetErrorString).
 */
#ifndef KORVO_H
#define KORVO_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KORVO_BUILDING_ENGINE)
#define KORVO_EXPORT __attribute__((visibility("default")))
#else
#define KORVO_EXPORT
#endif

typedef struct KvContext KvContext;
typedef struct CKvSimMgr CKvSimMgrHandle;

/* The two ways to start, one per engine library. */
typedef KvContext* (*KvInitFromFileVisFn)(const char* modelFile, const char* resultsFile,
                                          const char* logFile, int logLevel, int printLevel,
                                          const char* resourcePath, int windowHandle,
                                          int sceneManagerType);
typedef KvContext* (*KvInitFromFileSimFn)(const char* modelFile, const char* resultsFile,
                                          const char* logFile, int logLevel, int printLevel);

#ifdef KORVO_HEADLESS_ENGINE
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel);
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel);
KORVO_EXPORT void FreeKvSimContext(KvContext* context);
#else
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel,
                                     const char* resourcePath, int windowHandle,
                                     int sceneManagerType);
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel,
                                       const char* resourcePath, int windowHandle,
                                       int sceneManagerType);
KORVO_EXPORT void FreeKvVisContext(KvContext* context);
#endif

KORVO_EXPORT bool StopSim(KvContext* context);
KORVO_EXPORT bool GetErrorString(KvContext* context, char* buffer, size_t length);

/* Simulate and PerformSingleStep return false once the run has ended. A step that ended
 * on an error sets the error flag (which stays set, so later calls return false at once)
 * and appends its message; an end that was asked for (an exit block, ESC, a closed window)
 * and the end time leave the flag clear. */
KORVO_EXPORT bool Simulate(KvContext* context, double dt, double budgetSeconds);
/* Steps until the simulation time is time exactly: the step that would pass it is
 * shortened to end there (error-controlled integrators stop there). Within the wall-clock
 * budget; results as for Simulate. A host that exchanges values at fixed times uses it to
 * read the outputs at those times. */
KORVO_EXPORT bool SimulateUntil(KvContext* context, double time, double budgetSeconds);
KORVO_EXPORT bool PerformSingleStep(KvContext* context);
KORVO_EXPORT double GetTCurr(KvContext* context);
KORVO_EXPORT double GetStates(KvContext* context, const double** states);
KORVO_EXPORT int GetNumStates(KvContext* context);
KORVO_EXPORT char** GetStateTags(KvContext* context, char*** names);
KORVO_EXPORT char** GetStateObjects(KvContext* context, char*** owners);

KORVO_EXPORT int GetSimObjectIndex(KvContext* context, const char* link);
KORVO_EXPORT int GetSimObjectPortIndex(KvContext* context, const char* link, const char* port);
KORVO_EXPORT int GetInputSize(KvContext* context, const char* link, const char* port);
KORVO_EXPORT int GetOutputSize(KvContext* context, const char* link, const char* port);
KORVO_EXPORT const double* GetOutput(KvContext* context, const char* link, const char* port);
KORVO_EXPORT int GetOutputSizeWithIndex(KvContext* context, int linkIndex, int portIndex);
KORVO_EXPORT const double* GetOutputWithIndex(KvContext* context, int linkIndex, int portIndex);
KORVO_EXPORT bool SetInput(KvContext* context, const char* link, const char* port,
                           const double* values);
KORVO_EXPORT bool SetInputCopy(KvContext* context, const char* link, const char* port,
                               const double* values);

KORVO_EXPORT void SetObjectPtr(KvContext* context, const char* name, void* pointer);
KORVO_EXPORT void* GetObjectPtr(KvContext* context, const char* name);
KORVO_EXPORT CKvSimMgrHandle* GetSimMgr(KvContext* context);

KORVO_EXPORT bool Render1(KvContext* context, double t, const double* x, bool renderFrame);
KORVO_EXPORT bool Render2(KvContext* context, bool update);
KORVO_EXPORT bool RenderIfTime1(KvContext* context, double t, const double* x);
KORVO_EXPORT bool RenderIfTime2(KvContext* context, bool update);
KORVO_EXPORT double SetFrameRate(KvContext* context, double framesPerSecond);
KORVO_EXPORT bool SetCamDistAndBear(KvContext* context, double targetX, double targetY,
                                    double targetZ, double distance, double bearing,
                                    double elevation);

#ifdef __cplusplus
}
#endif

#endif
