#include "KorvoExport.h"

// A library that lacks getSimObject and exports a function of its own instead.
extern "C" KORVO_API int notTheFactory() {
    return 0;
}
