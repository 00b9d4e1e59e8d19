/*
 * The C types of the FMI 2.0 co-simulation interface, as the FMI 2.0 standard defines
 * them, and the signatures of the 34 functions an FMU exports. Plain C, so that the test
 * master (written in C) shares the declarations with the unit.
 */
#ifndef KORVO_FMI2_TYPES_H
#define KORVO_FMI2_TYPES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque to the master. The unit casts it back to its own Component; a null one gets fmi2Error
   from the calls that return a status. */
typedef void* fmi2Component;
typedef void* fmi2ComponentEnvironment;
typedef void* fmi2FMUstate;
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
/* An int, not a C++ bool, so an array of bool cannot be passed for it. To the compiler it is the
   same type as fmi2Integer, and mixing the two goes unnoticed. */
typedef int fmi2Boolean;
typedef char fmi2Char;
/* Copying one copies the pointer, not the text. */
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

/* The numbers cross the library boundary and must stay as they are. Severity grows only up to
   fmi2Fatal: a test such as status > fmi2Error would also catch fmi2Pending, which is no failure. */
typedef enum {
    fmi2OK = 0,
    fmi2Warning = 1,
    fmi2Discard = 2,
    fmi2Error = 3,
    fmi2Fatal = 4,
    fmi2Pending = 5
} fmi2Status;

/* The unit instantiates only fmi2CoSimulation and refuses the other value. */
typedef enum { fmi2ModelExchange = 0, fmi2CoSimulation = 1 } fmi2Type;

/* The unit answers fmi2LastSuccessfulTime through fmi2GetRealStatus and fmi2Terminated through
   fmi2GetBooleanStatus; other pairings give fmi2Discard. fmi2Terminated is a kind of question, not
   a status, though it shares the value 3 with fmi2Error. */
typedef enum {
    fmi2DoStepStatus = 0,
    fmi2PendingStatus = 1,
    fmi2LastSuccessfulTime = 2,
    fmi2Terminated = 3
} fmi2StatusKind;

/* The message is a printf format for the arguments after it. Finished text should go in as the
   argument of "%s", or a percent sign inside it would be read as a conversion. */
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment,
                                   fmi2String instanceName, fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
/* Takes a count and an element size as calloc does: 3 objects of 8 bytes ask for 24 bytes. */
typedef void* (*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
/* Takes back what the allocateMemory of the same master gave, so the two have to be kept as a
   pair. */
typedef void (*fmi2CallbackFreeMemory)(void* obj);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

/* The const members can be set only by an initializer, and their order is the binary layout both
   sides rely on. */
typedef struct {
    const fmi2CallbackLogger logger;
    const fmi2CallbackAllocateMemory allocateMemory;
    const fmi2CallbackFreeMemory freeMemory;
    const fmi2StepFinished stepFinished;
    const fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

/* Common functions. */
typedef const char* fmi2GetTypesPlatformTYPE(void);
/* A function type, not a pointer: a variable for it is declared fmi2GetVersionTYPE*. The binding
   header pastes TYPE onto each function's name, so these names must keep that form. */
typedef const char* fmi2GetVersionTYPE(void);
typedef fmi2Status fmi2SetDebugLoggingTYPE(fmi2Component c, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]);
/* There is no status here: failure is a null result, with the reason sent to the logger in
   functions. If functions itself is null, nothing is reported. */
typedef fmi2Component fmi2InstantiateTYPE(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn);
/* Null is ignored. The handle must not be used afterwards. */
typedef void fmi2FreeInstanceTYPE(fmi2Component c);
/* Has to succeed before fmi2EnterInitializationMode, and again after fmi2Reset, which forgets it. */
typedef fmi2Status fmi2SetupExperimentTYPE(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime);
typedef fmi2Status fmi2EnterInitializationModeTYPE(fmi2Component c);
typedef fmi2Status fmi2ExitInitializationModeTYPE(fmi2Component c);
typedef fmi2Status fmi2TerminateTYPE(fmi2Component c);
typedef fmi2Status fmi2ResetTYPE(fmi2Component c);
/* The arrays run in parallel: value[i] belongs to vr[i]. Both may be null only when nvr is 0; this
   holds for the other getters and setters of values too. */
typedef fmi2Status fmi2GetRealTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]);
typedef fmi2Status fmi2GetIntegerTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]);
typedef fmi2Status fmi2GetBooleanTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]);
/* The caller supplies room for nvr pointers, not for characters. */
typedef fmi2Status fmi2GetStringTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]);
typedef fmi2Status fmi2SetRealTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]);
typedef fmi2Status fmi2SetIntegerTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]);
typedef fmi2Status fmi2SetBooleanTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]);
typedef fmi2Status fmi2SetStringTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]);
/* The unit answers this and the other state functions with fmi2Error, yet exports them, since a
   binding fails if one name is missing. */
typedef fmi2Status fmi2GetFMUstateTYPE(fmi2Component c, fmi2FMUstate* FMUstate);
typedef fmi2Status fmi2SetFMUstateTYPE(fmi2Component c, fmi2FMUstate FMUstate);
typedef fmi2Status fmi2FreeFMUstateTYPE(fmi2Component c, fmi2FMUstate* FMUstate);
typedef fmi2Status fmi2SerializedFMUstateSizeTYPE(fmi2Component c, fmi2FMUstate FMUstate,
                                                  size_t* size);
typedef fmi2Status fmi2SerializeFMUstateTYPE(fmi2Component c, fmi2FMUstate FMUstate,
                                             fmi2Byte serializedState[], size_t size);
typedef fmi2Status fmi2DeSerializeFMUstateTYPE(fmi2Component c, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate* FMUstate);
/* Two lengths apply: dvKnown goes with nKnown, dvUnknown with nUnknown. */
typedef fmi2Status
fmi2GetDirectionalDerivativeTYPE(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                 size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                 size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]);

/* Co-simulation functions. */
typedef fmi2Status fmi2SetRealInputDerivativesTYPE(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   const fmi2Real value[]);
typedef fmi2Status fmi2GetRealOutputDerivativesTYPE(fmi2Component c, const fmi2ValueReference vr[],
                                                    size_t nvr, const fmi2Integer order[],
                                                    fmi2Real value[]);
/* A full step from 2.0 of size 0.5 returns fmi2OK and makes 2.5 the last successful time. A step
   that ends early returns fmi2Discard, and the time it reached is kept instead. */
typedef fmi2Status fmi2DoStepTYPE(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint);
/* The unit's steps finish before fmi2DoStep returns, so there is none to cancel and the answer is
   fmi2Error. */
typedef fmi2Status fmi2CancelStepTYPE(fmi2Component c);
/* On fmi2Discard the unit leaves value unwritten, so the status must be looked at first. */
typedef fmi2Status fmi2GetStatusTYPE(fmi2Component c, const fmi2StatusKind s, fmi2Status* value);
typedef fmi2Status fmi2GetRealStatusTYPE(fmi2Component c, const fmi2StatusKind s, fmi2Real* value);
typedef fmi2Status fmi2GetIntegerStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Integer* value);
typedef fmi2Status fmi2GetBooleanStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Boolean* value);
typedef fmi2Status fmi2GetStringStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                           fmi2String* value);

#ifdef __cplusplus
}
#endif

#endif
