#pragma once

#include <string>
#include <thread>

namespace testsupport {

// Captures what is written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture();
    ~CoutCapture();
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string Text() const;

private:
    struct Impl;
    Impl* impl_;
};

// A fresh, empty folder for one test under the current directory; removed afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A program running beside the test, as a user starts it from a shell: the command runs
// under /bin/sh (exec'd, so the process is the program itself) with its standard output
// and error in one file, in the folder workDir (empty: the test's). With a terminal, both
// streams are a pseudo-terminal, as in an interactive shell, whose output is copied to the
// file as it comes, byte for byte (the terminal adds no carriage returns). A child still
// running at destruction is killed.
class ChildProcess {
public:
    enum class Console { kFile, kTerminal };
    ChildProcess(const std::string& command, const std::string& outputFile,
                 const std::string& workDir = "", Console console = Console::kFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal) const;
    // Its exit status; -1 when a signal ended it or it did not end within the timeout (it
    // is then killed).
    int Wait(double timeoutSeconds);
    // What it has written so far.
    std::string Output() const;
    // Waits until its output holds the text; false after the timeout.
    bool WaitForOutput(const std::string& text, double timeoutSeconds) const;

private:
    // Waits for the copy of the terminal's output to end (the child has closed it).
    void EndCopy();

    int pid_ = -1;
    std::string outputFile_;
    int terminal_ = -1; // the pseudo-terminal's master side
    std::thread copier_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A log's text with the logger's wraps undone: it breaks a long line at a word and indents
// the rest ("\n" and 13 spaces), which becomes one space again.
std::string UnwrappedText(std::string log);
// The build's output folder (engines in it, model libraries in SimObjectLibraries/).
std::string BinDir();
// The source tree's root.
std::string SourceDir();

// How a run of korvo-run ended: its exit status (-1 when a signal ended it) and what it
// wrote to both output streams.
struct ProgramRun {
    int status = -1;
    std::string output;
};
// Runs the built korvo-run with the arguments in the current folder, after the words of
// launcher (such as "env -u DISPLAY") when given. A run that takes longer than timeoutSeconds
// is ended by timeout (status 124).
ProgramRun KorvoRun(const std::string& arguments, int timeoutSeconds = 120,
                    const std::string& launcher = "");

} // namespace testsupport
