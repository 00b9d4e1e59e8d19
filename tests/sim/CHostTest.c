/* A host written in C: binds the headless engine's exports by name at run time and runs
 * models through them. Arguments: the engine's folder, the test plug-in folder. */
#include "KvCHost.h"

#include <math.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* kSineGain =
    "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:1,1\" STEPSIZE=\"0.01\" "
    "FILEOUTPUT=\"union(object.S:port.Out,object.G:port.Out)\"/></INTEGRATION>"
    "<OBJECTS><Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" "
    "PhaseDeg=\"0\"/><Lib LibName=\"base\" SimObject=\"Math/Gain\" Name=\"G\" Gain=\"4\"/>"
    "</OBJECTS><INTERCONNECTIONS><Connection G.In=\"S.Out\"/></INTERCONNECTIONS>"
    "<INITIALIZATION/></Contents>";

/* The road of one run: build from a file, Simulate in slices, stop, free; the results
 * file holds gain * sine at the output times. */
static void TestRoadOfOneRun(void) {
    KvWriteText("sine_gain.xml", kSineGain);
    KvContext* ctx = kv.InitFromFileSim("sine_gain.xml", "road.txt", "road.log", 3, -1);
    char text[512];
    CHECK(ctx != NULL);
    CHECK(!kv.GetErrorString(ctx, text, sizeof text));
    int calls = 0;
    while (kv.Simulate(ctx, 0.25, 100.0))
        ++calls;
    CHECK(calls >= 3);
    CHECK(kv.GetTCurr(ctx) >= 1.0);
    CHECK(!kv.StopSim(ctx));
    kv.FreeContext(ctx);

    FILE* f = fopen("road.txt", "r");
    CHECK(f != NULL);
    if (f == NULL)
        return;
    char line[256];
    CHECK(fgets(line, sizeof line, f) && strcmp(line, "Time;S;G;\n") == 0);
    CHECK(fgets(line, sizeof line, f) && strcmp(line, ";Out_0;Out_0;\n") == 0);
    int rows = 0;
    double t, s, g;
    while (fscanf(f, "%lf;%lf;%lf;\n", &t, &s, &g) == 3) {
        CHECK(fabs(s - sin(2 * M_PI * t)) < 1e-6);
        CHECK(fabs(g - 4 * s) < 1e-5);
        ++rows;
    }
    fclose(f);
    CHECK(rows == 11);
}

/* Steps of 0.01 add up to times a hair short of the slices' multiples of 0.25: such a
 * time has reached its target, or each slice would now and then take an extra step. */
static void TestSlicesEndOnTheirTargets(void) {
    KvContext* ctx = kv.InitFromStringSim(
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,10\" STEPSIZE=\"0.01\"/>"
        "</INTEGRATION><OBJECTS/><INTERCONNECTIONS/><INITIALIZATION/></Contents>",
        "slices.txt", "slices.log", 0, -1);
    CHECK(ctx != NULL);
    for (int k = 1; k <= 20; ++k) {
        CHECK(kv.Simulate(ctx, 0.25, 100.0));
        CHECK(fabs(kv.GetTCurr(ctx) - 0.25 * k) < 1e-9);
    }
    CHECK(!kv.StopSim(ctx));
    kv.FreeContext(ctx);
}

static void ExpectBuildError(const char* model, bool fromFile, const char* expected) {
    KvContext* ctx = fromFile ? kv.InitFromFileSim(model, "err.txt", "err.log", 0, -1)
                              : kv.InitFromStringSim(model, "err.txt", "err.log", 0, -1);
    char text[2048];
    CHECK(ctx != NULL);
    CHECK(kv.GetErrorString(ctx, text, sizeof text));
    if (strstr(text, expected) == NULL) {
        fprintf(stderr, "expected \"%s\" in \"%s\"\n", expected, text);
        ++kvFailures;
    }
    CHECK(strncmp(text, " : ", 3) == 0);
    /* Once the flag is set the run calls refuse at once, and other calls answer safely. */
    CHECK(!kv.Simulate(ctx, 0.1, 1.0));
    CHECK(!kv.PerformSingleStep(ctx));
    CHECK(kv.GetNumStates(ctx) == 0);
    CHECK(kv.GetSimObjectIndex(ctx, "anything") == -1);
    CHECK(kv.StopSim(ctx));
    kv.FreeContext(ctx);
}

