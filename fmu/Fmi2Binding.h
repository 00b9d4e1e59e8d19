/*
 * The master's side of the unit's exports: the 34 functions of an FMI 2.0 co-simulation FMU,
 * bound by name from its loaded library (a dlopen handle), for the programs that load a unit
 * as a master does: the tests' master and the benchmarks. Plain C, usable from C++.
 */
#ifndef KORVO_FMI2_BINDING_H
#define KORVO_FMI2_BINDING_H

#include "Fmi2Types.h"

#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* X(name) for each function, in the order of the standard's function list. */
#define KORVO_FMI2_FUNCTIONS(X)                                                                    \
    X(fmi2GetTypesPlatform)                                                                        \
    X(fmi2GetVersion)                                                                              \
    X(fmi2SetDebugLogging)                                                                         \
    X(fmi2Instantiate)                                                                             \
    X(fmi2FreeInstance)                                                                            \
    X(fmi2SetupExperiment)                                                                         \
    X(fmi2EnterInitializationMode)                                                                 \
    X(fmi2ExitInitializationMode)                                                                  \
    X(fmi2Terminate)                                                                               \
    X(fmi2Reset)                                                                                   \
    X(fmi2GetReal)                                                                                 \
    X(fmi2GetInteger)                                                                              \
    X(fmi2GetBoolean)                                                                              \
    X(fmi2GetString)                                                                               \
    X(fmi2SetReal)                                                                                 \
    X(fmi2SetInteger)                                                                              \
    X(fmi2SetBoolean)                                                                              \
    X(fmi2SetString)                                                                               \
    X(fmi2GetFMUstate)                                                                             \
    X(fmi2SetFMUstate)                                                                             \
    X(fmi2FreeFMUstate)                                                                            \
    X(fmi2SerializedFMUstateSize)                                                                  \
    X(fmi2SerializeFMUstate)                                                                       \
    X(fmi2DeSerializeFMUstate)                                                                     \
    X(fmi2GetDirectionalDerivative)                                                                \
    X(fmi2SetRealInputDerivatives)                                                                 \
    X(fmi2GetRealOutputDerivatives)                                                                \
    X(fmi2DoStep)                                                                                  \
    X(fmi2CancelStep)                                                                              \
    X(fmi2GetStatus)                                                                               \
    X(fmi2GetRealStatus)                                                                           \
    X(fmi2GetIntegerStatus)                                                                        \
    X(fmi2GetBooleanStatus)                                                                        \
    X(fmi2GetStringStatus)

/* A member of a function's type for each function, named as the function: fmi2DoStepTYPE*
 * fmi2DoStep; and so on. For a struct of the master's own that holds them among its fields. */
#define KORVO_FMI2_MEMBER(name) name##TYPE* name;

/* The unit's functions. */
typedef struct Fmi2Functions {
    KORVO_FMI2_FUNCTIONS(KORVO_FMI2_MEMBER)
} Fmi2Functions;

/* Binds every function of library into functions. NULL when all are bound; otherwise the name
 * of the first function the library lacks, and every member is null. */
static inline const char* Fmi2Bind(void* library, Fmi2Functions* functions) {
    memset(functions, 0, sizeof *functions);
    /* POSIX makes a function's address from dlsym usable as a function pointer of the same
     * size; memcpy puts it into a member of any pointer type. */
#define KORVO_FMI2_BIND(name)                                                                      \
    {                                                                                              \
        void* symbol = dlsym(library, #name);                                                      \
        if (symbol == NULL) {                                                                      \
            memset(functions, 0, sizeof *functions);                                               \
            return #name;                                                                          \
        }                                                                                          \
        memcpy(&functions->name, &symbol, sizeof symbol);                                          \
    }
    KORVO_FMI2_FUNCTIONS(KORVO_FMI2_BIND)
#undef KORVO_FMI2_BIND
    return NULL;
}

#ifdef __cplusplus
}
#endif

#endif
