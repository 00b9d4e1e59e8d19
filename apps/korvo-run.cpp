// korvo-run: runs a model file through the engine's C interface, as any host would: the
// engine library is loaded by file name at run time and its functions bound by name. It
// includes nothing of the engine but korvo.h and korvo_import.h.
#include "korvo_import.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    R"(Usage: korvo-run [options] MODEL.xml

Runs a model file to its end time and writes the selected outputs (the model's
FILEOUTPUT setting) to the results file.

Model libraries named without a folder in the model (LibName="base") are loaded from
the folder SimObjectLibraries in the working directory: run from the engine's folder,
or link that folder into your working directory.

Options:
  -o, --results FILE     results file (default: results.txt)
  -l, --log FILE         log file (default: korvo.log); not the results file; the 3-D
                         view writes Ogre's log ogre.log beside it
      --log-level N      0 no log file, 1 errors ... 4 debug (default: 3)
      --print-level N    0 fatal errors only, 1 errors ... 4 debug, for the console
                         (default: 2)
      --dt SECONDS       simulated time per engine call, at least 1e-09 (default: 0.1);
                         where the model's times are too large to tell dt apart, a
                         call advances by the smallest step those times can take
      --budget SECONDS   wall-clock time one engine call may use (default: 1)
      --real-time F      pace the run to F times wall-clock time, F from 0.001 to
                         1e+06; without it the run goes as fast as it can
      --view             show the run in the 3-D window (needs a display)
      --headless         run without the 3-D window
      --resources DIR    the 3-D view's resource folder (default: the engine's)
      --engine DIR       folder of kvSimDll.so and kvVisDll.so (default: this program's)
      --quiet            no progress line (on a terminal one line rewritten in place,
                         otherwise a plain line every 10 s of the clock)
  -h, --help             this text

With a display (DISPLAY set) and the engine with its view beside this program, the
run opens the 3-D view without --view; --headless runs without it. ESC, or closing
its window, ends the run early. A model that runs faster than real time can be over
before its window is seen: --real-time 1 shows it at the pace of the clock.

Camera keys and mouse, with the keyboard focus on the 3-D window (x north, y east,
z down; a model's camera object may steer the camera instead, and some examples hold
it for the whole run):
  W / S                  forward / backward
  mouse wheel            towards you: forward; away from you: backward
  A / D                  left / right
  Q / Z or E             up / down on the screen
  arrow keys             turn left or right, tilt up or down
  left button, drag      turn and tilt
  right button, drag     move sideways and up or down
  keypad 7 / 4           north / south
  keypad 8 / 5           east / west
  keypad 6 / 9           up / down
  Shift / Ctrl (held)    faster / slower, by 10 % in every frame they are held (one
                         second of Shift: some 300 times as fast); Tab: normal speed
  1 ... 9                keep turning towards the n-th object that can be followed
                         (1 is the origin); 0 stops following
  M                      mouse mode off and on; off: Q / A forward / backward,
                         W / S down / up, E / R left / right
  C                      axes at the origin on or off; V / B shrink / grow them
  X                      wireframe on or off

Ctrl-C (SIGINT), SIGTERM and a closed terminal (SIGHUP) stop the run at once; a
final-state file that the model names (FINALSTATESFILE) is written first, and the
console and the log say which signal stopped the run at which model time.

Exit status:
    0  the run reached its end time
    1  the model could not be built, the engine reported an error, or the final
       states could not be written
    2  the run ended early (ESC, a closed window, or an error in a step: see the log)
   64  a usage error
  253  the run was stopped by SIGINT, SIGTERM or SIGHUP
)";

// The ranges of --dt and --real-time: a slice of less than a nanosecond, or a pace a
// thousand times slower than the clock, would keep a run from ending in any useful time.
constexpr double kMinDt = 1e-9;       // [s]
constexpr double kMinRealTime = 1e-3; // factor
constexpr double kMaxRealTime = 1e6;  // factor

