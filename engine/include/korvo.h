/*
 * The engine's C interface: build a simulation from a model file, run it, exchange values with
 * the model's external links, draw it, stop it.
 *
 * Two libraries export these functions: kvVisDll.so, the engine with its 3-D view, and
 * kvSimDll.so, the headless engine, which draws nothing. They differ only in InitFromFile and
 * InitFromString (kvSimDll takes five arguments, without the view's three) and in the function
 * that frees a context (FreeKvVisContext, FreeKvSimContext). A host either links one of them
 * and includes this header (defining KORVO_HEADLESS_ENGINE first for kvSimDll), or loads one at
 * run time and binds the functions by name: korvo_import.h does that into a table.
 *
 * Calling order:
 *   1. InitFromFile or InitFromString: returns the context, also when the model could not be
 *      built; GetErrorString returning true then says it failed, and why.
 *   2. Any mix of: Simulate, SimulateUntil or PerformSingleStep to advance; GetTCurr,
 *      GetStates, GetOutput... to read between them; SetInput or SetInputCopy to set the
 *      links' values for the next steps; SetObjectPtr/GetObjectPtr; the render functions.
 *   3. StopSim: writes a pending final-state file and destroys the simulation.
 *   4. FreeKvVisContext (kvSimDll: FreeKvSimContext): frees the context.
 * After a failed build, and after StopSim, the functions of step 2 do nothing: they return 0,
 * false or null and set the error flag ("The simulation is not running: it failed to build or
 * was stopped"); GetErrorString, StopSim and the freeing function stay safe to call, and the
 * name arrays that GetStateTags and GetStateObjects built before stay valid.
 *
 * The error flag and text: the context keeps a flag and a text. An error sets the flag and
 * appends " : " and its message to the text, once per message (a call repeated on a stopped
 * simulation is told once); the flag is never cleared, and while it is set
 * Simulate, SimulateUntil and PerformSingleStep return false at once without stepping. Every
 * function takes the context first and checks it: with a null context it does nothing and
 * returns 0, false or null. No function lets an exception out.
 *
 * Ownership: the context belongs to the host from InitFromFile/InitFromString until it frees
 * it. What a function returns is borrowed, as its declaration says: owned by the context
 * (freed with it), by the simulation (gone at StopSim) or by the integrator (valid until the
 * next step). Texts passed in are copied or used during the call only; the array given to
 * SetInput is the one exception: the link keeps it (SetInputCopy copies instead).
 *
 * Threads: a context is used from one thread at a time; every function runs on the caller's
 * thread (within a step the engine may spread a model's derivatives over worker threads of its
 * own). The frame timing of RenderIfTime1/RenderIfTime2 is shared by every context of the
 * process, and only one simulation with the 3-D view can exist in a process at a time.
 *
 * Signals: while a simulation exists (from InitFromFile to StopSim, its set-up included),
 * SIGINT, SIGTERM and SIGHUP write the final-state file that each live simulation's model
 * names (if any), say for each which signal stopped its run at which time, or its set-up
 * (on the console from printLevel 2, in the log from logLevel 2), and end the process with
 * exit status 253. The host's own handlers are put back when the last simulation is
 * stopped.
 *
 * Levels, for logLevel (the log file) and printLevel (the console): a message of level L is
 * written where the level is L or more; 0 fatal errors, 1 errors, 2 warnings, 3 information,
 * 4 debugging. logLevel 0 writes no log file; printLevel -1 keeps the console quiet.
 *
 * Files: names are taken as the host gives them, relative names from the working directory at
 * the call. Model libraries that the model names without a folder (LibName="base") are loaded
 * from the folder SimObjectLibraries in the working directory at InitFromFile, or in the
 * folder that InitFromFileWithLibraries names.
 */
#ifndef KORVO_H
#define KORVO_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KORVO_BUILDING_ENGINE)
#define KORVO_EXPORT __attribute__((visibility("default")))
#else
#define KORVO_EXPORT
#endif

/* One simulation and its error state; opaque to the host. */
typedef struct KvContext KvContext;
/* The simulation's shared-resource registry: the C++ class CKvSimMgr (sdk/CKvSimMgr.h) for
 * hosts and model libraries built against the engine's sdk; opaque otherwise. */
typedef struct CKvSimMgr CKvSimMgrHandle;