static void TestBuildErrors(void) {
    ExpectBuildError("no_such_model.xml", true, "Could not open input file ");
    ExpectBuildError("<Contents><INTEGRATION><Engine/></INTEGRATION><OBJECTS><Lib LibName="
                     "\"base\" SimObject=\"Src/Nonesuch\" Name=\"N\"/></OBJECTS>"
                     "<INTERCONNECTIONS/><INITIALIZATION/></Contents>",
                     false, "The simulation object of class \"Src/Nonesuch\" was not found.");
    ExpectBuildError("<Contents><INTEGRATION><Euler/></INTEGRATION><OBJECTS/>"
                     "<INTERCONNECTIONS/><INITIALIZATION/></Contents>",
                     false, "Contents::INTEGRATION can only contain Engine or Sundials");
}

/* InitFromFileWithLibraries takes relative library names from the folder it is given, not
 * from the working directory, which here has no SimObjectLibraries; null is the working
 * directory again. The run is the road's: gain 4 on a sine. */
static void TestLibraryFolder(const char* engineDir) {
    struct Case {
        const char* libName;
        const char* folder;
        bool builds;
    };
    const struct Case cases[] = {
        {"base", engineDir, true},
        {"SimObjectLibraries/baseVis.so", engineDir, true},
        {"base", NULL, false},
        {"base", "", false},
    };
    char home[4096];
    CHECK(getcwd(home, sizeof home) != NULL);
    mkdir("no_libraries", 0755);
    CHECK(chdir("no_libraries") == 0);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char model[1024];
        snprintf(model, sizeof model,
                 "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.01\"/>"
                 "</INTEGRATION><OBJECTS><Lib LibName=\"%s\" SimObject=\"Src/Sine\" "
                 "Name=\"S\" FHz=\"1\" PhaseDeg=\"0\"/><Lib LibName=\"%s\" "
                 "SimObject=\"Math/Gain\" Name=\"G\" Gain=\"4\"/></OBJECTS>"
                 "<INTERCONNECTIONS><Connection G.In=\"S.Out\"/></INTERCONNECTIONS>"
                 "<INITIALIZATION/></Contents>",
                 cases[i].libName, cases[i].libName);
        KvWriteText("libraries.xml", model);
        KvContext* ctx = kv.InitFromFileWithLibrariesSim("libraries.xml", "libraries.txt",
                                                         "libraries.log", 0, -1, cases[i].folder);
        char text[2048];
        const bool failed = kv.GetErrorString(ctx, text, sizeof text);
        if (failed == cases[i].builds) {
            fprintf(stderr, "case %zu (%s in %s): %s\n", i, cases[i].libName,
                    cases[i].folder != NULL ? cases[i].folder : "(null)", text);
            ++kvFailures;
        }
        if (cases[i].builds) {
            CHECK(kv.SimulateUntil(ctx, 0.125, 100.0));
            CHECK_NEAR(kv.GetTCurr(ctx), 0.125, 1e-12);
        } else {
            CHECK(strstr(text, "Simobject library file not found in one of: ") != NULL);
        }
        CHECK(kv.StopSim(ctx) == !cases[i].builds);
        kv.FreeContext(ctx);
    }
    CHECK(chdir(home) == 0);
}

/* How often needle stands in the file at path. */
static int CountInFile(const char* path, const char* needle) {
    static char text[1 << 16];
    FILE* f = fopen(path, "r");
    if (f == NULL)
        return -1;
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    int count = 0;
    for (const char* p = strstr(text, needle); p != NULL; p = strstr(p + 1, needle))
        ++count;
    return count;
}

/* A step that ends on an error sets the flag and appends the message, as the log holds
 * it once; the flag stays, so later calls return false at once. PerformSingleStep passes
 * the error on with the integrator's prefix. An end that was asked for (an exit block) is
 * no error, through any of the step calls. */
