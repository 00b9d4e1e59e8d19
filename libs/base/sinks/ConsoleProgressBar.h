#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

// A text progress bar on the last console line. While it lives, std::cout writes into a
// capture buffer; each update shows what was captured as one message line above the bar
// and redraws the bar. The bar itself writes to the console buffer std::cout had before.
//
// std::cout's buffer is swapped only by the constructor and by Terminate (the destructor
// calls it), which the owner runs on the engine's thread; updates never touch it. The
// swap is the constructor's last act, so a failing constructor leaves std::cout alone.
class ConsoleProgressBar {
public:
    ConsoleProgressBar(double endTime, const std::string& title);
    ~ConsoleProgressBar();
    ConsoleProgressBar(const ConsoleProgressBar&) = delete;
    ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

    void Update(double T);
    void PrintMessage(const std::string& text);
    // Shows what is still captured, ends the bar's line and gives std::cout its buffer
    // back; later Update or PrintMessage calls are errors.
    void Terminate();

    // "T:<t, 3 decimals> <percent, 3 wide>% [<#...><blanks>]", 55 characters of bar.
    static std::string FormatBar(unsigned percent, double t);

    // Collects what std::cout receives; writers on several threads take turns.
    class CaptureBuffer : public std::streambuf {
    public:
        std::string Take();
        std::streambuf* replaced = nullptr; // what std::cout wrote to before

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        std::mutex mutex;
        std::string text;
    };

private:
    unsigned Percent(double T) const;
    void RequireActive() const;
    void WriteMessageLine(const std::string& text);

    double endTime;           // [s]
    double currentTime = 0.0; // [s]
    bool terminated = false;
    CaptureBuffer capture;
    std::streambuf* savedConsole;
    std::ostream console;
    std::mutex drawing;
};