/* InitFromFile and InitFromString of each library, for hosts that bind them by name. */
typedef KvContext* (*KvInitFromFileVisFn)(const char* modelFile, const char* resultsFile,
                                          const char* logFile, int logLevel, int printLevel,
                                          const char* resourcePath, int windowHandle,
                                          int sceneManagerType);
typedef KvContext* (*KvInitFromFileSimFn)(const char* modelFile, const char* resultsFile,
                                          const char* logFile, int logLevel, int printLevel);
typedef KvContext* (*KvInitFromFileWithLibrariesVisFn)(const char* modelFile,
                                                       const char* resultsFile, const char* logFile,
                                                       int logLevel, int printLevel,
                                                       const char* resourcePath, int windowHandle,
                                                       int sceneManagerType,
                                                       const char* libraryFolder);
typedef KvContext* (*KvInitFromFileWithLibrariesSimFn)(const char* modelFile,
                                                       const char* resultsFile, const char* logFile,
                                                       int logLevel, int printLevel,
                                                       const char* libraryFolder);

/*
 * Building and freeing.
 *
 * InitFromFile builds the simulation of the model file modelFile; InitFromString that of the
 * model's XML text modelXml. Both return a new context, which the host frees with
 * FreeKvVisContext (kvSimDll: FreeKvSimContext); null only when there was no memory for it.
 * A model that cannot be built still gives a context: GetErrorString returns true and holds
 * the reason, which the log and the console (printLevel 1 or more) show too.
 *   resultsFile   the results file for the rows the model selects: truncated and written once
 *                 the model is built (a failed build leaves an existing file as it was). It
 *                 must not be the log file or the model file.
 *   logFile       the log file, created when logLevel is not 0.
 *   logLevel      0 to 4, see Levels above; printLevel likewise for the console. With
 *                 printLevel 3 or more the model's external links and their ports are listed
 *                 on the standard output.
 *   resourcePath  (kvVisDll) the 3-D view's resource folder; null or "" is the working
 *                 directory.
 *   windowHandle  (kvVisDll) 0: the view opens a window of its own; otherwise the X11 id of
 *                 the host's window to draw into. The view needs an X display either way: a
 *                 build without one fails with the reason, as does a second simulation
 *                 with the view while one exists in the process.
 *   sceneManagerType  (kvVisDll) 1; another value is noted on the standard error and treated
 *                 as 1.
 * modelFile, resultsFile and logFile must not be null (the build fails with the reason); all
 * texts are used during the call only. On return the simulation stands at its start time with
 * every object set up; no step has been taken and, with the view, no frame drawn.
 *
 * InitFromFileWithLibraries is InitFromFile with one more argument:
 *   libraryFolder the folder that stands for the working directory in the names of model
 *                 libraries: LibName="base" loads libraryFolder/SimObjectLibraries/baseVis.so
 *                 and LibName="sub/x.so" libraryFolder/sub/x.so (absolute LibNames stay as
 *                 they are). Give an absolute folder. Null or "" is the working directory.
 *                 Nothing of the process changes: hosts that start simulations of different
 *                 installations in one process, on several threads at once (FMI units with
 *                 their own model libraries), give each its own folder. Other relative file
 *                 names are still taken from the working directory.
 */
#ifdef KORVO_HEADLESS_ENGINE
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel);
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel);
KORVO_EXPORT KvContext* InitFromFileWithLibraries(const char* modelFile, const char* resultsFile,
                                                  const char* logFile, int logLevel, int printLevel,
                                                  const char* libraryFolder);
/* Frees the context and what it owns (the error text, the name arrays of GetStateTags and
 * GetStateObjects). It does not stop a simulation: call StopSim first. Null is allowed. */
KORVO_EXPORT void FreeKvSimContext(KvContext* context);
#else
KORVO_EXPORT KvContext* InitFromFile(const char* modelFile, const char* resultsFile,
                                     const char* logFile, int logLevel, int printLevel,
                                     const char* resourcePath, int windowHandle,
                                     int sceneManagerType);
KORVO_EXPORT KvContext* InitFromString(const char* modelXml, const char* resultsFile,
                                       const char* logFile, int logLevel, int printLevel,
                                       const char* resourcePath, int windowHandle,
                                       int sceneManagerType);
