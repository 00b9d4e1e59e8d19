#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

struct CoutCapture::Impl {
    std::ostringstream buffer;
    std::streambuf* previous = nullptr;
};

CoutCapture::CoutCapture() : impl_(new Impl) {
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
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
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

ProgramRun KorvoRun(const std::string& arguments, int timeoutSeconds) {
    const std::string command = "timeout " + std::to_string(timeoutSeconds) + " " + BinDir() +
                                "/korvo-run " + arguments + " 2>&1";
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