struct Options {
    std::string model;
    std::string results = "results.txt";
    std::string log = "korvo.log";
    int logLevel = 3;
    int printLevel = 2;
    double dt = 0.1;
    double budget = 1.0;
    double realTime = -1.0; // > 0: the real-time factor; otherwise the model's own setting
    int view = -1;          // -1: decide from the display
    std::string resources;
    std::string engineDir;
    bool quiet = false;
};

[[noreturn]] void UsageError(const std::string& message) {
    std::cerr << "korvo-run: " << message << "\nTry 'korvo-run --help'.\n";
    std::exit(64);
}

int ParseLevel(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > 4)
        UsageError("option " + option + " needs a level from 0 to 4, got '" + text + "'");
    return static_cast<int>(value);
}

double ParseNumber(const std::string& option, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value))
        UsageError("option " + option + " needs a number, got '" + text + "'");
    return value;
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                UsageError("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "-o" || a == "--results") {
            o.results = value();
        } else if (a == "-l" || a == "--log") {
            o.log = value();
        } else if (a == "--log-level") {
            o.logLevel = ParseLevel(a, value());
        } else if (a == "--print-level") {
            o.printLevel = ParseLevel(a, value());
        } else if (a == "--dt") {
            const char* text = value();
            o.dt = ParseNumber(a, text);
            if (o.dt <= 0)
                UsageError("--dt must be greater than zero");
            if (o.dt < kMinDt)
                UsageError("--dt must be at least 1e-09 s, got '" + std::string(text) + "'");
        } else if (a == "--budget") {
            o.budget = ParseNumber(a, value());
            if (o.budget <= 0)
                UsageError("--budget must be greater than zero");
        } else if (a == "--real-time") {
            const char* text = value();
            o.realTime = ParseNumber(a, text);
            if (!(o.realTime >= kMinRealTime && o.realTime <= kMaxRealTime))
                UsageError("--real-time must be a factor from 0.001 to 1e+06, got '" +
                           std::string(text) + "'");
        } else if (a == "--view" || a == "--headless") {
            const int view = a == "--view" ? 1 : 0;
            if (o.view == 1 - view)
                UsageError("--view and --headless exclude each other");
            o.view = view;
        } else if (a == "--resources") {
            o.resources = value();
        } else if (a == "--engine") {
            o.engineDir = value();
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            UsageError("unknown option " + a);
        } else if (o.model.empty()) {
            o.model = a;
        } else {
            UsageError("only one model file may be given");
        }
    }
    if (o.model.empty())
        UsageError("no model file given");
    // The log would overwrite the rows, or the rows the log.
    std::error_code ec;
    if (o.logLevel != 0 && (o.results == o.log || fs::equivalent(o.results, o.log, ec)))
        UsageError("the results file and the log file must differ, both are '" + o.results + "'");
    return o;
}

std::string ProgramDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// The engine library's functions, bound by name; the program exits when they cannot be.
KvEngine LoadEngine(const std::string& dir, bool view) {
    KvEngine e;
    char error[8192];
    if (!KvEngineBind(&e, dir.c_str(), view, error, sizeof error)) {
        std::cerr << "korvo-run: cannot load the engine: " << error << "\n";
        std::exit(1);
    }
    return e;
}

std::string ErrorText(const KvEngine& e, KvContext* ctx) {
    char buffer[8192];
    e.GetErrorString(ctx, buffer, sizeof buffer);
    std::string text = buffer;
    if (text.rfind(" : ", 0) == 0)
        text.erase(0, 3);
    return text;
}

// Until the engine takes the signals over (it does as it starts the set-up, and says then
// which signal stopped it) and after it hands them back, a stop request still ends the
// program with the documented status.
void StopOnSignal(int) {
    _exit(253);
}

