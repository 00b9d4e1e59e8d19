// Every example model runs headless to its end through korvo-run, from the folder that the
// README or the model's own comment runs it from, and a few columns of its results (the rows
// at the start, the middle and the end) match the reference result stored beside it,
// examples/<name>_out.csv. Each run has a tree of its own, laid out as a user's checkout: a
// copy of examples/ beside build/bin, which links the built model libraries; so files that
// an example writes into its working folder land in the scratch tree. A long example runs a
// copy with a shorter TOUTPUT (its reference's comment names it); the TCP pair runs as two
// processes facing each other on the loopback address, on a free port in place of the
// examples' 5000. Every run gets KORVO_FISH_SEED, so the fish examples repeat.
//
// With KORVO_UPDATE_EXAMPLE_REFERENCES=1 the test writes the rows of the stored references
// anew from its runs; their comments and column lists stay as they are.
#include "ModelTest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ResultsTable;

namespace {

// Where a user runs the example from: build/bin, naming the model ../../examples/<model>,
// or the model's own folder with a link to the model libraries (the models that read
// further files of their folder by bare name, and the TCP pair).
enum class From { kBuildBin, kOwnFolder };

// A value matches within this share of the largest magnitude of its column in the reference,
// plus an absolute floor for columns that stay at zero. The results file holds seven
// significant digits. Release and sanitizer builds, and the collar's solver on one thread or
// on four, write the same digits. A change of 1e-9 in a physical parameter of each example,
// far more than rounding that differs elsewhere (libm, the order in which threads add),
// stays below the tolerance; a change of a tenth of a percent exceeds it in most examples.
const double kRelativeTolerance = 1e-4;
const double kAbsoluteTolerance = 1e-9;

struct Example {
    const char* model; // under examples/
    From from;
    const char* toutput;                   // TOUTPUT of the shorter copy; nullptr: the model itself
    std::vector<std::string> writes;       // files the run writes into its working folder
    const char* client = nullptr;          // the TCP client model run against this server
    bool console = false;                  // the reference is what the run prints, not its results
    double tolerance = kRelativeTolerance; // relative, as above
};

// Longest runs first, so that the parallel runs end about together. The shorter copies keep
// what the example is about and the sanitizer build's runs within a minute: the bottom
// ring's first settling, the bag's start-up and the current coming on, the net's drag
// building up, a wave period of the collar, the purse seine's setting, the fish answering
// their swimming speeds and the water column, the chain paid out. In some examples a change
// of 1e-12 in one parameter grows to a different motion: the balls after their first
// collisions (so the copy ends at 2 s), the fish's paths through the cage after a minute
// (at 60 s), and the purse seine's net, whose nodes its reference leaves out. The chain
// mooring's bed friction switches sign with the nodes' velocities: such a change moves its
// fairlead force by 0.2 %, hence its wider tolerance.
const Example kExamples[] = {
    {"bio/cage_bottom_ring.xml", From::kBuildBin, "0,0:0.2:4,4", {}},
    {"bio/membrane_bag_in_current.xml", From::kBuildBin, "0,0:0.5:3,3", {}},
    {"bio/net_current.xml", From::kBuildBin, "0,0:1:4,4", {}},
    {"bio/floating_collar_in_waves.xml", From::kBuildBin, "0,0:0.1:8,8", {}},
    {"fishery/purse_seine.xml", From::kOwnFolder, "0,0:1:80,80", {"PurseSeineOut.csv"}},
    {"bio/fish_population.xml", From::kBuildBin, "0,0:30:60,60", {"salmon_positions_0.dat"}},
    {"bio/fish_in_water_column.xml", From::kBuildBin, "43200,43200:60:43320,43320", {}},
    {"bio/collar_mooring_line.xml", From::kBuildBin, "0,0:0.1:8,8", {}},
    {"bio/chain_payout.xml", From::kBuildBin, "0,0:0.1:15,15", {}},
    {"bio/fed_population.xml", From::kBuildBin, "0,0:10:60,60", {}},
    {"bio/tcp_server.xml", From::kOwnFolder, nullptr, {}, "bio/tcp_client.xml"},
    {"cable_pendulum.xml", From::kBuildBin, "0,0:0.05:30,30", {}},
    {"fishery/y_network.xml", From::kOwnFolder, nullptr, {}},
    {"deep_sea_cable.xml", From::kBuildBin, nullptr, {}},
    {"torpedo_anchor.xml", From::kBuildBin, nullptr, {}},
    {"ball_box.xml", From::kBuildBin, "0,0:0.02:2,2", {}},
    {"chain_mooring.xml", From::kBuildBin, nullptr, {}, nullptr, false, 1e-2},
    {"deep_sea_trawl_doors.xml", From::kBuildBin, nullptr, {}},
    {"fishery/trawl_doors.xml", From::kBuildBin, nullptr, {}},
    {"fishery/crowfoot_bridles.xml", From::kBuildBin, nullptr, {}},
    {"tanker_turning_circle.xml", From::kBuildBin, nullptr, {}},
    {"dynamic_sea_steps.xml", From::kBuildBin, nullptr, {}, nullptr, true},
    {"kalman_pendulum.xml", From::kBuildBin, nullptr, {}},
    {"pendulum.xml", From::kBuildBin, nullptr, {}},
    {"oscillator.xml", From::kBuildBin, nullptr, {}},
    {"sine_gain.xml", From::kBuildBin, nullptr, {}},
    {"fmu/model.xml", From::kBuildBin, nullptr, {}},
};

// The reference stored beside the model: its results, or for a model whose results file
// holds nothing (FILEOUTPUT not set), what it prints.
std::string ReferencePath(const std::string& model, bool console) {
    return testsupport::SourceDir() + "/examples/" + model.substr(0, model.size() - 4) +
           (console ? "_out.txt" : "_out.csv");
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// One korvo-run process of an example: what it printed, how it ended and how long it took.
struct Process {
    std::string model; // under examples/
    std::string results;
    int status = -1;
    std::string console;
    double seconds = 0;
};

struct ExampleRun {
    fs::path dir; // the working folder
    std::vector<Process> processes;
};

std::string Command(const Example& e, const Process& p) {
    const std::string model = e.from == From::kBuildBin ? "../../examples/" + p.model
                                                        : fs::path(p.model).filename().string();
    const std::string results = fs::path(p.results).stem().string();
    return testsupport::BinDir() + "/korvo-run --headless --quiet -o " + p.results + " -l " +
           results + ".log " + model;
}

const double kRunTimeout = 240; // [s]

// Starts the process in its working folder and waits for its end.
void RunProcess(const Example& e, Process& p, const fs::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    testsupport::ChildProcess child(Command(e, p), (dir / (p.results + ".out")).string(),
                                    dir.string());
    p.status = child.Wait(kRunTimeout);
    p.console = child.Output();
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The model text with the value of its TOUTPUT replaced.
void SetOutputTimes(std::string& xml, const std::string& toutput) {
    const std::string key = "TOUTPUT=\"";
    const size_t at = xml.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = xml.find('"', at + key.size());
    xml.replace(at, end + 1 - at, key + toutput + "\"");
}

// The run's tree under root: examples/ copied, the shorter or TCP copies written over it,
// build/bin linking the model libraries, and the model's own folder linking them as the
// README says (ln -s ../../build/bin/SimObjectLibraries .).
ExampleRun Prepare(const Example& e, const fs::path& root) {
    ExampleRun run;
    fs::create_directories(root / "build/bin");
    fs::create_directory_symlink(fs::path(testsupport::BinDir()) / "SimObjectLibraries",
                                 root / "build/bin/SimObjectLibraries");
    fs::copy(testsupport::SourceDir() + "/examples", root / "examples",
             fs::copy_options::recursive);
    run.dir = root / "build/bin";
    if (e.from == From::kOwnFolder) {
        run.dir = (root / "examples" / e.model).parent_path();
        fs::create_directory_symlink("../../build/bin/SimObjectLibraries",
                                     run.dir / "SimObjectLibraries");
    }
    std::vector<std::string> models = {e.model};
    if (e.client != nullptr)
        models.push_back(e.client);
    const std::string port = std::to_string(FreeLoopbackPort());
    for (const std::string& model : models) {
        const fs::path copy = root / "examples" / model;
        std::string xml = testsupport::ReadFile(copy.string());
        if (e.toutput != nullptr)
            SetOutputTimes(xml, e.toutput);
        if (e.client != nullptr)
            Replace(xml, "ServerPortNumber=\"5000\"", "ServerPortNumber=\"" + port + "\"");
        testsupport::WriteFile(copy.string(), xml);
        const std::string results = e.client == nullptr             ? "results.txt"
                                    : model == std::string(e.model) ? "server.txt"
                                                                    : "client.txt";
        Process process;
        process.model = model;
        process.results = results;
        run.processes.push_back(process);
    }
    return run;
}

// The server's set-up waits for its client; the client tries once and fails while the
// server does not listen yet, so it is started again until it connects.
void RunExample(const Example& e, ExampleRun& run) {
    if (e.client == nullptr) {
        RunProcess(e, run.processes[0], run.dir);
        return;
    }
    Process& server = run.processes[0];
    Process& client = run.processes[1];
    const auto start = std::chrono::steady_clock::now();
    testsupport::ChildProcess serverChild(Command(e, server), (run.dir / "server.txt.out").string(),
                                          run.dir.string());
    for (int attempt = 0; attempt < 500; ++attempt) {
        RunProcess(e, client, run.dir);
        if (client.status == 0)
            break;
        usleep(20000);
    }
    server.status = serverChild.Wait(kRunTimeout);
    server.console = serverChild.Output();
    server.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A stored reference: comment lines ("#"), a header of "Time" and "object.element" names,
// and rows of numbers, all separated by ",".
struct Reference {
    std::vector<std::string> comments;
    std::vector<std::string> columns; // without "Time"
    std::vector<std::vector<double>> rows;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        fields.push_back(field);
    return fields;
}

Reference ReadReference(const std::string& path) {
    Reference ref;
    std::istringstream in(testsupport::ReadFile(path));
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            ref.comments.push_back(line);
        } else if (header) {
            const auto fields = Split(line);
            ref.columns.assign(fields.begin() + 1, fields.end());
            header = false;
        } else {
            std::vector<double> row;
            for (const std::string& field : Split(line))
                row.push_back(std::strtod(field.c_str(), nullptr));
            ref.rows.push_back(row);
        }
    }
    return ref;
}

size_t ColumnOf(const ResultsTable& table, const std::string& name) {
    const size_t dot = name.rfind('.');
    return table.ColumnIndex(name.substr(0, dot), name.substr(dot + 1));
}

// The index of the results row at time t; the number of rows when there is none.
size_t RowAt(const ResultsTable& table, double t) {
    const auto at = std::find_if(table.times.begin(), table.times.end(), [t](double time) {
        return std::fabs(time - t) <= 1e-9 * std::max(1.0, std::fabs(t));
    });
    return size_t(at - table.times.begin());
}

// The stored rows written over with the results at their times; a reference without rows
// takes those at the start, the middle and the end.
void UpdateReference(const std::string& path, const Reference& ref, const ResultsTable& table) {
    const size_t n = table.times.size();
    ASSERT_GT(n, 0u) << path;
    std::vector<size_t> rows;
    for (const auto& row : ref.rows)
        rows.push_back(RowAt(table, row[0]));
    if (rows.empty())
        rows = {0, n / 2, n - 1};
    std::string text;
    for (const std::string& comment : ref.comments)
        text += comment + "\n";
    text += "Time";
    for (const std::string& column : ref.columns)
        text += "," + column;
    text += "\n";
    for (const size_t r : rows) {
        ASSERT_LT(r, n) << path;
        char value[32];
        std::snprintf(value, sizeof value, "%.7g", table.times[r]);
        text += value;
        for (const std::string& column : ref.columns) {
            std::snprintf(value, sizeof value, "%.7g", table.rows[r][ColumnOf(table, column)]);
            text += std::string(",") + value;
        }
        text += "\n";
    }
    testsupport::WriteFile(path, text);
}

void ExpectMatchesReference(const ResultsTable& table, const Reference& ref, double relative) {
    ASSERT_FALSE(ref.rows.empty());
    ASSERT_FALSE(table.times.empty());
    // The run wrote its rows from the reference's first time to its last, its end time.
    EXPECT_EQ(RowAt(table, ref.rows.front()[0]), 0u);
    EXPECT_EQ(RowAt(table, ref.rows.back()[0]), table.times.size() - 1);
    for (size_t c = 0; c < ref.columns.size(); ++c) {
        const size_t column = ColumnOf(table, ref.columns[c]);
        double scale = 0;
        for (const auto& row : ref.rows)
            scale = std::max(scale, std::fabs(row[c + 1]));
        const double tolerance = relative * scale + kAbsoluteTolerance;
        for (const auto& row : ref.rows) {
            const size_t r = RowAt(table, row[0]);
            ASSERT_LT(r, table.times.size()) << "no row at t = " << row[0];
            EXPECT_NEAR(table.rows[r][column], row[c + 1], tolerance)
                << ref.columns[c] << " at t = " << row[0];
        }
    }
}

// The text without the blanks that end its lines.
std::string TrimLineEnds(const std::string& text) {
    std::istringstream in(text);
    std::string trimmed, line;
    while (std::getline(in, line))
        trimmed += line.substr(0, line.find_last_not_of(" \t\r") + 1) + "\n";
    return trimmed;
}

// The lines of the reference that are no comments, in order and together, among what the
// run printed.
void ExpectPrinted(const std::string& console, const std::string& path) {
    std::istringstream in(testsupport::ReadFile(path));
    std::string block, line;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#')
            block += line + "\n";
    ASSERT_FALSE(block.empty()) << path;
    EXPECT_NE(TrimLineEnds(console).find(TrimLineEnds(block)), std::string::npos) << console;
}

// The commands the README gives for an example, as written: its lines that run korvo-run
// on the model, in the README's order.
std::vector<std::string> ReadmeCommands(const std::string& model) {
    std::istringstream in(testsupport::ReadFile(testsupport::SourceDir() + "/README.md"));
    std::vector<std::string> commands;
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == 4 && line.compare(start, 12, "./korvo-run ") == 0 &&
            line.find(model) != std::string::npos)
            commands.push_back(line.substr(start));
    }
    return commands;
}