KORVO_EXPORT KvContext* InitFromFileWithLibraries(const char* modelFile, const char* resultsFile,
                                                  const char* logFile, int logLevel, int printLevel,
                                                  const char* resourcePath, int windowHandle,
                                                  int sceneManagerType, const char* libraryFolder);
/* Frees the context and what it owns (the error text, the name arrays of GetStateTags and
 * GetStateObjects). It does not stop a simulation: call StopSim first. Null is allowed. */
KORVO_EXPORT void FreeKvVisContext(KvContext* context);
#endif

/* Ends the run: writes the final-state file that the model names, if it is still pending, then
 * destroys the simulation (objects, model libraries, integrator, view; the results and log
 * files are closed). A final-state file that could not be written, now or when the run ended,
 * sets the flag with the reason. Returns the error flag: true when any error happened in the
 * context's life, this one included; false for a null context. A second call only returns the
 * flag again. Everything borrowed from the simulation is gone afterwards. */
KORVO_EXPORT bool StopSim(KvContext* context);

/* Copies the error text (each error as " : " and its message, in the order they happened)
 * into buffer: at most length - 1 characters and a NUL; length 1 gives "", length 0 or a
 * null buffer copies nothing. Returns the error flag: true when an error has happened. With a
 * null context it copies "The kvSimDll context is not correctly initialized!" and returns
 * true. */
KORVO_EXPORT bool GetErrorString(KvContext* context, char* buffer, size_t length);

/*
 * Running.
 *
 * Simulate, SimulateUntil and PerformSingleStep return true while the run goes on, false
 * once it has ended, and tell the ends apart by the error flag:
 *   - the end time of the model has been passed: false, the flag stays clear;
 *   - an end that was asked for (an exit block of the model, ESC or a closed window in the
 *     view): false, the flag stays clear; GetTCurr below the model's end time tells it from
 *     the end time;
 *   - a step that failed (an error of an object, the integrator or the view): false, the flag
 *     is set and the step's message is appended, as the log holds it.
 * Once the flag is set they return false at once and take no step. A call after the end has
 * been passed returns false again, with the flag clear. After each call the model's external
 * links see the time and states reached.
 */

/* Advances the run's target time by dt [s] and steps until the simulation time reaches it.
 * The target starts at 0, not at the model's start time, and each call adds its dt: a model
 * that starts at t0 > 0 reaches its first target only after calls worth t0, unless the first
 * call passes t0 plus its slice. Steps keep the integrator's own size: the time reached may lie
 * past the target by up to one step (a time short of the target by no more than 1e-9 dt, the
 * rounding of the sums, counts as reached). budgetSeconds is the wall-clock time the call may
 * use: it is checked before each step, so a positive budget allows at least one step and a step
 * is never cut short; with a budget of 0 no step is taken but the target still grows by dt.
 * Returns true when the target is reached or the budget is spent; false and the flag as
 * described above, and false at once once the end time has been passed (by Simulate or by
 * PerformSingleStep). With the view, frames are drawn on their timing (SetFrameRate) as the
 * steps go. A dt that is not a finite number above 0, or a budget that is not a finite number
 * of 0 or more: false, flag set with "Simulate: dt must be a finite number above 0, got <dt>"
 * or "Simulate: the budget must be a finite number of seconds, 0 or more, got <budget>". */
KORVO_EXPORT bool Simulate(KvContext* context, double dt, double budgetSeconds);

/* Steps until the simulation time is time [s] exactly: the step that would pass it, or end just
 * short of it, is shortened to end on it (error-controlled integrators stop there too). Within
 * the wall-clock budget as for Simulate: true when time is reached, or when the budget is spent
 * first (GetTCurr tells which); a time at or before the current time takes no step and returns
 * true. Simulate's target moves to the time reached. A host that exchanges values at fixed
 * times (a co-simulation master) uses it to read the outputs at those times; GetTCurr below
 * time after a false return with the flag clear tells that the run ended on the way (an
 * asked-for end, or the model's end time). A time that is not finite: false, flag set with
 * "SimulateUntil: the time must be a finite number, got <time>"; a budget as for Simulate.
 */
KORVO_EXPORT bool SimulateUntil(KvContext* context, double time, double budgetSeconds);

/* Takes one integrator step; nothing is drawn and no budget applies. True while the run goes
 * on; false once the end time has been passed or an exit block of the model ended the run
 * (flag clear). A failed step sets the flag, with " : The integrator reported the following
 * error: " and the message. */
