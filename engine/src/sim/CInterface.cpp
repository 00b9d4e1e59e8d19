// The exports both engine libraries share. Every function checks its context first and
// never lets an exception out: errors become the context's flag and text.
#define KORVO_BUILDING_ENGINE
#include "CIntegratorOptions.h"
#include "CKvSimMgr.h"
#include "CKvVisRunner.h"
#include "CPrintDuringExec.h"
#include "IKvIntegrator.h"
#include "KvContext.h"
#include "SimObjectLibraryLoader.h"
#include "StringUtils.h"
#include "korvo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// The simulation, or an error when the context holds none (a failed build, or after
// StopSim): a host that calls on never reaches freed memory.
CSimInterface& Handle(KvContext& ctx) {
    if (!ctx.handle)
        throw std::runtime_error("The simulation is not running: it failed to build or was "
                                 "stopped");
    return *ctx.handle;
}

// Copies at most length - 1 characters and always ends them with a zero byte: "error" into a
// buffer of length 4 becomes "err". A null buffer or a length of 0 writes nothing, and a length of
// 1 leaves an empty string.
void CopyToBuffer(const std::string& text, char* buffer, size_t length) {
    if (buffer == nullptr || length <= 1) {
        if (buffer != nullptr && length == 1)
            buffer[0] = '\0';
        return;
    }
    // The subtraction needs length above 1, which the early return ensures. strlen stops at a zero
    // byte inside the text, so nothing after one is copied.
    const size_t n = std::min(std::strlen(text.c_str()), length - 1);
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = '\0';
}

template <class T, class Body>
T Query(KvContext* ctx, T fallback, Body&& body) noexcept {
    // The result starts as the fallback and changes only once body has returned. A body that
    // throws halfway therefore gives the host the fallback, never a partial value.
    T result = fallback;
    Guarded(ctx, [&](KvContext& c) { result = body(c); });
    return result;
}

// A host must tell a failed run from one that ended: a step that ended on an error sets
// the flag and adds its text. An end that was asked for (an exit block, ESC, a closed
// window) leaves both alone.
bool StepGoesOn(KvContext& c, int result) {
    // Reads c.handle without a check. The callers produce the result argument through Handle(c),
    // which throws on an empty handle before this function is entered.
    const std::string& error = c.handle->Runner().StepError();
    if (result != StepResult::kRunning && result != StepResult::kEnded && !error.empty())
        c.Fail(error);
    // False covers both an ended and a failed run; the context's error flag tells them apart.
    return result == StepResult::kRunning;
}

// A NaN budget allows no step and so returns "the run goes on" for ever; an infinite one
// lets one call run a paced or endless model without return.
void RequireBudget(const char* function, double budgetSeconds) {
    // The finite test is needed besides the comparison, because NaN < 0 is false and would let NaN
    // pass. A budget of exactly 0 is accepted.
    if (!std::isfinite(budgetSeconds) || budgetSeconds < 0)
        throw std::invalid_argument(std::string(function) +
                                    ": the budget must be a finite number of seconds, 0 or "
                                    "more, got " +
                                    FormatDouble("%g", budgetSeconds));
}

// The live options record, which both integrators read before every step.
CIntegratorOptionsBase* Options(KvContext& c) {
    // static_cast makes no run-time check, so whatever is registered under this name must be a
    // CIntegratorOptionsBase. A null entry stays null, and SetRealTimeFactor tests for that.
    return static_cast<CIntegratorOptionsBase*>(
        Handle(c).Runner().GetRegistry()->GetResource("CIntegratorOptions"));
}

// Turns the names into a C array of strings that ends with a null pointer: two names give three
// entries. The array is built once and kept by the caller's two vectors, so repeated calls return
// the same addresses. An empty list gives null and caches nothing, so the next call looks again.
char** BuildNames(std::vector<std::string>& storage, std::vector<char*>& pointers,
                  const std::vector<std::string>& names) {
    if (pointers.empty() && !names.empty()) {
        storage = names;
        // The pointers lead into the strings of storage, so storage has to be complete before this
        // loop and must not change afterwards; a reallocation would leave them dangling. An empty
        // name yields a pointer to its terminator, not null, and so does not end the list early.
        for (auto& s : storage)
            pointers.push_back(&s[0]);
        pointers.push_back(nullptr);
    }
    return pointers.empty() ? nullptr : pointers.data();
}

} // namespace