static void TestErrorInsideStep(const char* pluginDir) {
    struct Case {
        const char* failAt;
        bool singleSteps;
        const char* says;
    };
    const struct Case cases[] = {
        {"0.5", false, " : Simobject <D>: failing at t = "},
        {"0.15", true,
         " : The integrator reported the following error: Simobject <D>: failing at t = "},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        char model[2048];
        snprintf(model, sizeof model,
                 "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:2,2\" STEPSIZE=\"0.1\"/>"
                 "</INTEGRATION><OBJECTS><Lib LibName=\"%s/simtest\" SimObject=\"Test/Decay\" "
                 "Name=\"D\" FailAt=\"%s\"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION>"
                 "<InitialCondition D.x=\"1\"/></INITIALIZATION></Contents>",
                 pluginDir, cases[k].failAt);
        KvContext* ctx = kv.InitFromStringSim(model, "step.txt", "step.log", 2, -1);
        char text[1024];
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        if (cases[k].singleSteps) {
            int steps = 0;
            while (kv.PerformSingleStep(ctx) && steps < 100)
                ++steps;
            CHECK(steps == 1);
        } else {
            CHECK(!kv.Simulate(ctx, 10.0, 100.0));
        }
        CHECK(kv.GetErrorString(ctx, text, sizeof text));
        CHECK(strstr(text, cases[k].says) == text);
        const double t = kv.GetTCurr(ctx);
        CHECK(t < 0.6);
        CHECK(!kv.Simulate(ctx, 1.0, 1.0));
        CHECK(!kv.PerformSingleStep(ctx));
        CHECK(kv.GetTCurr(ctx) == t);
        kv.StopSim(ctx);
        kv.FreeContext(ctx);
        CHECK(CountInFile("step.log", "Simobject <D>: failing at t = ") == 1);
    }

    /* An exit block's end, through each of the three step calls. */
    static const char kExit[] =
        "<Contents><INTEGRATION><Engine TOUTPUT=\"0,10\" STEPSIZE=\"0.1\"/></INTEGRATION>"
        "<OBJECTS><Lib LibName=\"base\" SimObject=\"Sink/Exit\" Name=\"Stop\" "
        "NumInput=\"1\" InPortWidth0=\"1\"/></OBJECTS><INTERCONNECTIONS><Connection "
        "Stop.In0=\"1\"/></INTERCONNECTIONS><INITIALIZATION/></Contents>";
    for (int call = 0; call < 3; ++call) {
        KvContext* ctx = kv.InitFromStringSim(kExit, "exit.txt", "exit.log", 3, -1);
        char text[256];
        if (call == 0)
            CHECK(!kv.Simulate(ctx, 1.0, 100.0));
        else if (call == 1)
            CHECK(!kv.SimulateUntil(ctx, 5.0, 100.0));
        else
            CHECK(!kv.PerformSingleStep(ctx));
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        CHECK(kv.GetTCurr(ctx) < 5.0);
        CHECK(!kv.StopSim(ctx));
        kv.FreeContext(ctx);
        CHECK(CountInFile("exit.log", "Exit triggered by: <Stop>") == 1);
    }
}

static void TestErrorStringAndGuards(void) {
    char text[16];
    memset(text, 'x', sizeof text);
    CHECK(kv.GetErrorString(NULL, text, 10));
    CHECK(strcmp(text, "The kvSim") == 0);
    memset(text, 'x', sizeof text);
    kv.GetErrorString(NULL, text, 1);
    CHECK(text[0] == '\0' && text[1] == 'x');
    memset(text, 'x', sizeof text);
    kv.GetErrorString(NULL, text, 0);
    CHECK(text[0] == 'x');

    CHECK(!kv.Simulate(NULL, 1.0, 1.0));
    CHECK(!kv.StopSim(NULL));
    CHECK(kv.GetTCurr(NULL) == 0.0);
    kv.FreeContext(NULL);

    /* After StopSim only GetErrorString and FreeKvSimContext are meaningful; the others
     * answer with safe values and note the misuse in the error text. */
    KvContext* ctx = kv.InitFromStringSim(kSineGain, "guard.txt", "guard.log", 0, -1);
    CHECK(kv.GetSimObjectIndex(ctx, "S") == -1); /* no such link */
    CHECK(kv.GetOutputWithIndex(ctx, 7, 0) == NULL);
    CHECK(kv.GetOutputSizeWithIndex(ctx, 7, 0) == 0);
    char probe[4];
    CHECK(!kv.GetErrorString(ctx, probe, sizeof probe)); /* unknown links set no flag */
    CHECK(!kv.StopSim(ctx));
    CHECK(kv.GetNumStates(ctx) == 0);
    char** names = NULL;
    CHECK(kv.GetStateTags(ctx, &names) == NULL && names == NULL);
    const double* states = NULL;
    kv.GetStates(ctx, &states);
    CHECK(states == NULL);
    const double u = 1.0;
    CHECK(!kv.SetInput(ctx, "L", "u", &u));
    CHECK(!kv.Simulate(ctx, 0.1, 1.0));
    char message[256];
    CHECK(kv.GetErrorString(ctx, message, sizeof message));
    CHECK(strstr(message, "not running") != NULL);
    kv.FreeContext(ctx);
}