KORVO_EXPORT bool PerformSingleStep(KvContext* context);

/* The simulation time [s]. */
KORVO_EXPORT double GetTCurr(KvContext* context);

/* The model's end time [s]: the last element of its output times (TOUTPUT, or the
 * SUNDIALS settings' end); infinity for a model that runs until it is stopped ("inf"). A run
 * whose step calls returned false with the flag clear has passed it when GetTCurr is not
 * below it, and otherwise ended on an end that was asked for. */
KORVO_EXPORT double GetEndTime(KvContext* context);

/* Paces the run to factor times the wall clock (1 is real time, 10 ten times as fast): each
 * step waits until the time it reaches is due, counted from the first paced step (or the last
 * change of factor), so that time spent between steps is made up by the next waits; a run
 * that falls more than 1 s of wall time behind starts its count anew. With the view, frames
 * are drawn while a step waits. A factor of 0 or less turns pacing off again; a new
 * simulation is not paced. True when set; false, with nothing changed, for a factor that is
 * not a finite number. */
KORVO_EXPORT bool SetRealTimeFactor(KvContext* context, double factor);

/* Stores the live state vector in *states (when states is not null) and returns the
 * simulation time [s]. The GetNumStates doubles belong to the integrator: read them only, and
 * only until the next step or StopSim. A model without states may give null. */
KORVO_EXPORT double GetStates(KvContext* context, const double** states);

/* The number of states of the model. */
KORVO_EXPORT int GetNumStates(KvContext* context);

/* The name of each state, in state order, as an array of GetNumStates NUL-terminated texts
 * followed by a null entry; null for a model without states. Built by the first call and
 * owned by the context (freed with it, still valid after StopSim): later calls return the same
 * array. Stored in *names too when names is not null. The host must not free or change it. */
KORVO_EXPORT char** GetStateTags(KvContext* context, char*** names);

/* The same for the name of the object that owns each state. */
KORVO_EXPORT char** GetStateObjects(KvContext* context, char*** owners);

/*
 * External links: model objects (System/ExternalLinkStandard) through which the host sets
 * and reads values, named by the link's object name and the port's name. An "input" is a port
 * the host sets (listed in the link's outputPortNames, starting at its Initial_<port>
 * values), an "output" a port the host reads (listed in inputPortNames, Size_<port> wide).
 * An unknown link or port gives -1, 0, null or false as each function says, and sets no flag.
 * Names are used during the call only.
 */

/* An index of the link for GetOutputSizeWithIndex and GetOutputWithIndex, valid until
 * StopSim: each call gives a new index (0, 1, ...), also for a link asked for before. -1 for an
 * unknown link. */
KORVO_EXPORT int GetSimObjectIndex(KvContext* context, const char* link);

/* The index of the link's output port for GetOutputSizeWithIndex and GetOutputWithIndex; -1
 * for an unknown link or port. */
KORVO_EXPORT int GetSimObjectPortIndex(KvContext* context, const char* link, const char* port);

/* The width (number of doubles) of the link's input port; 0 for an unknown link or port. */
KORVO_EXPORT int GetInputSize(KvContext* context, const char* link, const char* port);

/* The width of the link's output port; 0 for an unknown link or port. */
KORVO_EXPORT int GetOutputSize(KvContext* context, const char* link, const char* port);

/* The output port's values at the time and states reached, GetOutputSize doubles. The array
 * belongs to the model: read it only, and only until the next call that steps or sets an
 * input. Null for an unknown link or port. */
KORVO_EXPORT const double* GetOutput(KvContext* context, const char* link, const char* port);

/* GetOutputSize and GetOutput by the indices that GetSimObjectIndex and GetSimObjectPortIndex
 * returned; an index they never returned gives 0 or null. */
KORVO_EXPORT int GetOutputSizeWithIndex(KvContext* context, int linkIndex, int portIndex);
KORVO_EXPORT const double* GetOutputWithIndex(KvContext* context, int linkIndex, int portIndex);

/* Connects the link's input port to the host's array of GetInputSize doubles. The array is
 * borrowed: the model reads it at every evaluation from now on, so it must stay valid and
 * hold the values wanted until StopSim, or until another SetInput or SetInputCopy for the
 * port. Outputs read after the call see the new input. True when the port was connected;
 * false for an unknown link or port or a null array. */