// Returns null only when the context cannot be allocated. A failed build still returns a context,
// with an empty handle if the constructor threw, so that the host can read the reason through
// GetErrorString. The caller releases it with DeleteContext in either case.
KvContext* CreateContext(const char* model, bool modelIsText, const char* resultsFile,
                         const char* logFile, int logLevel, int printLevel,
                         const char* resourcePath, int windowHandle, int sceneManagerType,
                         const char* libraryFolder) {
    auto* ctx = new (std::nothrow) KvContext();
    if (ctx == nullptr)
        return nullptr;
    Guarded(ctx, [&](KvContext& c) {
        // Another value only prints this message. The build goes on, and the scene manager name
        // passed below does not depend on it.
        if (sceneManagerType != 1)
            std::cerr << "iSceneMgr must be 1 for the time-being" << std::endl;
        if (model == nullptr || resultsFile == nullptr || logFile == nullptr)
            throw std::invalid_argument("InitFromFile: the model, results-file and log-file "
                                        "names must not be null");
        // A named object, so it lives to the end of the lambda and spans the construction of the
        // simulation. As a temporary it would be gone before the next statement.
        const LibraryFolderScope libraries(libraryFolder != nullptr ? libraryFolder : "");
        c.handle = std::make_unique<CSimInterface>(
            model, modelIsText, resultsFile, logFile, logLevel, printLevel, windowHandle,
            resourcePath != nullptr ? resourcePath : "", "DefaultSceneManager");
        c.handle->ListLinks();
        // Shortcuts to objects reached through handle. They are set only after the build has
        // succeeded, and StopSim clears them together with it.
        c.simulation = &c.handle->Runner();
        c.registry = c.simulation->GetRegistry();
        c.camera = c.simulation->GetCamera();
    });
    return ctx;
}

// A null context is accepted, since deleting null does nothing. The arrays from GetStateTags and
// GetStateObjects are stored in the context and end with it.
void DeleteContext(KvContext* context) noexcept {
    delete context;
}