void ExitWith253OnStopSignals() {
    struct sigaction action {};
    action.sa_handler = &StopOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// The progress line is open on the terminal: a signal that stops the run ends it first, so
// that the engine's word on the stop starts a line of its own.
std::atomic<bool> gProgressLineOpen{false};
struct sigaction gEngineStop[NSIG];

// The run's progress on the standard error stream. On a terminal one line, rewritten in place
// about once a second and ended before anything else is written: by the engine's logger
// before its next console line (the end box of a run among them), by this program before
// its own, each time showing the time reached. Without a terminal (a pipe, a file) a
// plain line now and then, so that a log of the console has no carriage returns.
class ProgressLine {
public:
    ProgressLine(const KvEngine& engine, KvContext* ctx, double startTime)
        : engine_(engine), ctx_(ctx), startTime_(startTime), terminal_(isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()), last_(start_) {}

    // Called after each slice of the run.
    void Update() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < (terminal_ ? std::chrono::seconds(1) : std::chrono::seconds(10)))
            return;
        last_ = now;
        if (terminal_) {
            Write("\r", "   ");
            gProgressLineOpen.store(true);
        } else {
            Write("korvo-run: ", "\n");
        }
    }

    // Ends an open line, showing the time reached.
    void End() {
        if (!gProgressLineOpen.load())
            return;
        Write("\r", "   \n");
        gProgressLineOpen.store(false);
    }

    // For the engine's logger, which calls it under its lock before its console output.
    static void EndBeforeConsoleText(void* line) { static_cast<ProgressLine*>(line)->End(); }

private:
    // The blanks after an update on the terminal cover the rest of a longer one before it.
    void Write(const char* head, const char* tail) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double t = engine_.GetTCurr(ctx_);
        std::fprintf(stderr, "%st = %.6g s, %.3g x real time%s", head, t, (t - startTime_) / wall,
                     tail);
        std::fflush(stderr);
    }

    const KvEngine& engine_;
    KvContext* ctx_;
    double startTime_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_, last_;
};

void EndProgressLineAndStop(int signal) {
    if (gProgressLineOpen.load())
        (void)!write(STDERR_FILENO, "\n", 1);
    const struct sigaction& engine = gEngineStop[signal];
    if ((engine.sa_flags & SA_SIGINFO) == 0 && engine.sa_handler != SIG_DFL &&
        engine.sa_handler != SIG_IGN) {
        engine.sa_handler(signal);
        return;
    }
    // No handler to pass the signal on to: the signal's own end.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The engine's stop handlers, which write the final states, say why and end the process,
// run after this program has ended its progress line (without them StopOnSignal stays in
// place). A closed pipe on the console must not cut that short.
void WrapStopHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &gEngineStop[signal]);
        action.sa_handler = &EndProgressLineAndStop;
        action.sa_mask = gEngineStop[signal].sa_mask;
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        sigaddset(&action.sa_mask, SIGPIPE);
        sigaction(signal, &action, nullptr);
    }
}

// The dt of each Simulate call. The engine's target time starts at 0 and grows by each
// call's dt; a call here asks for dt beyond the later of the target and the time reached.
// So the first call brings the target to the start time (a run starting late would spin
// without stepping), a step longer than dt is not followed by calls that only catch up, and
// where the times are too large to tell dt apart (a model at 1e12 s) a call advances the
// target by their resolution, where adding dt would leave it standing and the run would never
// end. The engine forms the same sums, so target_ is the engine's target.
class TargetSlices {
public:
    explicit TargetSlices(double dt) : dt_(dt) {}
    double Next(double now) {
        const double from = std::max(target_, now);
        double to = from + dt_;
        if (!(to > from))
            to = std::nextafter(from, std::numeric_limits<double>::infinity());
        const double dt = to - target_;
        target_ += dt;
        return dt;
    }

private:
    double dt_;
    double target_ = 0.0;
};