KORVO_EXPORT bool SetInput(KvContext* context, const char* link, const char* port,
                           const double* values);

/* Copies GetInputSize doubles from values into the link's own buffer, which the port then
 * gives; the host's array is not kept. True when copied; false as for SetInput. */
KORVO_EXPORT bool SetInputCopy(KvContext* context, const char* link, const char* port,
                               const double* values);

/*
 * The console. A host that keeps a line of its own open on the terminal (a progress line
 * rewritten in place) has the engine end it before each of the engine's console texts.
 */

/* From now on the engine calls close(data) before each text it writes to the standard output,
 * on the thread that writes it (a worker thread too) and under the lock of the engine's
 * logger, so that close must neither log nor call this interface; data must stay valid while
 * it is set. Null removes it; StopSim does too. True when set. */
KORVO_EXPORT bool SetConsoleLineCloser(KvContext* context, void (*close)(void* data), void* data);

/*
 * Shared resources: pointers that the simulation's objects find by name. The engine registers
 * its own, among them "CIntegratorOptions", "CModelStructure", "CKvIntegrator" and
 * "CPrintDuringExec"; with the view "OgreRoot", "CKvCamera" and "CTextRenderer".
 */

/* Registers pointer under name for the model's objects. The host keeps owning the object,
 * which must outlive the simulation. A name already registered, or a null name, sets the
 * flag and registers nothing. */
KORVO_EXPORT void SetObjectPtr(KvContext* context, const char* name, void* pointer);

/* The pointer registered under name, or null. What the engine registered belongs to the
 * simulation and is gone at StopSim. */
KORVO_EXPORT void* GetObjectPtr(KvContext* context, const char* name);

/* The simulation's registry; belongs to the simulation, gone at StopSim. */
KORVO_EXPORT CKvSimMgrHandle* GetSimMgr(KvContext* context);

/*
 * Drawing, for hosts that draw frames themselves. With kvSimDll they draw nothing and return
 * true (SetCamDistAndBear false). An error while drawing, and an end asked for in the window
 * (ESC, a closed window), set the flag and return false; once an object's drawing has failed,
 * no object's drawing is updated any more (frames still show the scene as it was).
 */

/* Updates every object's drawing to time t [s] and the state vector x (GetNumStates doubles,
 * read during the call), after reading the window's events; when renderFrame is true, draws a
 * frame. True when the frame was drawn or none was asked for; false when the renderer refused
 * the frame, or x is null. */
KORVO_EXPORT bool Render1(KvContext* context, double t, const double* x, bool renderFrame);

/* Draws a frame at the simulation's time; when update is true, first updates the objects'
 * drawings to the current states as Render1 does. True when the frame was drawn, false when
 * the renderer refused it. */
KORVO_EXPORT bool Render2(KvContext* context, bool update);

/* Render1(t, x, true), but only once the frame period has passed since this function last
 * drew; the process's first call only starts its clock. True also when it was not yet time. */
KORVO_EXPORT bool RenderIfTime1(KvContext* context, double t, const double* x);

/* Render2(update) on its own clock, as RenderIfTime1; with update it also shows the
 * simulation time in the view's overlay. Simulate draws through it after every step. */
KORVO_EXPORT bool RenderIfTime2(KvContext* context, bool update);

/* Sets the frame period of RenderIfTime1/RenderIfTime2 (and so of Simulate) to
 * 1000 / framesPerSecond ms and returns it; a rate of 1e-100 or less gives 1e100 ms, which
 * stops frame-timed drawing. A new simulation draws at most every 33 ms. */
KORVO_EXPORT double SetFrameRate(KvContext* context, double framesPerSecond);

/* Places the camera at distance [m] from the target point (scene coordinates [m]) and turns
 * it to the target: the camera goes to target - distance * (cos e cos b, cos e sin b,
 * -sin e) for bearing b and elevation e [rad]. True when done; false without a view, or for a
 * number that is not finite (the camera stays, the log warns once). */
KORVO_EXPORT bool SetCamDistAndBear(KvContext* context, double targetX, double targetY,
                                    double targetZ, double distance, double bearing,
                                    double elevation);

#ifdef __cplusplus
}
#endif

#endif