extern "C" {

// True means an error, the opposite sense of the stepping calls. The flag may stem from an earlier
// failure as well as from writing the final states. A second call finds no handle, does nothing
// more and returns the flag again. The context itself remains until DeleteContext.
KORVO_EXPORT bool StopSim(KvContext* context) {
    if (context == nullptr)
        return false;
    // A final-state file that could not be written is the run's last error: the host
    // learns of it here, before the teardown.
    Guarded(context, [](KvContext& c) {
        if (c.handle)
            c.handle->Runner().GetIntegrator()->WriteFinalStates();
    });
    // The teardown is destructors only, which let no exception out.
    context->camera = nullptr;
    context->simulation = nullptr;
    context->registry = nullptr;
    // Goes last, after the shortcuts to its objects have been cleared.
    context->handle.reset();
    return context->errorFlag;
}

// Returns whether an error is set, and copies the text in either case. Reading does not clear the
// flag, so the call can be repeated, for example with a larger buffer. A null context counts as an
// error with a fixed text.
KORVO_EXPORT bool GetErrorString(KvContext* context, char* buffer, size_t length) {
    if (context == nullptr) {
        CopyToBuffer("The kvSimDll context is not correctly initialized!", buffer, length);
        return true;
    }
    CopyToBuffer(context->errorText, buffer, length);
    return context->errorFlag;
}

KORVO_EXPORT bool Simulate(KvContext* context, double dt, double budgetSeconds) {
    return Query(context, false, [&](KvContext& c) {
        // After an error the run is not stepped again; the first check returns before the
        // arguments are looked at, so the stored error text is not replaced by a complaint about
        // them.
        if (c.errorFlag)
            return false;
        // A dt that is not a finite number would move the target to infinity (the whole
        // run in one call) or to NaN (never reached), a negative one back in time.
        if (!std::isfinite(dt) || dt <= 0)
            throw std::invalid_argument("Simulate: dt must be a finite number above 0, got " +
                                        FormatDouble("%g", dt));
        RequireBudget("Simulate", budgetSeconds);
        return StepGoesOn(c, Handle(c).Simulate(dt, c.elapsed, budgetSeconds));
    });
}

// Accepts any finite time, including 0, a negative one or one already passed, and leaves those to
// the simulation. Simulate is stricter because its dt is a distance and not a target.
KORVO_EXPORT bool SimulateUntil(KvContext* context, double time, double budgetSeconds) {
    return Query(context, false, [&](KvContext& c) {
        if (c.errorFlag)
            return false;
        if (!std::isfinite(time))
            throw std::invalid_argument("SimulateUntil: the time must be a finite number, got " +
                                        FormatDouble("%g", time));
        RequireBudget("SimulateUntil", budgetSeconds);
        return StepGoesOn(c, Handle(c).SimulateUntil(time, c.elapsed, budgetSeconds));
    });
}

// Takes neither a target nor a budget, so there is no argument to check.
KORVO_EXPORT bool PerformSingleStep(KvContext* context) {
    return Query(context, false, [&](KvContext& c) {
        if (c.errorFlag)
            return false;
        return StepGoesOn(c, Handle(c).PerformSingleStep());
    });
}

// Infinity stands for a simulation without an integrator, while 0 is the fallback when the query
// fails. A host that sees 0 needs the error flag to tell that from a real end time.
KORVO_EXPORT double GetEndTime(KvContext* context) {
    return Query(context, 0.0, [](KvContext& c) {
        const IKvIntegrator* integrator = Handle(c).Runner().GetIntegrator();
        return integrator != nullptr ? integrator->GetEndTime()
                                     : std::numeric_limits<double>::infinity();
    });
}

KORVO_EXPORT bool SetRealTimeFactor(KvContext* context, double factor) {
    return Query(context, false, [&](KvContext& c) {
        CIntegratorOptionsBase* options = Options(c);
        // Both refusals return false without setting an error, so a rejected factor does not stop
        // the run.
        if (options == nullptr || !(std::isfinite(factor)))
            return false;
        // Zero and all negative factors are stored as the single value -1: 2.0 stays 2.0, while 0
        // and -5 both become -1.
        options->realTimeFactor = factor > 0.0 ? factor : -1.0;
        return true;
    });
}

KORVO_EXPORT bool SetConsoleLineCloser(KvContext* context, void (*close)(void* data), void* data) {
    return Query(context, false, [&](KvContext& c) {
        Handle(c).Runner().GetLogger()->SetConsoleLineCloser(close, data);
        return true;
    });
}

// A failed query also gives 0, the same as a run that stands at time 0.
KORVO_EXPORT double GetTCurr(KvContext* context) {
    return Query(context, 0.0, [](KvContext& c) { return Handle(c).Runner().GetTime(); });
}

// Gives the time as the return value and the state vector through states, which may be null when
// only the time is wanted. If no simulation is running, Handle throws before the assignment and
// the host's pointer keeps its old value.
KORVO_EXPORT double GetStates(KvContext* context, const double** states) {
    return Query(context, 0.0, [&](KvContext& c) {
        CKvVisRunner& sim = Handle(c).Runner();
        if (states != nullptr)
            *states = sim.GetIntegrator()->GetStates();
        return sim.GetTime();
    });
}

KORVO_EXPORT int GetNumStates(KvContext* context) {
    return Query(context, 0, [](KvContext& c) { return Handle(c).Runner().GetNumStates(); });
}

// The array is both returned and stored in names, which may be null. Unlike GetStates, a failure
// overwrites the host's pointer, with null.
KORVO_EXPORT char** GetStateTags(KvContext* context, char*** names) {
    char** result = Query(context, static_cast<char**>(nullptr), [](KvContext& c) {
        // Tested before Handle, so names fetched once can still be read after StopSim. It also
        // spares asking the simulation for a list that BuildNames would not use again.
        if (!c.stateNames.empty())
            return c.stateNames.data();
        return BuildNames(c.stateNameStorage, c.stateNames, Handle(c).Runner().GetStateTags());
    });
    if (names != nullptr)
        *names = result;
    return result;
}

// Works as GetStateTags does, with a cache of its own: calling one does not fill the other, so
// each must be called once before StopSim if it is needed later.
KORVO_EXPORT char** GetStateObjects(KvContext* context, char*** owners) {
    char** result = Query(context, static_cast<char**>(nullptr), [](KvContext& c) {
        if (!c.stateOwners.empty())
            return c.stateOwners.data();
        return BuildNames(c.stateOwnerStorage, c.stateOwners, Handle(c).Runner().GetStateObjects());
    });
    if (owners != nullptr)
        *owners = result;
    return result;
}

// A null link gives -1 without an error, while a stopped simulation gives -1 and sets one.
KORVO_EXPORT int GetSimObjectIndex(KvContext* context, const char* link) {
    return Query(context, -1, [&](KvContext& c) {
        return link != nullptr ? Handle(c).GetSimObjectIndex(link) : -1;
    });
}

KORVO_EXPORT int GetSimObjectPortIndex(KvContext* context, const char* link, const char* port) {
    return Query(context, -1, [&](KvContext& c) {
        return link != nullptr && port != nullptr ? Handle(c).GetSimObjectPortIndex(link, port)
                                                  : -1;
    });
}

// 0 is also the answer for a null name and for a failed query, so it does not by itself prove that
// the port has no width.
KORVO_EXPORT int GetInputSize(KvContext* context, const char* link, const char* port) {
    return Query(context, 0, [&](KvContext& c) {
        return link != nullptr && port != nullptr ? Handle(c).GetInputSize(link, port) : 0;
    });
}

KORVO_EXPORT int GetOutputSize(KvContext* context, const char* link, const char* port) {
    return Query(context, 0, [&](KvContext& c) {
        return link != nullptr && port != nullptr ? Handle(c).GetOutputSize(link, port) : 0;
    });
}

KORVO_EXPORT const double* GetOutput(KvContext* context, const char* link, const char* port) {
    return Query(context, static_cast<const double*>(nullptr), [&](KvContext& c) {
        return link != nullptr && port != nullptr ? Handle(c).GetOutput(link, port) : nullptr;
    });
}

// The indices go to the simulation unchanged, so the host should first rule out the -1 that the
// index lookups give on failure.
KORVO_EXPORT int GetOutputSizeWithIndex(KvContext* context, int linkIndex, int portIndex) {
    return Query(context, 0, [&](KvContext& c) {
        return Handle(c).GetOutputSizeWithIndex(linkIndex, portIndex);
    });
}

KORVO_EXPORT const double* GetOutputWithIndex(KvContext* context, int linkIndex, int portIndex) {
    return Query(context, static_cast<const double*>(nullptr),
                 [&](KvContext& c) { return Handle(c).GetOutputWithIndex(linkIndex, portIndex); });
}

// No length is passed, so nothing here can tell whether values holds enough numbers for the port.
// The null tests come first and short-circuit; a null argument returns false without setting an
// error.
KORVO_EXPORT bool SetInput(KvContext* context, const char* link, const char* port,
                           const double* values) {
    return Query(context, false, [&](KvContext& c) {
        return link != nullptr && port != nullptr && values != nullptr &&
               Handle(c).SetInput(link, port, values);
    });
}

// Makes the same checks as SetInput and differs only in the simulation method it calls.
KORVO_EXPORT bool SetInputCopy(KvContext* context, const char* link, const char* port,
                               const double* values) {
    return Query(context, false, [&](KvContext& c) {
        return link != nullptr && port != nullptr && values != nullptr &&
               Handle(c).SetInputCopy(link, port, values);
    });
}

KORVO_EXPORT void SetObjectPtr(KvContext* context, const char* name, void* pointer) {
    Guarded(context, [&](KvContext& c) {
        // Raised as an error because the function returns nothing, so the flag is the only way to
        // tell the host. GetObjectPtr can answer a null name with null instead.
        if (name == nullptr)
            throw std::invalid_argument("SetObjectPtr: the name must not be null");
        Handle(c).Runner().GetRegistry()->RegisterResource(name, pointer);
    });
}

KORVO_EXPORT void* GetObjectPtr(KvContext* context, const char* name) {
    return Query(context, static_cast<void*>(nullptr), [&](KvContext& c) {
        return name != nullptr ? Handle(c).Runner().GetRegistry()->GetResource(name) : nullptr;
    });
}

// Hands out the registry under an opaque type. It must be cast back to the type GetRegistry
// returns before use, and not be kept past StopSim, which tears the simulation down.
KORVO_EXPORT CKvSimMgrHandle* GetSimMgr(KvContext* context) {
    return Query(context, static_cast<CKvSimMgrHandle*>(nullptr), [](KvContext& c) {
        return reinterpret_cast<CKvSimMgrHandle*>(Handle(c).Runner().GetRegistry());
    });
}

// False can mean a failed query as well as the renderer's own answer; the error flag separates the
// two.
KORVO_EXPORT bool Render1(KvContext* context, double t, const double* x, bool renderFrame) {
    return Query(context, false,
                 [&](KvContext& c) { return Handle(c).Runner().Render1(t, x, renderFrame); });
}

KORVO_EXPORT bool Render2(KvContext* context, bool update) {
    return Query(context, false, [&](KvContext& c) { return Handle(c).Runner().Render2(update); });
}

KORVO_EXPORT bool RenderIfTime1(KvContext* context, double t, const double* x) {
    return Query(context, false,
                 [&](KvContext& c) { return Handle(c).Runner().RenderIfTime1(t, x); });
}

KORVO_EXPORT bool RenderIfTime2(KvContext* context, bool update) {
    return Query(context, false,
                 [&](KvContext& c) { return Handle(c).Runner().RenderIfTime2(update); });
}

// Returns what the runner reports, or 0 when the query fails.
KORVO_EXPORT double SetFrameRate(KvContext* context, double framesPerSecond) {
    return Query(context, 0.0,
                 [&](KvContext& c) { return Handle(c).Runner().SetFrameRate(framesPerSecond); });
}

// The six numbers are passed on in this order without a range or finite check here.
KORVO_EXPORT bool SetCamDistAndBear(KvContext* context, double targetX, double targetY,
                                    double targetZ, double distance, double bearing,
                                    double elevation) {
    return Query(context, false, [&](KvContext& c) {
        return Handle(c).Runner().SetCamDistAndBear(targetX, targetY, targetZ, distance, bearing,
                                                    elevation);
    });
}

} // extern "C"
