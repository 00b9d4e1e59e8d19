/* The headless engine's C interface bound by name at run time, as a host written in C
 * binds it; plus the checks that the C test hosts share. */
#ifndef KV_C_HOST_H
#define KV_C_HOST_H

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

typedef struct KvContext KvContext;

extern KvContext* (*InitFromFile)(const char*, const char*, const char*, int, int);
extern KvContext* (*InitFromString)(const char*, const char*, const char*, int, int);
extern bool (*Simulate)(KvContext*, double, double);
extern bool (*PerformSingleStep)(KvContext*);
extern bool (*StopSim)(KvContext*);
extern void (*FreeKvSimContext)(KvContext*);
extern bool (*GetErrorString)(KvContext*, char*, size_t);
extern double (*GetTCurr)(KvContext*);
extern double (*GetStates)(KvContext*, const double**);
extern int (*GetNumStates)(KvContext*);
extern char** (*GetStateTags)(KvContext*, char***);
extern int (*GetSimObjectIndex)(KvContext*, const char*);
extern int (*GetSimObjectPortIndex)(KvContext*, const char*, const char*);
extern int (*GetInputSize)(KvContext*, const char*, const char*);
extern int (*GetOutputSize)(KvContext*, const char*, const char*);
extern const double* (*GetOutput)(KvContext*, const char*, const char*);
extern int (*GetOutputSizeWithIndex)(KvContext*, int, int);
extern const double* (*GetOutputWithIndex)(KvContext*, int, int);
extern bool (*SetInput)(KvContext*, const char*, const char*, const double*);
extern bool (*SetInputCopy)(KvContext*, const char*, const char*, const double*);

/* Loads engineDir/kvSimDll.so, binds every function above (exits when one is missing) and
 * links SimObjectLibraries in the working directory to engineDir's. Returns the library. */
void* KvBindEngine(const char* engineDir);

/* Writes text to a file; exits when it cannot. */
void KvWriteText(const char* path, const char* text);

/* Prints the count of failed checks; the process's exit status. */
int KvReport(const char* name);

extern int kvFailures;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++kvFailures;                                                                          \
        }                                                                                          \
    } while (0)

#define CHECK_NEAR(actual, expected, tol)                                                          \
    do {                                                                                           \
        const double a_ = (actual), e_ = (expected);                                               \
        if (!(fabs(a_ - e_) <= (tol))) {                                                           \
            fprintf(stderr, "%s:%d: %s is %.17g, expected %.17g\n", __FILE__, __LINE__, #actual,   \
                    a_, e_);                                                                       \
            ++kvFailures;                                                                          \
        }                                                                                          \
    } while (0)

#endif
