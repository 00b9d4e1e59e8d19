/*
 * The engine's functions bound by name at run time, for a host that loads the engine library
 * with dlopen instead of linking it: one program can then choose between the engine with its
 * 3-D view (kvVisDll.so) and the headless one (kvSimDll.so) when it starts. Usable from C and
 * C++; the host links with -ldl where the C library keeps dlopen apart (glibc before 2.34).
 *
 *     KvEngine kv;
 *     char error[1024];
 *     if (!KvEngineBind(&kv, "/opt/korvo/bin", false, error, sizeof error)) {
 *         fprintf(stderr, "%s\n", error);
 *         return 1;
 *     }
 *     KvContext* ctx = kv.InitFromFileSim("model.xml", "results.txt", "korvo.log", 3, 2);
 *     while (kv.Simulate(ctx, 0.1, 1.0)) {
 *     }
 *     kv.StopSim(ctx);
 *     kv.FreeContext(ctx);
 *     KvEngineClose(&kv);
 *
 * Each function is described at its declaration in korvo.h.
 */
#ifndef KORVO_IMPORT_H
#define KORVO_IMPORT_H

#include "korvo.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine libraries' file names, in the folder given to KvEngineBind. */
#define KV_VIS_ENGINE_FILE "kvVisDll.so"
#define KV_SIM_ENGINE_FILE "kvSimDll.so"

/* One engine library and its functions. KvEngineBind fills every member or none. */
typedef struct KvEngine {
    void* library; /* the dlopen handle, closed by KvEngineClose; null when nothing is bound */

    /* The two libraries start a simulation with different arguments: the members of the
     * library not bound stay null. */
    KvInitFromFileVisFn InitFromFileVis; /* kvVisDll.so */
    KvInitFromFileVisFn InitFromStringVis;
    KvInitFromFileSimFn InitFromFileSim; /* kvSimDll.so */
    KvInitFromFileSimFn InitFromStringSim;
    KvInitFromFileWithLibrariesVisFn InitFromFileWithLibrariesVis; /* kvVisDll.so */
    KvInitFromFileWithLibrariesSimFn InitFromFileWithLibrariesSim; /* kvSimDll.so */
    void (*FreeContext)(KvContext* context); /* FreeKvVisContext or FreeKvSimContext */

    bool (*StopSim)(KvContext* context);
    bool (*GetErrorString)(KvContext* context, char* buffer, size_t length);

    bool (*Simulate)(KvContext* context, double dt, double budgetSeconds);
    bool (*SimulateUntil)(KvContext* context, double time, double budgetSeconds);
    bool (*PerformSingleStep)(KvContext* context);
    double (*GetTCurr)(KvContext* context);
    double (*GetEndTime)(KvContext* context);
    bool (*SetRealTimeFactor)(KvContext* context, double factor);
    double (*GetStates)(KvContext* context, const double** states);
    int (*GetNumStates)(KvContext* context);
    char** (*GetStateTags)(KvContext* context, char*** names);
    char** (*GetStateObjects)(KvContext* context, char*** owners);

    int (*GetSimObjectIndex)(KvContext* context, const char* link);
    int (*GetSimObjectPortIndex)(KvContext* context, const char* link, const char* port);
    int (*GetInputSize)(KvContext* context, const char* link, const char* port);
    int (*GetOutputSize)(KvContext* context, const char* link, const char* port);
    const double* (*GetOutput)(KvContext* context, const char* link, const char* port);
    int (*GetOutputSizeWithIndex)(KvContext* context, int linkIndex, int portIndex);
    const double* (*GetOutputWithIndex)(KvContext* context, int linkIndex, int portIndex);
    bool (*SetInput)(KvContext* context, const char* link, const char* port, const double* values);
    bool (*SetInputCopy)(KvContext* context, const char* link, const char* port,
                         const double* values);

    bool (*SetConsoleLineCloser)(KvContext* context, void (*close)(void* data), void* data);

    void (*SetObjectPtr)(KvContext* context, const char* name, void* pointer);
    void* (*GetObjectPtr)(KvContext* context, const char* name);
    CKvSimMgrHandle* (*GetSimMgr)(KvContext* context);

    bool (*Render1)(KvContext* context, double t, const double* x, bool renderFrame);
    bool (*Render2)(KvContext* context, bool update);
    bool (*RenderIfTime1)(KvContext* context, double t, const double* x);
    bool (*RenderIfTime2)(KvContext* context, bool update);
    double (*SetFrameRate)(KvContext* context, double framesPerSecond);
    bool (*SetCamDistAndBear)(KvContext* context, double targetX, double targetY, double targetZ,
                              double distance, double bearing, double elevation);
} KvEngine;

/* Writes the three texts one after the other into error, cut to length - 1 characters and
 * a NUL (KvEngineBind's reasons). */
static inline void KvEngineSetError(char* error, size_t length, const char* first,
                                    const char* second, const char* third) {
    const char* const pieces[3] = {first, second, third};
    size_t used = 0, k;
    if (error == NULL || length == 0)
        return;
    for (k = 0; k < 3; ++k) {
        size_t n = strlen(pieces[k]);
        if (n > length - 1 - used)
            n = length - 1 - used;
        memcpy(error + used, pieces[k], n);
        used += n;
    }
    error[used] = '\0';
}