/* Arguments that would run the whole model in one call, move the target back, or leave it
 * where it is for ever: refused with the flag set, and no step is taken. */
static void TestSimulateRefusesBadArguments(void) {
    struct Case {
        double dt, budget;
        const char* says;
    };
    const struct Case cases[] = {
        {NAN, 1.0, " : Simulate: dt must be a finite number above 0, got nan"},
        {INFINITY, 1.0, " : Simulate: dt must be a finite number above 0, got inf"},
        {-INFINITY, 1.0, " : Simulate: dt must be a finite number above 0, got -inf"},
        {-0.5, 1.0, " : Simulate: dt must be a finite number above 0, got -0.5"},
        {0.0, 1.0, " : Simulate: dt must be a finite number above 0, got 0"},
        {0.1, NAN,
         " : Simulate: the budget must be a finite number of seconds, 0 or more, got nan"},
        {0.1, INFINITY,
         " : Simulate: the budget must be a finite number of seconds, 0 or more, got inf"},
        {0.1, -1.0,
         " : Simulate: the budget must be a finite number of seconds, 0 or more, got -1"},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        KvContext* ctx = kv.InitFromStringSim(kSineGain, "args.txt", "args.log", 0, -1);
        char text[512];
        CHECK(!kv.Simulate(ctx, cases[k].dt, cases[k].budget));
        CHECK(kv.GetErrorString(ctx, text, sizeof text));
        if (strcmp(text, cases[k].says) != 0) {
            fprintf(stderr, "case %zu: expected \"%s\", got \"%s\"\n", k, cases[k].says, text);
            ++kvFailures;
        }
        CHECK(kv.GetTCurr(ctx) == 0.0);
        kv.StopSim(ctx);
        kv.FreeContext(ctx);
    }
}

/* Once the end time has been passed, by Simulate or by single steps, every later Simulate
 * says so: false with the flag clear, whatever its target. */
static void TestTheEndIsFinal(void) {
    for (int singleSteps = 0; singleSteps < 2; ++singleSteps) {
        KvContext* ctx = kv.InitFromStringSim(kSineGain, "end.txt", "end.log", 0, -1);
        int calls = 0;
        if (singleSteps)
            while (kv.PerformSingleStep(ctx) && calls < 1000)
                ++calls;
        else
            while (kv.Simulate(ctx, 0.25, 100.0) && calls < 1000)
                ++calls;
        CHECK(calls < 1000);
        const double end = kv.GetTCurr(ctx);
        CHECK(end > 1.0);
        for (int k = 0; k < 5; ++k) {
            CHECK(!kv.Simulate(ctx, 0.25, 100.0));
            CHECK(!kv.Simulate(ctx, 1e-3, 0.0));
            CHECK(!kv.PerformSingleStep(ctx));
        }
        char text[64];
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        CHECK(kv.GetTCurr(ctx) == end);
        CHECK(!kv.StopSim(ctx));
        kv.FreeContext(ctx);
    }
}

/* The end time a host compares GetTCurr with: the last of the output times, also in the
 * SUNDIALS settings (as the integrator read it), infinity for a run until stopped; the run ends at
 * or after it. Without a simulation: 0, and the flag. */
