#include "KvCHost.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

KvContext* (*InitFromFile)(const char*, const char*, const char*, int, int);
KvContext* (*InitFromString)(const char*, const char*, const char*, int, int);
bool (*Simulate)(KvContext*, double, double);
bool (*PerformSingleStep)(KvContext*);
bool (*StopSim)(KvContext*);
void (*FreeKvSimContext)(KvContext*);
bool (*GetErrorString)(KvContext*, char*, size_t);
double (*GetTCurr)(KvContext*);
double (*GetStates)(KvContext*, const double**);
int (*GetNumStates)(KvContext*);
char** (*GetStateTags)(KvContext*, char***);
int (*GetSimObjectIndex)(KvContext*, const char*);
int (*GetSimObjectPortIndex)(KvContext*, const char*, const char*);
int (*GetInputSize)(KvContext*, const char*, const char*);
int (*GetOutputSize)(KvContext*, const char*, const char*);
const double* (*GetOutput)(KvContext*, const char*, const char*);
int (*GetOutputSizeWithIndex)(KvContext*, int, int);
const double* (*GetOutputWithIndex)(KvContext*, int, int);
bool (*SetInput)(KvContext*, const char*, const char*, const double*);
bool (*SetInputCopy)(KvContext*, const char*, const char*, const double*);

int kvFailures = 0;

static void* Bind(void* lib, const char* name) {
    void* fn = dlsym(lib, name);
    if (fn == NULL) {
        fprintf(stderr, "the engine has no export %s\n", name);
        exit(1);
    }
    return fn;
}

void* KvBindEngine(const char* engineDir) {
    char path[4096];
    snprintf(path, sizeof path, "%s/kvSimDll.so", engineDir);
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        exit(1);
    }
    /* Model libraries named without a folder are found under the working directory. */
    char libs[4096];
    snprintf(libs, sizeof libs, "%s/SimObjectLibraries", engineDir);
    unlink("SimObjectLibraries");
    if (symlink(libs, "SimObjectLibraries") != 0) {
        perror("symlink");
        exit(1);
    }
    *(void**)&InitFromFile = Bind(lib, "InitFromFile");
    *(void**)&InitFromString = Bind(lib, "InitFromString");
    *(void**)&Simulate = Bind(lib, "Simulate");
    *(void**)&PerformSingleStep = Bind(lib, "PerformSingleStep");
    *(void**)&StopSim = Bind(lib, "StopSim");
    *(void**)&FreeKvSimContext = Bind(lib, "FreeKvSimContext");
    *(void**)&GetErrorString = Bind(lib, "GetErrorString");
    *(void**)&GetTCurr = Bind(lib, "GetTCurr");
    *(void**)&GetStates = Bind(lib, "GetStates");
    *(void**)&GetNumStates = Bind(lib, "GetNumStates");
    *(void**)&GetStateTags = Bind(lib, "GetStateTags");
    *(void**)&GetSimObjectIndex = Bind(lib, "GetSimObjectIndex");
    *(void**)&GetSimObjectPortIndex = Bind(lib, "GetSimObjectPortIndex");
    *(void**)&GetInputSize = Bind(lib, "GetInputSize");
    *(void**)&GetOutputSize = Bind(lib, "GetOutputSize");
    *(void**)&GetOutput = Bind(lib, "GetOutput");
    *(void**)&GetOutputSizeWithIndex = Bind(lib, "GetOutputSizeWithIndex");
    *(void**)&GetOutputWithIndex = Bind(lib, "GetOutputWithIndex");
    *(void**)&SetInput = Bind(lib, "SetInput");
    *(void**)&SetInputCopy = Bind(lib, "SetInputCopy");
    return lib;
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