int Run(Options& o) {
    ExitWith253OnStopSignals();
    struct stat info {};
    if (stat(o.model.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::cerr << "korvo-run: cannot read the model file '" << o.model << "'\n";
        return 1;
    }
    const std::string engineDir = o.engineDir.empty() ? ProgramDir() : o.engineDir;
    // Every file-system question is asked with an error code: a folder that cannot be
    // looked at (a link to itself) is a note, not an end of the program.
    std::error_code ec;
    if (o.view < 0) {
        const char* display = std::getenv("DISPLAY");
        o.view = display != nullptr && *display != '\0' &&
                 fs::exists(engineDir + "/" KV_VIS_ENGINE_FILE, ec);
    }
    if (o.resources.empty())
        o.resources = engineDir + "/resources";
    if (!fs::is_directory("SimObjectLibraries", ec) && !o.quiet) {
        const bool unreadable = ec && ec != std::errc::no_such_file_or_directory;
        std::cerr << "korvo-run: note: "
                  << (unreadable ? "the folder SimObjectLibraries here cannot be read (" +
                                       ec.message() + ")"
                                 : std::string("there is no folder SimObjectLibraries here"))
                  << "; model libraries named without a folder are looked for there (the "
                     "engine's is "
                  << engineDir << "/SimObjectLibraries)\n";
    }

    const KvEngine engine = LoadEngine(engineDir, o.view == 1);
    KvContext* ctx =
        o.view == 1 ? engine.InitFromFileVis(o.model.c_str(), o.results.c_str(), o.log.c_str(),
                                             o.logLevel, o.printLevel, o.resources.c_str(), 0, 1)
                    : engine.InitFromFileSim(o.model.c_str(), o.results.c_str(), o.log.c_str(),
                                             o.logLevel, o.printLevel);
    if (ctx == nullptr) {
        std::cerr << "korvo-run: the engine could not create a simulation\n";
        return 1;
    }
    // The engine prints its errors on the console from print level 1 on: they are told once.
    const bool engineSaysErrors = o.printLevel >= 1;
    char probe[2];
    if (engine.GetErrorString(ctx, probe, sizeof probe)) {
        // A view that found no display to open its window on: the model may run without it.
        const bool noDisplay =
            o.view == 1 &&
            ErrorText(engine, ctx).find("no X display could be opened") != std::string::npos;
        std::cerr << "korvo-run: the model could not be built"
                  << (engineSaysErrors ? std::string(" (the error is above)")
                                       : ": " + ErrorText(engine, ctx))
                  << (noDisplay ? "; run with --headless to run without the 3-D view" : "") << "\n";
        engine.StopSim(ctx);
        engine.FreeContext(ctx);
        return 1;
    }

    const double endTime = engine.GetEndTime(ctx);
    const double startTime = engine.GetTCurr(ctx);
    if (o.realTime > 0)
        engine.SetRealTimeFactor(ctx, o.realTime);
    WrapStopHandlers();
    ProgressLine progress(engine, ctx, startTime);
    if (!o.quiet)
        engine.SetConsoleLineCloser(ctx, &ProgressLine::EndBeforeConsoleText, &progress);
    TargetSlices slices(o.dt);
    while (engine.Simulate(ctx, slices.Next(engine.GetTCurr(ctx)), o.budget)) {
        if (!o.quiet)
            progress.Update();
    }
    progress.End();
    engine.SetConsoleLineCloser(ctx, nullptr, nullptr);
    const double t = engine.GetTCurr(ctx);
    int status = 0;
    const bool failed = engine.GetErrorString(ctx, probe, sizeof probe);
    const std::string log = "the log " + o.log;
    if (t < endTime) {
        // An error in a step, or an end that was asked for (ESC, a closed window).
        std::string why;
        if (failed && !engineSaysErrors)
            why = ": " + ErrorText(engine, ctx);
        else if (failed)
            why = " on the error above" +
                  (o.logLevel != 0 ? ", which " + log + " holds too" : std::string());
        else
            why = o.logLevel != 0 ? "; " + log + " says why"
                                  : std::string("; the log is off (--log-level 0)");
        std::cerr << "korvo-run: the run ended early at t = " << t << " s (end time " << endTime
                  << " s)" << why << "\n";
        status = 2;
    }
    // The flag, also of an error at the end (the final states could not be written).
    if (engine.StopSim(ctx) && status == 0) {
        std::cerr << "korvo-run: "
                  << (engineSaysErrors ? std::string("the run failed on the error above")
                                       : ErrorText(engine, ctx))
                  << "\n";
        status = 1;
    }
    engine.FreeContext(ctx);
    if (status == 0 && !o.quiet)
        std::cerr << "korvo-run: finished at t = " << t << " s; results in " << o.results << "\n";
    return status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        Options o = ParseArguments(argc, argv);
        return Run(o);
    } catch (const std::exception& e) {
        std::cerr << "korvo-run: " << e.what() << "\n";
        return 1;
    }
}