static void TestEndTime(void) {
    struct Case {
        const char* integration;
        double end;
    };
    const struct Case cases[] = {
        {"<Engine TOUTPUT=\"0,0:0.25:1.5,1.5\" STEPSIZE=\"0.01\"/>", 1.5},
        {"<Engine TOUTPUT=\"0,0:0.25:inf,inf\" STEPSIZE=\"0.01\"/>", INFINITY},
        {"<Sundials t_end=\"0.75\" dt=\"0.25\"/>", 0.75},
        /* An end that the settings' printed form would round (six decimals). */
        {"<Sundials t_end=\"1.5e-6\" dt=\"0.5e-6\"/>", 1.5e-6},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        char model[1024];
        snprintf(model, sizeof model,
                 "<Contents><INTEGRATION>%s</INTEGRATION><OBJECTS><Lib LibName=\"base\" "
                 "SimObject=\"Src/Sine\" Name=\"S\" FHz=\"1\" PhaseDeg=\"0\"/></OBJECTS>"
                 "<INTERCONNECTIONS/><INITIALIZATION/></Contents>",
                 cases[k].integration);
        KvContext* ctx = kv.InitFromStringSim(model, "end_time.txt", "end_time.log", 0, -1);
        char text[512];
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        CHECK(kv.GetEndTime(ctx) == cases[k].end);
        if (isfinite(cases[k].end)) {
            int calls = 0;
            while (kv.Simulate(ctx, 0.25, 100.0) && calls < 100)
                ++calls;
            CHECK(kv.GetTCurr(ctx) >= cases[k].end);
        }
        CHECK(!kv.StopSim(ctx));
        CHECK(kv.GetEndTime(ctx) == 0.0);
        CHECK(kv.GetErrorString(ctx, text, sizeof text));
        kv.FreeContext(ctx);
    }
    CHECK(kv.GetEndTime(NULL) == 0.0);
}

/* A host that keeps calling a stopped simulation is told so once: the error text does not
 * grow with the calls. */
static void TestStoppedSimulationSaysItOnce(void) {
    KvContext* ctx = kv.InitFromStringSim(kSineGain, "stopped.txt", "stopped.log", 0, -1);
    CHECK(!kv.StopSim(ctx));
    static char first[4096], last[4096];
    CHECK(!kv.Simulate(ctx, 0.1, 1.0));
    kv.GetErrorString(ctx, first, sizeof first);
    for (int k = 0; k < 10000; ++k) {
        kv.Simulate(ctx, 0.1, 1.0);
        kv.GetTCurr(ctx);
        kv.GetNumStates(ctx);
        kv.PerformSingleStep(ctx);
    }
    CHECK(kv.GetErrorString(ctx, last, sizeof last));
    CHECK(strcmp(first, last) == 0);
    CHECK(strcmp(last, " : The simulation is not running: it failed to build or was stopped") == 0);
    kv.FreeContext(ctx);
}

/* An end that was asked for says nothing of the errors after it: the host steps on past an
 * exit block's end (its input set back to 0) until an object fails, and that step sets the
 * flag with the error, through PerformSingleStep and Simulate alike. */
static void TestAnEndAskedForHidesNoLaterError(const char* pluginDir) {
    char model[2048];
    snprintf(model, sizeof model,
             "<Contents><INTEGRATION><Engine TOUTPUT=\"0,0:0.1:2,2\" STEPSIZE=\"0.1\"/>"
             "</INTEGRATION><OBJECTS><Lib LibName=\"base\" "
             "SimObject=\"System/ExternalLinkStandard\" Name=\"L\" outputPortNames=\"u\" "
             "Initial_u=\"1\" inputPortNames=\"x\" Size_x=\"1\"/><Lib LibName=\"base\" "
             "SimObject=\"Sink/Exit\" Name=\"Stop\" NumInput=\"1\" InPortWidth0=\"1\"/><Lib "
             "LibName=\"%s/simtest\" SimObject=\"Test/Decay\" Name=\"D\" FailAt=\"0.45\"/>"
             "</OBJECTS><INTERCONNECTIONS><Connection Stop.In0=\"L.u\"/><Connection "
             "L.x=\"D.Out\"/></INTERCONNECTIONS><INITIALIZATION><InitialCondition "
             "D.x=\"1\"/></INITIALIZATION></Contents>",
             pluginDir);
    for (int call = 0; call < 2; ++call) {
        KvContext* ctx = kv.InitFromStringSim(model, "after_exit.txt", "after_exit.log", 3, -1);
        char text[1024];
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        CHECK(call == 0 ? !kv.PerformSingleStep(ctx) : !kv.Simulate(ctx, 0.1, 100.0));
        CHECK(!kv.GetErrorString(ctx, text, sizeof text));
        const double zero = 0.0;
        CHECK(kv.SetInputCopy(ctx, "L", "u", &zero));
        int steps = 0;
        while ((call == 0 ? kv.PerformSingleStep(ctx) : kv.Simulate(ctx, 0.1, 100.0)) &&
               steps < 100)
            ++steps;
        CHECK(kv.GetTCurr(ctx) < 1.0);
        CHECK(kv.GetErrorString(ctx, text, sizeof text));
        CHECK(strstr(text, call == 0 ? " : The integrator reported the following error: "
                                       "Simobject <D>: failing at t = "
                                     : " : Simobject <D>: failing at t = ") == text);
        kv.StopSim(ctx);
        kv.FreeContext(ctx);
        CHECK(CountInFile("after_exit.log", "Exit triggered by: <Stop>") == 1);
        CHECK(CountInFile("after_exit.log", "Simobject <D>: failing at t = ") == 1);
    }
}