// The TCP pair as the README tells a user to run it: from build/bin, the server's command in
// one shell, then the client's in a second, each as written. The copies of the two models
// meet on a free port in place of 5000, and the runs stay headless (no DISPLAY).
TEST(ExampleRuns, TheReadmesTcpPairRunsAsWritten) {
    const std::vector<std::string> server = ReadmeCommands("examples/bio/tcp_server.xml");
    const std::vector<std::string> client = ReadmeCommands("examples/bio/tcp_client.xml");
    ASSERT_EQ(server.size(), 1u);
    ASSERT_EQ(client.size(), 1u);
    testsupport::ScratchDir scratch("readme_tcp");
    const fs::path root = scratch.Path();
    fs::create_directories(root / "build/bin");
    for (const char* name : {"SimObjectLibraries", "korvo-run"})
        fs::create_symlink(fs::path(testsupport::BinDir()) / name, root / "build/bin" / name);
    fs::copy(testsupport::SourceDir() + "/examples", root / "examples",
             fs::copy_options::recursive);
    const std::string port = std::to_string(FreeLoopbackPort());
    for (const char* model : {"tcp_server.xml", "tcp_client.xml"}) {
        const std::string path = (root / "examples/bio" / model).string();
        std::string xml = testsupport::ReadFile(path);
        Replace(xml, "ServerPortNumber=\"5000\"", "ServerPortNumber=\"" + port + "\"");
        testsupport::WriteFile(path, xml);
    }
    const fs::path bin = root / "build/bin";
    testsupport::ChildProcess serverRun("env -u DISPLAY " + server[0],
                                        (root / "server.out").string(), bin.string());
    ASSERT_TRUE(serverRun.WaitForOutput("is waiting for a client", 60)) << serverRun.Output();
    // The server listens just after it says so: a client that came too early tries again.
    int clientStatus = -1;
    std::string clientOutput;
    for (int attempt = 0; attempt < 100 && clientStatus != 0; ++attempt) {
        testsupport::ChildProcess clientRun("env -u DISPLAY " + client[0],
                                            (root / "client.out").string(), bin.string());
        clientStatus = clientRun.Wait(kRunTimeout);
        clientOutput = clientRun.Output();
        if (clientStatus != 0)
            usleep(50000);
    }
    EXPECT_EQ(clientStatus, 0) << clientOutput;
    EXPECT_EQ(serverRun.Wait(kRunTimeout), 0) << serverRun.Output();
    // Each wrote the rows of its run to the results file its command names.
    for (const auto& [command, model] :
         {std::pair{server[0], "bio/tcp_server.xml"}, std::pair{client[0], "bio/tcp_client.xml"}}) {
        SCOPED_TRACE(command);
        const size_t o = command.find(" -o ");
        ASSERT_NE(o, std::string::npos);
        const std::string results = command.substr(o + 4, command.find(' ', o + 4) - o - 4);
        const ResultsTable table =
            testsupport::ParseResults(testsupport::ReadFile((bin / results).string()));
        ExpectMatchesReference(table, ReadReference(ReferencePath(model, false)),
                               kRelativeTolerance);
    }
}

