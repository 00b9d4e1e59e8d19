/*
 * Gives tests their access to the world around them: captured std::cout, scratch folders,
 * whole-file reads and writes, and programs run beside the test or to completion through a pipe.
 * ChildProcess forks a child whose output goes to a file, directly or through a pseudo-terminal
 * that a thread copies from; Output and WaitForOutput read that file. Wait reaps the child and
 * then ends the copy, and the destructor does so for a child that was not waited for.
 */
#include "TestSupport.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

struct CoutCapture::Impl {
    std::ostringstream buffer;
    std::streambuf* previous = nullptr;
};

CoutCapture::CoutCapture() : impl_(new Impl) {
    // The stream's old buffer has to be restored before impl_ is deleted, or std::cout would write
    // into freed memory. Nested captures must therefore end in reverse order.
    impl_->previous = std::cout.rdbuf(impl_->buffer.rdbuf());
}

CoutCapture::~CoutCapture() {
    std::cout.rdbuf(impl_->previous);
    delete impl_;
}

std::string CoutCapture::Text() const {
    return impl_->buffer.str();
}

ScratchDir::ScratchDir(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path p = fs::current_path() / ("scratch_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    path_ = p.string();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file sets the fail bit on text here, but str() still returns the empty text.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream in a failed state too, so this one check covers both opening
    // and writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string UnwrappedText(std::string log) {
    const std::string wrap = "\n             ";
    // Each search resumes at the space just put in. That space holds no line break, so every round
    // removes one wrap and the loop ends.
    for (size_t at = log.find(wrap); at != std::string::npos; at = log.find(wrap, at))
        log.replace(at, wrap.size(), " ");
    return log;
}

ChildProcess::ChildProcess(const std::string& command, const std::string& outputFile,
                           const std::string& workDir, Console console)
    : outputFile_(outputFile) {
    // Without exec, a signal sent to pid_ could reach the shell instead of the program.
    const std::string shell = "exec " + command;
    std::string terminal;
    if (console == Console::kTerminal) {
        // O_NOCTTY keeps this from becoming the test's own controlling terminal, and O_CLOEXEC
        // keeps the master side out of the program started below.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal for " + command);
        terminal = ptsname(terminal_);
    }
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork for " + command);
    // The child leaves by _exit on failure, since exit would run the test program's exit handlers
    // and flush its copied stdio buffers a second time. 127 is also the shell's status for a
    // command it cannot find.
    if (pid == 0) {
        int fd = -1;
        if (console == Console::kTerminal) {
            // A session of its own, whose controlling terminal the slave side becomes.
            setsid();
            fd = ::open(terminal.c_str(), O_RDWR);
            termios settings{};
            if (fd < 0 || tcgetattr(fd, &settings) != 0)
                _exit(127);
            // OPOST would let the terminal turn each \n into \r\n. It is cleared before the exec
            // so that the first output is already unaltered.
            settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(fd, TCSANOW, &settings);
        } else {
            fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(127);
        // The output file is opened before this change of folder, so its relative path is resolved
        // in the test's folder, where Output looks for it.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    if (terminal_ >= 0) {
        // Emptied before the thread starts, so that Output cannot return text of an earlier run.
        // The thread then appends.
        WriteFile(outputFile, "");
        copier_ = std::thread([this] {
            std::ofstream out(outputFile_, std::ios::binary | std::ios::app);
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                // EIO once no process holds the terminal any more.
                if (n <= 0)
                    return;
                out.write(buffer, n);
                // WaitForOutput sees just what has reached the file, so each piece is flushed at
                // once.
                out.flush();
            }
        });
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    EndCopy();
}

void ChildProcess::EndCopy() {
    // The join precedes the close because the thread reads terminal_ until the last process
    // holding the slave side is gone.
    if (copier_.joinable())
        copier_.join();
    if (terminal_ >= 0) {
        ::close(terminal_);
        terminal_ = -1;
    }
}

void ChildProcess::Signal(int signal) const {
    // Once Wait has reaped the child, pid_ is -1. The test matters because kill with -1 signals
    // every process the user may signal, and the old number may belong to another process.
    if (pid_ > 0)
        kill(pid_, signal);
}

int ChildProcess::Wait(double timeoutSeconds) {
    if (pid_ <= 0)
        return -1;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_)
            break;
        // Checked after waitpid, so even a timeout of 0 looks at the child once.
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            EndCopy();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    EndCopy();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::Output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ChildProcess::WaitForOutput(const std::string& text, double timeoutSeconds) const {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The whole file is read again each round, so a text written in several pieces is still found.
    while (Output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string("environment variable ") + name + " is not set");
    return value;
}

std::string BinDir() {
    return Env("KORVO_BIN_DIR");
}
std::string SourceDir() {
    return Env("KORVO_SOURCE_DIR");
}

ProgramRun KorvoRun(const std::string& arguments, int timeoutSeconds, const std::string& launcher) {
    // The launcher stands before timeout: "env -u DISPLAY" with 5 seconds gives env -u DISPLAY
    // timeout 5, then korvo-run and its arguments.
    const std::string command = (launcher.empty() ? "" : launcher + " ") + "timeout " +
                                std::to_string(timeoutSeconds) + " " + BinDir() + "/korvo-run " +
                                arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace testsupport
