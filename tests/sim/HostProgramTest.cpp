#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status;
    std::string output;
};

// Runs korvo-run from the scratch folder with its output (both streams) captured.
RunResult KorvoRun(const std::string& arguments) {
    const std::string command =
        testsupport::BinDir() + "/korvo-run --headless " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult run{-1, ""};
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

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::remove_all("host");
        fs::create_directory("host");
        fs::current_path("host");
        fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                     "SimObjectLibraries");
    }
    void TearDown() override { fs::current_path(previous); }
    fs::path previous;
};

const char* kGood = R"(<Contents><INTEGRATION><Engine TOUTPUT="0,0:0.5:2,2" STEPSIZE="0.1"
 FILEOUTPUT="object.S:ports"/></INTEGRATION><OBJECTS><Lib LibName="base" SimObject="Src/Sine"
 Name="S" FHz="1" PhaseDeg="0"/></OBJECTS><INTERCONNECTIONS/><INITIALIZATION/></Contents>)";

TEST_F(HostProgram, ExitCodesAndMessages) {
    testsupport::WriteFile("good.xml", kGood);
    testsupport::WriteFile("bad.xml", "<Contents><INTEGRATION><Engine/></INTEGRATION><OBJECTS>"
                                      "<Lib LibName=\"base\" SimObject=\"Src/Sine\" Name=\"S\"/>"
                                      "</OBJECTS><INTERCONNECTIONS/><INITIALIZATION/>"
                                      "</Contents>");
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"", 64, "no model file given"},
        {"--frobnicate good.xml", 64, "unknown option --frobnicate"},
        {"--dt -1 good.xml", 64, "--dt must be greater than zero"},
        {"missing.xml", 1, "cannot read the model file 'missing.xml'"},
        {"bad.xml --print-level -1", 1,
         "the model could not be built: Simobject <S>: Neither PeriodS or FHz"},
        {"good.xml --print-level -1 -o out.txt", 0, "results in out.txt"},
        {"--help", 0, "Usage: korvo-run [options] MODEL.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = KorvoRun(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    const std::string results = testsupport::ReadFile("out.txt");
    EXPECT_EQ(results.substr(0, 20), "Time;S;S;\n;Out_0;Out");
}

} // namespace
