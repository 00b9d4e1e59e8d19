#include "OpenMpRuntime.h"

#include <dlfcn.h>
#include <initializer_list>

void KeepOpenMpRuntimeLoaded() {
    // Already loaded with this library: take one more reference and forbid unloading. The
    // handle is kept for the life of the process on purpose.
    for (const char* runtime : {"libgomp.so.1", "libomp.so.5", "libomp.so"})
        if (dlopen(runtime, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr)
            return;
}
