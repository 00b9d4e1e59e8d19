/*
 * Acts as a small co-simulation master that loads an unpacked FMU, calls its exports and records
 * what comes back. FmiUnpack and FmiLocationOf prepare the folder and its URI; FmiLoad then opens
 * the library and fills the function table that FmiInstantiate and FmiInitialize call through. Log
 * lines are stored in the master, while the memory callbacks count into fmiMemory, which all
 * masters share. An instance has to be freed before FmiUnload, which closes the library and
 * releases the callbacks.
 */
#include "FmiMaster.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

/* The last value is the budget: -1 sets no limit, 0 makes allocations fail, and n above 0 lets n
   more requests through. */
FmiMemoryRecord fmiMemory = {0, 0, 0, -1};

/* Every block starts with this header, so a free of a foreign pointer is seen. */
typedef union {
    uint64_t magic;
    /* Pads and aligns the header so that the address just behind it suits any standard type, as a
       pointer from calloc would. */
    max_align_t align;
} BlockHeader;

static const uint64_t kMagic = 0x4b6f72766f464d55ull;

/* Gives zeroed memory, as FMI asks of this callback. A request uses up budget even if it fails
   further down. */
static void* Allocate(size_t nobj, size_t size) {
    if (fmiMemory.budget == 0)
        return NULL;
    if (fmiMemory.budget > 0)
        --fmiMemory.budget;
    /* Refuses a product that would wrap around once the header is added. The test for 0 comes
       first to avoid dividing by zero; an empty request still gets a block and a pointer that is
       not null. */
    if (size != 0 && nobj > (SIZE_MAX - sizeof(BlockHeader)) / size)
        return NULL;
    BlockHeader* block = calloc(1, sizeof(BlockHeader) + nobj * size);
    if (block == NULL)
        return NULL;
    block->magic = kMagic;
    /* The counters are atomic because instances on several threads may share them. Relaxed order
       suffices, as only the totals matter. */
    __atomic_add_fetch(&fmiMemory.allocations, 1, __ATOMIC_RELAXED);
    return block + 1;
}

static void Free(void* p) {
    if (p == NULL)
        return;
    BlockHeader* block = (BlockHeader*)p - 1;
    /* A pointer without the mark is counted and left alone, since its presumed header is no block
       that calloc returned. */
    if (block->magic != kMagic) {
        __atomic_add_fetch(&fmiMemory.foreignFrees, 1, __ATOMIC_RELAXED);
        return;
    }
    /* Leftover bytes of a released block must no longer carry the mark. */
    block->magic = 0;
    __atomic_add_fetch(&fmiMemory.frees, 1, __ATOMIC_RELAXED);
    free(block);
}

/* Call this while no instance is alive: a block allocated before and freed after would count as a
   free without an allocation. */
void FmiResetMemory(void) {
    fmiMemory.allocations = fmiMemory.frees = fmiMemory.foreignFrees = 0;
    fmiMemory.budget = -1;
}

/* The master whose instance this thread is making: masters on other threads make theirs. */
static _Thread_local FmiMaster* fmiCurrentMaster = NULL;

/* Null becomes the text "(null)", so readers of the log need no null checks. FmiClearLog frees the
   copy. */
static char* Copy(const char* text) {
    const char* source = text != NULL ? text : "(null)";
    char* copy = malloc(strlen(source) + 1);
    strcpy(copy, source);
    return copy;
}

static void Logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                   fmi2String category, fmi2String message, ...) {
    FmiMaster* master = (FmiMaster*)environment;
    /* Instantiation failures come with a null environment: they go to the master that
     * is current. */
    if (master == NULL)
        master = fmiCurrentMaster;
    if (master == NULL)
        return;
    /* The capacity grows from 0 to 8, 24, 56 and so on. */
    if (master->lineCount == master->lineCapacity) {
        master->lineCapacity = master->lineCapacity * 2 + 8;
        master->lines = realloc(master->lines, master->lineCapacity * sizeof(FmiLogLine));
    }
    va_list args;
    va_start(args, message);
    /* Measuring consumes an argument list, so it works on a copy and the original is left for the
       actual formatting. */
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(NULL, 0, message, copy);
    va_end(copy);
    char* text = malloc(length > 0 ? (size_t)length + 1 : 1);
    text[0] = '\0';
    if (length > 0)
        vsnprintf(text, (size_t)length + 1, message, args);
    va_end(args);
    FmiLogLine* line = &master->lines[master->lineCount++];
    /* Keeps the environment as it was passed, not the fallback, so a test can see that it was
       null. */
    line->environment = environment;
    line->instanceName = Copy(instanceName);
    line->status = status;
    line->category = Copy(category);
    line->text = text;
}

