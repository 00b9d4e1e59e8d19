/*
 * Prepares a C test host and sums up its checks. KvStartHost has to run before kv is used, and
 * KvReport comes last, turning the failures counted in kvFailures into an exit status.
 */
#include "KvCHost.h"

#include <stdlib.h>
#include <unistd.h>

KvEngine kv;
int kvFailures = 0;

void KvStartHost(const char* engineDir) {
    char error[8192];
    if (!KvEngineBind(&kv, engineDir, false, error, sizeof error)) {
        fprintf(stderr, "%s\n", error);
        exit(1);
    }
    /* Model libraries named without a folder are found under the working directory. */
    char libs[4096];
    snprintf(libs, sizeof libs, "%s/SimObjectLibraries", engineDir);
    /* A link left by an earlier run would make symlink fail. The result of unlink is ignored
       because there may be nothing to remove. */
    unlink("SimObjectLibraries");
    if (symlink(libs, "SimObjectLibraries") != 0) {
        perror("symlink");
        exit(1);
    }
}

void KvWriteText(const char* path, const char* text) {
    FILE* f = fopen(path, "w");
    if (f == NULL) {
        perror(path);
        exit(1);
    }
    fputs(text, f);
    fclose(f);
}

int KvReport(const char* name) {
    if (kvFailures != 0) {
        fprintf(stderr, "%s: %d checks failed\n", name, kvFailures);
        return 1;
    }
    printf("%s: all checks passed\n", name);
    return 0;
}
