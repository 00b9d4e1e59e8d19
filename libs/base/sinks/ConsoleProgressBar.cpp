#include "ConsoleProgressBar.h"

#include "CLocale.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

constexpr int kBarWidth = 55; // "[", 53 fill positions, "]"
constexpr int kFill = kBarWidth - 2;
constexpr double kPercentPerChar = 100.0 / 55; // one "#" per 100/55 percent
constexpr int kMessageWidth = kBarWidth + 6;

// The console buffer std::cout really writes to: when another bar already holds std::cout,
// the console that bar replaced. So no bar ever writes into (or later restores) another
// bar's capture buffer, which dies with its bar.
std::streambuf* RealConsole(std::streambuf* current) {
    if (const auto* other = dynamic_cast<ConsoleProgressBar::CaptureBuffer*>(current))
        return other->replaced;
    return current;
}

std::string Padded(std::string line) {
    PadTo(line, static_cast<size_t>(kMessageWidth));
    return line;
}

} // namespace

std::string ConsoleProgressBar::CaptureBuffer::Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string taken;
    taken.swap(text);
    return taken;
}

ConsoleProgressBar::CaptureBuffer::int_type
ConsoleProgressBar::CaptureBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        std::lock_guard<std::mutex> lock(mutex);
        text += traits_type::to_char_type(c);
    }
    return traits_type::not_eof(c);
}

std::streamsize ConsoleProgressBar::CaptureBuffer::xsputn(const char* s, std::streamsize n) {
    std::lock_guard<std::mutex> lock(mutex);
    text.append(s, static_cast<size_t>(n));
    return n;
}

ConsoleProgressBar::ConsoleProgressBar(double endTime_, const std::string& title)
    : endTime(endTime_), savedConsole(RealConsole(std::cout.rdbuf())), console(savedConsole) {
    capture.replaced = savedConsole;
    console << title << "\n" << FormatBar(0, 0.0) << "\r";
    console.flush();
    std::cout.flush();
    std::cout.rdbuf(&capture);
}

ConsoleProgressBar::~ConsoleProgressBar() {
    if (!terminated)
        Terminate();
}

std::string ConsoleProgressBar::FormatBar(unsigned percent, double t) {
    const int chars = static_cast<int>(std::ceil(percent / kPercentPerChar)) - 1;
    const int n = std::min(kFill, std::max(0, chars));
    char head[64];
    {
        CLocaleScope locale;
        std::snprintf(head, sizeof head, "T:%.3f %3u%% [", t, percent);
    }
    return head + std::string(static_cast<size_t>(n), '#') +
           std::string(static_cast<size_t>(kFill - n), ' ') + "]";
}

unsigned ConsoleProgressBar::Percent(double T) const {
    if (std::isinf(endTime) && endTime > 0.0)
        return 0;
    // A run that ends at or before its start is complete from the first step on.
    if (!(endTime > 0.0))
        return 100;
    const double p = std::ceil(T / endTime * 100.0);
    return static_cast<unsigned>(std::clamp(p, 0.0, 1e6));
}

void ConsoleProgressBar::RequireActive() const {
    if (terminated)
        throw std::runtime_error("Attempted to use progress bar after having terminated it");
}

void ConsoleProgressBar::Update(double T) {
    std::lock_guard<std::mutex> lock(drawing);
    RequireActive();
    currentTime = T;
    const std::string captured = capture.Take();
    if (!captured.empty())
        WriteMessageLine("Message at time " + FormatDouble("%f", T) + ": " + captured);
    console << FormatBar(Percent(T), currentTime) << "\r";
    console.flush();
}

void ConsoleProgressBar::PrintMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(drawing);
    RequireActive();
    WriteMessageLine(text);
}

void ConsoleProgressBar::WriteMessageLine(const std::string& text) {
    console << "\r" << Padded(text) << "\n" << FormatBar(Percent(currentTime), currentTime) << "\r";
    console.flush();
}

void ConsoleProgressBar::Terminate() {
    std::lock_guard<std::mutex> lock(drawing);
    if (terminated)
        return;
    // Only our own capture is put back: when a later bar has taken std::cout over, the
    // buffer it saved is ours, and it is that bar's to restore.
    if (std::cout.rdbuf() == &capture)
        std::cout.rdbuf(savedConsole);
    terminated = true;
    const std::string captured = capture.Take();
    if (!captured.empty())
        console << "\r"
                << Padded("Message at time " + FormatDouble("%f", currentTime) + ": " + captured)
                << "\n"
                << FormatBar(Percent(currentTime), currentTime);
    console << "\n";
    console.flush();
}