/* The guid attribute of the model description, as far as a master needs to read it. */
static void ReadGuid(const char* fmuDir, char* guid, size_t size) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/modelDescription.xml", fmuDir);
    /* The GUID stays empty if the file cannot be opened, the attribute is not found or the value
       does not fit. */
    guid[0] = '\0';
    FILE* in = fopen(path, "r");
    if (in == NULL)
        return;
    /* Only the first 8191 bytes are searched, so the attribute has to lie within them. */
    char text[8192];
    const size_t n = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    text[n] = '\0';
    const char* start = strstr(text, "guid=\"");
    if (start == NULL)
        return;
    start += strlen("guid=\"");
    const char* end = strchr(start, '"');
    /* The strict comparison leaves room for the terminator: a GUID of 38 characters needs a size
       of at least 39. */
    if (end != NULL && (size_t)(end - start) < size)
        snprintf(guid, size, "%.*s", (int)(end - start), start);
}

/* Returns null after a message on stderr if the library cannot be opened or an export is missing.
   The caller releases the result with FmiUnload. */
FmiMaster* FmiLoad(const char* fmuDir) {
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s/binaries/linux64/kvFMUDll.so", fmuDir);
    FmiMaster* master = calloc(1, sizeof(FmiMaster));
    /* RTLD_NOW makes unresolved symbols fail here instead of in the middle of a test. RTLD_LOCAL
       keeps the exports out of the global scope, as every FMU uses the same names. */
    master->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (master->library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        free(master);
        return NULL;
    }
    /* The null entry is the stepFinished callback, so steps have to complete synchronously. The
       structure's members are const, hence the copy by memcpy; it lives on the heap because it
       must outlast this function. */
    const fmi2CallbackFunctions callbacks = {Logger, Allocate, Free, NULL, master};
    master->callbacks = malloc(sizeof callbacks);
    memcpy(master->callbacks, &callbacks, sizeof callbacks);
    fmiCurrentMaster = master;
    ReadGuid(fmuDir, master->guid, sizeof master->guid);
    Fmi2Functions functions;
    const char* missing = Fmi2Bind(master->library, &functions);
    if (missing != NULL) {
        fprintf(stderr, "the FMU has no export %s\n", missing);
        /* Works on a half-built master too, as calloc left the log pointers null. */
        FmiUnload(master);
        return NULL;
    }
/* Expands to one assignment for each function in the shared list, so the master needs a member of
   the same name for each. */
#define KORVO_FMI_MASTER_TAKE(name) master->name = functions.name;
    KORVO_FMI2_FUNCTIONS(KORVO_FMI_MASTER_TAKE)
#undef KORVO_FMI_MASTER_TAKE
    return master;
}

void FmiClearLog(FmiMaster* master) {
    for (size_t i = 0; i < master->lineCount; ++i) {
        free(master->lines[i].instanceName);
        free(master->lines[i].category);
        free(master->lines[i].text);
    }
    /* The array itself is kept for reuse; only its texts are gone. */
    master->lineCount = 0;
}

void FmiUnload(FmiMaster* master) {
    if (master == NULL)
        return;
    FmiClearLog(master);
    free(master->lines);
    free(master->logText);
    free(master->callbacks);
    if (master->library != NULL)
        dlclose(master->library);
    /* The variable is per thread, so only the calling thread's entry can be cleared. */
    if (fmiCurrentMaster == master)
        fmiCurrentMaster = NULL;
    free(master);
}

/* The returned text belongs to the master and is valid until the next call or the unload. */
const char* FmiLogText(FmiMaster* master) {
    /* Starts at 1 for the terminator. The 16 added per line cover the status number, two bars and
       the line break. */
    size_t size = 1;
    for (size_t i = 0; i < master->lineCount; ++i)
        size += strlen(master->lines[i].category) + strlen(master->lines[i].text) + 16;
    free(master->logText);
    master->logText = malloc(size);
    master->logText[0] = '\0';
    char* end = master->logText;
    for (size_t i = 0; i < master->lineCount; ++i)
        end += sprintf(end, "%d|%s|%s\n", (int)master->lines[i].status, master->lines[i].category,
                       master->lines[i].text);
    return master->logText;
}

