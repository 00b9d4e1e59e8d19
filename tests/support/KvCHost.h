/* The headless engine's C interface bound by name at run time, as a host written in C
 * binds it; plus the checks that the C test hosts share. */
#ifndef KV_C_HOST_H
#define KV_C_HOST_H

#include "korvo_import.h"

#include <math.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

/* The headless engine's functions, bound by KvStartHost. */
extern KvEngine kv;

/* Binds kv to engineDir/kvSimDll.so (exits when that fails) and links SimObjectLibraries in
 * the working directory to engineDir's. */
void KvStartHost(const char* engineDir);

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
