#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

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

} // namespace testsupport