/* A plug-in that throws 42 in any phase: the text names the object and the phase, never
 * "Unknown exception". Set-up phases fail the build, step phases the step. Under SUNDIALS
 * the error of a solver stage crosses the solver's C callback, and is logged once all the
 * same. */
static void TestExceptionsOfNoStandardType(const char* pluginDir) {
    struct Case {
        const char* throwIn;
        bool inBuild;
        const char* says;
        bool sundials;
    };
    const struct Case cases[] = {
        {"constructor", true,
         " : Simobject <T>: the constructor of class \"Test/Thrower\" failed on an exception "
         "of an unknown type.",
         false},
        {"InitialConditionSetup", true,
         " : Simobject <T>: InitialConditionSetup failed on an exception of an unknown type.",
         false},
        {"FinalSetup", true,
         " : Simobject <T>: FinalSetup failed on an exception of an unknown type.", false},
        {"StateUpdate", false,
         " : Simobject <T>: StateUpdate failed on an exception of an unknown type.", false},
        {"OdeFcn", false, " : Simobject <T>: OdeFcn failed on an exception of an unknown type.",
         false},
        {"OdeFcn", false, " : Simobject <T>: OdeFcn failed on an exception of an unknown type.",
         true},
        {"Out", false,
         " : Simobject <T>: an output port's function failed on an exception of an unknown "
         "type.",
         false},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        char model[2048];
        snprintf(model, sizeof model,
                 "<Contents><INTEGRATION>%s</INTEGRATION><OBJECTS><Lib "
                 "LibName=\"%s/simtest\" SimObject=\"Test/Thrower\" Name=\"T\" "
                 "ThrowIn=\"%s\"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>",
                 cases[k].sundials ? "<Sundials t_end=\"1\" dt=\"0.1\"/>"
                                   : "<Engine TOUTPUT=\"0,0:0.1:1,1\" STEPSIZE=\"0.1\" "
                                     "FILEOUTPUT=\"object.T:ports\"/>",
                 pluginDir, cases[k].throwIn);
        KvContext* ctx = kv.InitFromStringSim(model, "throws.txt", "throws.log", 2, -1);
        char text[1024];
        CHECK(kv.GetErrorString(ctx, text, sizeof text) == cases[k].inBuild);
        if (!cases[k].inBuild) {
            CHECK(!kv.Simulate(ctx, 10.0, 100.0));
            CHECK(kv.GetErrorString(ctx, text, sizeof text));
        }
        if (strcmp(text, cases[k].says) != 0) {
            fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", cases[k].throwIn, cases[k].says,
                    text);
            ++kvFailures;
        }
        kv.StopSim(ctx);
        kv.FreeContext(ctx);
        CHECK(CountInFile("throws.log", "Simobject <T>: ") == 1);
    }
}

/* The time and the one state of a final-state file; false unless it is one. */
static bool ReadStates(const char* path, double values[2]) {
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return false;
    const size_t n = fread(values, sizeof(double), 3, f);
    fclose(f);
    return n == 2;
}

/* Two simulations in one process, stopped by SIGTERM: each writes its final-state file with
 * the time and state it reached, and says so in its own log; the process ends with 253. The
 * models integrate 1 from 0, so each state is its time. */
