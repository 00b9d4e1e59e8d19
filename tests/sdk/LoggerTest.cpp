/*
 * Drives the logger with different file and console levels and compares both outputs as whole
 * texts. Console output is captured, and the log files are read after the scope holding the logger
 * has ended, so the checks don't depend on when it flushes. The tests also cover the results file,
 * the banners, errors thrown after logging or held for later, and printing from several threads at
 * once.
 */
#include "CExceptions.h"
#include "CPrintDuringExec.h"
#include "TestSupport.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::CoutCapture;
using testsupport::ReadFile;
using testsupport::ScratchDir;

namespace {

TEST(Logger, PrefixesAndThresholds) {
    ScratchDir dir("logger_levels");
    CoutCapture out;
    {
        // The first level rules the log file and the second the console. A message passes when its
        // level is not above the threshold: with 4 and 2 the file gets m0 to m4, the console m0 to
        // m2.
        CPrintDuringExec log(4, 2, dir.File("run.log"), nullptr);
        const char* expected[] = {"FATAL ERROR! ", "ERROR!       ", "Warning!     ",
                                  "Info:        ", "Debug:       "};
        for (int level = 0; level <= 4; ++level) {
            EXPECT_EQ(std::string(CPrintDuringExec::Prefix(level)), expected[level]);
            log.Print("m" + std::to_string(level), level);
        }
        // Without a prefix the text is still moved in by 13 blanks, the width of every prefix, so
        // it lines up with the prefixed messages.
        log.Print("plain", 2, false);
    }
    EXPECT_EQ(out.Text(), "FATAL ERROR! m0\nERROR!       m1\nWarning!     m2\n"
                          "             plain\n");
    EXPECT_EQ(ReadFile(dir.File("run.log")),
              "FATAL ERROR! m0\nERROR!       m1\nWarning!     m2\nInfo:        m3\n"
              "Debug:       m4\n             plain\n");
}

TEST(Logger, WrapsAtHundredInFileAndEightyOnConsole) {
    ScratchDir dir("logger_wrap");
    std::string message;
    // 36 words of five characters give 180, longer than both widths, so the file and the console
    // must each wrap the message.
    while (message.size() < 180)
        message += "word ";
    CoutCapture out;
    {
        CPrintDuringExec log(3, 3, dir.File("wrap.log"), nullptr);
        log.Print(message + "\nsecond line", 3);
    }
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        size_t pos = 0, at;
        // Takes the lines that end in a line break; a tail without one would be dropped, and the
        // check of the last row would then fail.
        while ((at = text.find('\n', pos)) != std::string::npos) {
            result.push_back(text.substr(pos, at - pos));
            pos = at + 1;
        }
        return result;
    };
    for (auto [text, width] :
         {std::pair{ReadFile(dir.File("wrap.log")), 100u}, std::pair{out.Text(), 80u}}) {
        SCOPED_TRACE(width);
        const auto rows = lines(text);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[0].rfind("Info:        word", 0), 0u);
        // A row may pass the width by the four letters of the word in progress. In the first row
        // the blanks stand at columns 17, 22 and so on up to 97 and 102, so none falls on column
        // 100.
        EXPECT_LE(rows[0].size(), width + 4);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].substr(0, 12), std::string(12, ' '));
            EXPECT_LE(rows[i].size(), width + 4);
        }
        // The line break inside the message starts a row of its own, indented by 12 blanks like a
        // wrapped one and without a second prefix.
        EXPECT_EQ(rows.back(), std::string(12, ' ') + "second line");
    }
}