#define KV_ENGINE_SLOT(name)                                                                       \
    { #name, offsetof(KvEngine, name) }

/* Loads folder/kvVisDll.so (visual true) or folder/kvSimDll.so (visual false) and binds every
 * function of korvo.h by name. True when all are bound. False when the library does not load
 * or lacks a function: then the library is closed again, every member of engine is null, and
 * error receives the reason (the loader's text, which begins with the library's path, or
 * "<path> has no function <name>"), at most length - 1 characters and a NUL; error may be
 * null when length is 0. engine is written over: bind into a closed or new KvEngine. */
static inline bool KvEngineBind(KvEngine* engine, const char* folder, bool visual, char* error,
                                size_t length) {
    /* Where the function of a name goes. */
    typedef struct {
        const char* name;
        size_t offset;
    } KvEngineSlot;
    static const KvEngineSlot kVisual[] = {
        {"InitFromFile", offsetof(KvEngine, InitFromFileVis)},
        {"InitFromString", offsetof(KvEngine, InitFromStringVis)},
        {"InitFromFileWithLibraries", offsetof(KvEngine, InitFromFileWithLibrariesVis)},
        {"FreeKvVisContext", offsetof(KvEngine, FreeContext)}};
    static const KvEngineSlot kHeadless[] = {
        {"InitFromFile", offsetof(KvEngine, InitFromFileSim)},
        {"InitFromString", offsetof(KvEngine, InitFromStringSim)},
        {"InitFromFileWithLibraries", offsetof(KvEngine, InitFromFileWithLibrariesSim)},
        {"FreeKvSimContext", offsetof(KvEngine, FreeContext)}};
    static const KvEngineSlot kCommon[] = {KV_ENGINE_SLOT(StopSim),
                                           KV_ENGINE_SLOT(GetErrorString),
                                           KV_ENGINE_SLOT(Simulate),
                                           KV_ENGINE_SLOT(SimulateUntil),
                                           KV_ENGINE_SLOT(PerformSingleStep),
                                           KV_ENGINE_SLOT(GetTCurr),
                                           KV_ENGINE_SLOT(GetEndTime),
                                           KV_ENGINE_SLOT(SetRealTimeFactor),
                                           KV_ENGINE_SLOT(GetStates),
                                           KV_ENGINE_SLOT(GetNumStates),
                                           KV_ENGINE_SLOT(GetStateTags),
                                           KV_ENGINE_SLOT(GetStateObjects),
                                           KV_ENGINE_SLOT(GetSimObjectIndex),
                                           KV_ENGINE_SLOT(GetSimObjectPortIndex),
                                           KV_ENGINE_SLOT(GetInputSize),
                                           KV_ENGINE_SLOT(GetOutputSize),
                                           KV_ENGINE_SLOT(GetOutput),
                                           KV_ENGINE_SLOT(GetOutputSizeWithIndex),
                                           KV_ENGINE_SLOT(GetOutputWithIndex),
                                           KV_ENGINE_SLOT(SetInput),
                                           KV_ENGINE_SLOT(SetInputCopy),
                                           KV_ENGINE_SLOT(SetConsoleLineCloser),
                                           KV_ENGINE_SLOT(SetObjectPtr),
                                           KV_ENGINE_SLOT(GetObjectPtr),
                                           KV_ENGINE_SLOT(GetSimMgr),
                                           KV_ENGINE_SLOT(Render1),
                                           KV_ENGINE_SLOT(Render2),
                                           KV_ENGINE_SLOT(RenderIfTime1),
                                           KV_ENGINE_SLOT(RenderIfTime2),
                                           KV_ENGINE_SLOT(SetFrameRate),
                                           KV_ENGINE_SLOT(SetCamDistAndBear)};
    const KvEngineSlot* const start = visual ? kVisual : kHeadless;
    const size_t startCount =
        visual ? sizeof kVisual / sizeof kVisual[0] : sizeof kHeadless / sizeof kHeadless[0];
    const size_t commonCount = sizeof kCommon / sizeof kCommon[0];
    char path[4096];
    size_t i;
    memset(engine, 0, sizeof *engine);
    KvEngineSetError(error, length, "", "", "");
    if ((size_t)snprintf(path, sizeof path, "%s/%s", folder,
                         visual ? KV_VIS_ENGINE_FILE : KV_SIM_ENGINE_FILE) >= sizeof path) {
        KvEngineSetError(error, length, "the engine's folder name is too long: ", folder, "");
        return false;
    }
    engine->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (engine->library == NULL) {
        const char* reason = dlerror();
        if (reason != NULL)
            KvEngineSetError(error, length, reason, "", "");
        else
            KvEngineSetError(error, length, path, ": cannot be loaded", "");
        return false;
    }
    for (i = 0; i < startCount + commonCount; ++i) {
        const KvEngineSlot* slot = i < startCount ? &start[i] : &kCommon[i - startCount];
        /* POSIX makes a function's address from dlsym usable as a function pointer of the
         * same size; memcpy puts it into a member of any pointer type. */
        void* symbol = dlsym(engine->library, slot->name);
        if (symbol == NULL) {
            KvEngineSetError(error, length, path, " has no function ", slot->name);
            dlclose(engine->library);
            memset(engine, 0, sizeof *engine);
            return false;
        }
        memcpy((char*)engine + slot->offset, &symbol, sizeof symbol);
    }
    return true;
}

/* Closes the library and sets every member to null; a closed or never bound engine is left
 * as it is. Call it only when no context made by this library is left: FreeContext first. */
static inline void KvEngineClose(KvEngine* engine) {
    if (engine->library != NULL)
        dlclose(engine->library);
    memset(engine, 0, sizeof *engine);
}

#undef KV_ENGINE_SLOT

#ifdef __cplusplus
}
#endif

#endif