static void TestStopSignalStopsEverySimulation(void) {
    static const char* const kNames[2] = {"one", "two"};
    const double reach[2] = {1.0, 2.0};
    for (int k = 0; k < 2; ++k) {
        char path[64];
        snprintf(path, sizeof path, "%s.bin", kNames[k]);
        remove(path);
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
        KvContext* ctx[2];
        for (int k = 0; k < 2; ++k) {
            char model[1024], results[64], log[64];
            snprintf(model, sizeof model,
                     "<Contents><INTEGRATION><Engine TOUTPUT=\"0,1e9\" STEPSIZE=\"0.25\" "
                     "FINALSTATESFILE=\"%s.bin\"/></INTEGRATION><OBJECTS><Lib LibName=\"base\" "
                     "SimObject=\"Math/Integrator\" Name=\"I\"/></OBJECTS><INTERCONNECTIONS>"
                     "<Connection I.In=\"1\"/></INTERCONNECTIONS><INITIALIZATION/></Contents>",
                     kNames[k]);
            snprintf(results, sizeof results, "%s.txt", kNames[k]);
            snprintf(log, sizeof log, "%s.log", kNames[k]);
            ctx[k] = kv.InitFromStringSim(model, results, log, 2, -1);
        }
        for (int k = 0; k < 2; ++k)
            if (!kv.Simulate(ctx[k], reach[k], 100.0))
                _exit(3);
        kill(getpid(), SIGTERM);
        _exit(4); /* not reached: the engine's handler ends the process */
    }
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 253);
    for (int k = 0; k < 2; ++k) {
        char path[64], says[128];
        double values[2] = {-1.0, -1.0};
        snprintf(path, sizeof path, "%s.bin", kNames[k]);
        CHECK(ReadStates(path, values));
        CHECK_NEAR(values[0], reach[k], 1e-12);
        CHECK_NEAR(values[1], reach[k], 1e-9);
        snprintf(path, sizeof path, "%s.log", kNames[k]);
        snprintf(says, sizeof says, "Simulation is stopped by signal SIGTERM at time %g s.",
                 reach[k]);
        CHECK(CountInFile(path, says) == 1);
    }
}

static void TestStateTags(const char* pluginDir) {
    char model[2048];
    snprintf(model, sizeof model,
             "<Contents><INTEGRATION><Engine STEPSIZE=\"0.1\"/></INTEGRATION><OBJECTS>"
             "<Lib LibName=\"%s/simtest\" SimObject=\"Test/Decay\" Name=\"D\"/>"
             "<Lib LibName=\"%s/simtest\" SimObject=\"Test/Decay\" Name=\"E\"/></OBJECTS>"
             "<INTERCONNECTIONS/><INITIALIZATION><InitialCondition D.x=\"1\" E.x=\"2\"/>"
             "</INITIALIZATION></Contents>",
             pluginDir, pluginDir);
    KvContext* ctx = kv.InitFromStringSim(model, "tags.txt", "tags.log", 0, -1);
    CHECK(kv.GetNumStates(ctx) == 2);
    char** names = NULL;
    char** first = kv.GetStateTags(ctx, &names);
    CHECK(first == names && first != NULL);
    CHECK(strcmp(names[0], "x[0]") == 0 && strcmp(names[1], "x[0]") == 0);
    CHECK(kv.GetStateTags(ctx, &names) == first);
    const double* x = NULL;
    CHECK(kv.GetStates(ctx, &x) == 0.0);
    CHECK(x != NULL && x[0] == 1.0 && x[1] == 2.0);
    CHECK(!kv.StopSim(ctx));
    kv.FreeContext(ctx);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: sim_c_host <engine folder> <test plug-in folder>\n");
        return 2;
    }
    KvStartHost(argv[1]);

    TestRoadOfOneRun();
    TestSlicesEndOnTheirTargets();
    TestBuildErrors();
    TestErrorInsideStep(argv[2]);
    TestAnEndAskedForHidesNoLaterError(argv[2]);
    TestErrorStringAndGuards();
    TestStateTags(argv[2]);
    TestSimulateRefusesBadArguments();
    TestTheEndIsFinal();
    TestEndTime();
    TestStoppedSimulationSaysItOnce();
    TestExceptionsOfNoStandardType(argv[2]);
    TestLibraryFolder(argv[1]);
    TestStopSignalStopsEverySimulation();
    KvEngineClose(&kv);
    return KvReport("sim_c_host");
}