TEST(Logger, LogFileOnlyWhenLogLevelNotZero) {
    ScratchDir dir("logger_file");
    CoutCapture out;
    {
        // File level 0 means no log file at all, even for a fatal message of level 0. The level -1
        // below does create the file, but lets no message in, so it stays empty.
        CPrintDuringExec log(0, -1, dir.File("none.log"), nullptr);
        log.Print("fatal", 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.log")));
    {
        CPrintDuringExec log(-1, -1, dir.File("empty.log"), nullptr);
        log.Print("fatal", 0);
    }
    EXPECT_EQ(ReadFile(dir.File("empty.log")), "");
    EXPECT_EQ(out.Text(), "");
}

TEST(Logger, CreationFailuresNameTheFile) {
    CoutCapture out;
    try {
        CPrintDuringExec log(1, 1, "no/such/dir/x.log", nullptr);
        FAIL();
    } catch (const CExceptions& e) {
        // The path was given relative, but the message must show it with a directory in front,
        // hence the slash before "no" in the second search.
        EXPECT_NE(std::string(e.what()).find("The logfile could not be created. Check that the "
                                             "directory "),
                  std::string::npos);
        EXPECT_NE(std::string(e.what()).find("/no/such/dir/x.log exists!"), std::string::npos);
    }
    try {
        CPrintDuringExec log(0, 1, "x.log", "");
        FAIL();
    } catch (const CExceptions& e) {
        EXPECT_NE(std::string(e.what()).find("Verify that the file is not open in another "
                                             "program such as Excel."),
                  std::string::npos);
    }
    // The failure is printed to the console as well as thrown. The log file could not take it,
    // since its level is 0.
    EXPECT_NE(out.Text().find("ERROR!       The results file could not be created."),
              std::string::npos);
}

// The thrown type says what the catcher must know: an error that is in the log, an end
// asked for. LogOnce logs the others, one of equal text too (the text tells nothing), and
// never the logged one.
TEST(Logger, ThrowingHelpersLogThenThrowTheirKind) {
    CoutCapture out;
    CPrintDuringExec log(0, 4, "", nullptr);
    EXPECT_THROW(log.LogAndThrow("bad thing"), CLoggedError);
    EXPECT_THROW(log.LogInfoAndThrow("user pressed ESC"), CEndRequest);
    log.LogOnce(CLoggedError("bad thing"));
    log.LogOnce(CExceptions("bad thing"));
    log.LogOnce(std::runtime_error("a number"));
    // "bad thing" appears twice: once from LogAndThrow and once from the plain CExceptions. The
    // CLoggedError of the same text adds nothing, so the type decides and not the text.
    EXPECT_EQ(out.Text(), "ERROR!       bad thing\nInfo:        user pressed ESC\nERROR!       "
                          "bad thing\nERROR!       a number\n");

    struct Case {
        ErrorKind kind;
        const char* message;
    };
    for (const Case& c : {Case{ErrorKind::kError, "e"}, Case{ErrorKind::kLogged, "l"},
                          Case{ErrorKind::kEndRequest, "r"}}) {
        HeldError held;
        // With nothing held the call must return quietly; a throw here would escape the loop and
        // fail the test.
        held.RaiseIfHeld();
        held.Hold(c.kind, c.message);
        // Raising does not clear the held error: the second call must throw the same kind and
        // message again.
        for (int twice = 0; twice < 2; ++twice) {
            try {
                held.RaiseIfHeld();
                ADD_FAILURE() << c.message;
            } catch (const CExceptions& e) {
                EXPECT_EQ(KindOf(e), c.kind);
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(Logger, PrintVector) {
    CoutCapture out;
    CPrintDuringExec log(0, 3, "", nullptr);
    // A single element is printed bare, several in brackets parted by semicolons. Precision 3
    // turns 1.23456 into 1.235, while whole numbers get no trailing zeros.
    log.PrintVector("x = ", {1.23456}, 3, false);
    log.PrintVector("v = ", {1, 2, 3}, 3, false);
    EXPECT_EQ(out.Text(), "             x = 1.235\n             v = [ 1 ; 2 ; 3 ]\n");
}

TEST(Logger, ResultsFileWrites) {
    ScratchDir dir("logger_results");
    CoutCapture out;
    {
        CPrintDuringExec log(0, 0, "", dir.File("res.txt").c_str());
        log.OpenResultsFile();
        // Target 1 writes to the file alone, target 2 to the console too, even at print level 0.
        // With one of the two flags set the text ends in one line break, with both set in two,
        // which leaves the empty line after "row".
        EXPECT_TRUE(log.WriteResults("Time;", 1, false, true));
        EXPECT_TRUE(log.WriteResults("row", 2, true, true));
        EXPECT_TRUE(log.CloseResultsFile());
    }
    EXPECT_EQ(ReadFile(dir.File("res.txt")), "Time;\nrow\n\n");
    EXPECT_EQ(out.Text(), "row\n\n");
    CPrintDuringExec noResults(0, 0, "", nullptr);
    // Without a results file a write is dropped and still reports success, so callers need not ask
    // whether there is one.
    EXPECT_TRUE(noResults.WriteResults("ignored", 1, false, true));
}

TEST(Logger, Banners) {
    {
        CoutCapture out;
        CPrintDuringExec log(0, 2, "", nullptr);
        // No start banner was printed before, so the end banner comes without the lines for time
        // used and CPU ticks.
        log.PrintEndBanner(true);
        EXPECT_EQ(out.Text(), "             *------------------------------------------*\n"
                              "             * Korvo ended successfully.                *\n"
                              "             ********************************************\n");
    }
    {
        CoutCapture out;
        CPrintDuringExec log(0, 2, "", nullptr);
        log.PrintStartBanner();
        EXPECT_NE(out.Text().find("v" + GetVersionString()), std::string::npos);
        EXPECT_NE(out.Text().find("Korvo started "), std::string::npos);
        // Sets the start back by 86400 + 3600 + 60 + 1 = 90061 seconds, which makes each unit of
        // the time used exactly 1.
        log.startWallTime = static_cast<int64_t>(std::time(nullptr)) - 90061;
        log.PrintEndBanner(false);
        EXPECT_NE(out.Text().find("* Korvo ended before specified time.       *"),
                  std::string::npos);
        EXPECT_NE(out.Text().find("* Time used    :  1d  1h  1m  1s           *"),
                  std::string::npos);
        EXPECT_NE(out.Text().find("* CPU ticks    :  "), std::string::npos);
    }
    {
        // Print level 1: the banner goes to the log file only.
        ScratchDir dir("logger_banner");
        CoutCapture out;
        {
            CPrintDuringExec log(4, 1, dir.File("b.log"), nullptr);
            log.PrintStartBanner();
            // The start counts as made even though the console level kept the banner off the
            // screen.
            EXPECT_TRUE(log.started);
        }
        EXPECT_EQ(out.Text(), "");
        EXPECT_NE(ReadFile(dir.File("b.log")).find("Korvo started"), std::string::npos);
    }
    const std::string version = GetVersionString();
    EXPECT_EQ(version.substr(version.size() - 6), "-dirty");
}

// Pool tasks may log at the same time: every line must arrive whole.
TEST(Logger, ConcurrentPrintsKeepLinesWhole) {
    ScratchDir dir("logger_threads");
    {
        // The console level -1 keeps the 800 messages out of the test's own output.
        CPrintDuringExec log(3, -1, dir.File("t.log"), nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.Print("thread " + std::to_string(t) + " message " + std::to_string(i), 3);
            });
        for (auto& th : threads)
            th.join();
    }
    const std::string text = ReadFile(dir.File("t.log"));
    size_t pos = 0, at, count = 0;
    while ((at = text.find('\n', pos)) != std::string::npos) {
        const std::string line = text.substr(pos, at - pos);
        EXPECT_EQ(line.rfind("Info:        thread ", 0), 0u) << line;
        pos = at + 1;
        ++count;
    }
    // Four threads with 200 messages each. A message is about 33 characters with its prefix, far
    // below the wrap width, so each must make one line; a torn or lost line breaks the prefix
    // check or this count.
    EXPECT_EQ(count, 800u);
}

} // namespace