void FmiLocationOf(const char* dir, char* out, size_t size) {
    char absolute[PATH_MAX];
    /* realpath fails for a folder that does not exist; the path is then used as given. */
    if (realpath(dir, absolute) == NULL)
        snprintf(absolute, sizeof absolute, "%s", dir);
    size_t n = (size_t)snprintf(out, size, "file://");
    static const char* const kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~";
    /* Keeps room for a three-character escape and the terminator, so a path that is too long is
       cut off. A space becomes %20; the unsigned cast makes byte C3 give %C3 instead of a
       sign-extended number. */
    for (const char* c = absolute; *c != '\0' && n + 4 < size; ++c) {
        if (strchr(kPlain, *c) != NULL)
            out[n++] = *c;
        else
            n += (size_t)snprintf(out + n, size - n, "%%%02X", (unsigned char)*c);
    }
    out[n] = '\0';
}

fmi2Component FmiInstantiate(FmiMaster* master, const char* name, const char* location) {
    /* Failures during instantiation log with a null environment, and Logger finds the master
       through this variable. */
    fmiCurrentMaster = master;
    return master->fmi2Instantiate(name, fmi2CoSimulation, master->guid, location,
                                   master->callbacks, fmi2False, fmi2False);
}

/* Relies on the numeric order of fmi2Status, where OK is 0, warning 1, discard 2 and error 3. */
static fmi2Status Worse(fmi2Status a, fmi2Status b) {
    return a > b ? a : b;
}

/* Stops at the first status beyond a warning. A warning does not stop it but is kept: warning, OK,
   OK returns warning. */
fmi2Status FmiInitialize(FmiMaster* master, fmi2Component c, double start, int stopDefined,
                         double stop) {
    fmi2Status status = master->fmi2SetupExperiment(c, fmi2False, 0.0, start,
                                                    stopDefined ? fmi2True : fmi2False, stop);
    if (status > fmi2Warning)
        return status;
    status = Worse(status, master->fmi2EnterInitializationMode(c));
    if (status > fmi2Warning)
        return status;
    return Worse(status, master->fmi2ExitInitializationMode(c));
}

/* Creates every folder of path up to its last '/'. */
static int MakeParents(char* path) {
    /* Starts behind a leading '/', then cuts the string at each slash in turn and restores it:
       "/a/b/c" creates "/a" and "/a/b". */
    for (char* slash = strchr(path + 1, '/'); slash != NULL; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        /* mkdir also fails for a folder that is already there, which counts as success. */
        const int made = mkdir(path, 0755) == 0 || access(path, F_OK) == 0;
        *slash = '/';
        if (!made)
            return -1;
    }
    return 0;
}

/* Returns 0 on success and -1 on failure; files written before a failure stay in place. */
int FmiUnpack(const char* archive, const char* dir) {
    int error = 0;
    zip_t* zip = zip_open(archive, ZIP_RDONLY, &error);
    if (zip == NULL) {
        fprintf(stderr, "cannot open %s (libzip error %d)\n", archive, error);
        return -1;
    }
    int result = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count && result == 0; ++i) {
        const char* name = zip_get_name(zip, (zip_uint64_t)i, 0);
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s/%s", dir, name);
        /* Entries must not climb out of dir. The plain search also turns away a name such as
           "a..b". */
        if (strstr(name, "..") != NULL || MakeParents(path) != 0) {
            fprintf(stderr, "cannot unpack %s\n", name);
            result = -1;
            break;
        }
        /* A name ending in '/' is a folder, which MakeParents has just created. */
        if (name[strlen(name) - 1] == '/')
            continue;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip, (zip_uint64_t)i, 0, &system, &attributes);
        /* For entries made on Unix the upper 16 bits hold the file mode: 0x81ED is octal 100755,
           and the mask leaves 0755. */
        const mode_t mode = system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0
                                ? (mode_t)((attributes >> 16) & 0777)
                                : 0644;
        zip_file_t* in = zip_fopen_index(zip, (zip_uint64_t)i, 0);
        FILE* out = fopen(path, "wb");
        if (in == NULL || out == NULL) {
            fprintf(stderr, "cannot unpack %s to %s\n", name, path);
            result = -1;
        } else {
            char buffer[65536];
            zip_int64_t n;
            while ((n = zip_fread(in, buffer, sizeof buffer)) > 0)
                if (fwrite(buffer, 1, (size_t)n, out) != (size_t)n)
                    result = -1;
            /* The loop also ends on a read error, which gives a negative count, while 0 means the
               end of the entry. */
            if (n < 0)
                result = -1;
        }
        if (in != NULL)
            zip_fclose(in);
        if (out != NULL)
            fclose(out);
        /* Set after writing, so a read-only mode cannot get in the way of opening the file. */
        chmod(path, mode);
    }
    zip_close(zip);
    return result;
}