TEST(ExampleRuns, EveryModelFileHasARun) {
    std::vector<std::string> covered;
    for (const Example& e : kExamples) {
        covered.push_back(e.model);
        if (e.client != nullptr)
            covered.push_back(e.client);
    }
    const fs::path examples = testsupport::SourceDir() + "/examples";
    int models = 0;
    for (const auto& entry : fs::recursive_directory_iterator(examples)) {
        if (entry.path().extension() != ".xml")
            continue;
        // Model files hold <Contents>; the others are files that models read (fish
        // parameters, cable networks) and the FMU's variable mapping.
        if (testsupport::ReadFile(entry.path().string()).find("<Contents>") == std::string::npos)
            continue;
        ++models;
        const std::string model = entry.path().lexically_relative(examples).string();
        EXPECT_EQ(std::count(covered.begin(), covered.end(), model), 1)
            << model << " has no run in this test";
    }
    EXPECT_EQ(size_t(models), covered.size());
}

TEST(ExampleRuns, EachRunsToItsEndAndMatchesItsReference) {
    setenv("KORVO_FISH_SEED", "1", 1);
    // The runs share the processors with each other and with the suite's other tests: the
    // fish models' OpenMP threads sleep while they wait rather than spin.
    setenv("OMP_WAIT_POLICY", "passive", 1);
    const bool update = std::getenv("KORVO_UPDATE_EXAMPLE_REFERENCES") != nullptr;
    testsupport::ScratchDir scratch("examples");
    const size_t count = std::size(kExamples);
    std::vector<ExampleRun> runs(count);
    for (size_t i = 0; i < count; ++i) {
        runs[i] = Prepare(kExamples[i], fs::path(scratch.Path()) / std::to_string(i));
        ASSERT_FALSE(HasFatalFailure());
    }
    // A few runs at once: the suite's other tests run beside this one.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    for (unsigned w = 0; w < parallel; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                RunExample(kExamples[i], runs[i]);
        });
    for (auto& worker : workers)
        worker.join();

    for (size_t i = 0; i < count; ++i) {
        const Example& e = kExamples[i];
        for (const Process& p : runs[i].processes) {
            SCOPED_TRACE(p.model);
            std::printf("%-34s %6.2f s\n", p.model.c_str(), p.seconds);
            EXPECT_EQ(p.status, 0) << p.console;
            if (p.status != 0)
                continue;
            const std::string path = ReferencePath(p.model, e.console);
            if (e.console) {
                ExpectPrinted(p.console, path);
                continue;
            }
            const ResultsTable table = testsupport::ParseResults(
                testsupport::ReadFile((runs[i].dir / p.results).string()));
            if (update)
                UpdateReference(path, ReadReference(path), table);
            ExpectMatchesReference(table, ReadReference(path), e.tolerance);
        }
        for (const std::string& file : e.writes) {
            SCOPED_TRACE(e.model);
            std::error_code missing;
            EXPECT_GT(fs::file_size(runs[i].dir / file, missing), 0u) << file;
            EXPECT_FALSE(missing) << file;
        }
    }
}

} // namespace
