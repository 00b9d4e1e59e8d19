/*
 * Gives a benchmark a working directory of its own, an engine bound by name, and model XML joined
 * from strings. A BenchFolder has to outlive the runs that write relative paths, because its
 * destructor deletes the directory with their output.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

BenchFolder::BenchFolder(const std::string& name) {
    previous_ = fs::current_path().string();
    // One folder per process: a second benchmark running at the same time would otherwise
    // remove the first one's working directory.
    const fs::path dir =
        fs::temp_directory_path() / ("korvo_bench_" + name + "_" + std::to_string(getpid()));
    // A folder left under a reused process id would make the link creation below fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::path(KORVO_BIN_DIR) / "SimObjectLibraries",
                                 dir / "SimObjectLibraries");
    fs::current_path(dir);
}

BenchFolder::~BenchFolder() {
    std::error_code ignored;
    // Taken from the process, not from a member: the benchmark must not change directory in
    // between.
    const fs::path dir = fs::current_path();
    fs::current_path(previous_, ignored);
    // Removes the link itself, not the libraries it points to.
    fs::remove_all(dir, ignored);
}

BoundEngine::BoundEngine() : KvEngine() {
    KvEngineBind(this, KORVO_BIN_DIR, false, error, sizeof error);
}

BoundEngine::~BoundEngine() {
    KvEngineClose(this);
}

// extra is pasted in unescaped, as ready attributes such as Gain="2".
std::string Lib(const std::string& key, const std::string& name, const std::string& extra) {
    return "<Lib LibName=\"base\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra + "/>";
}

std::string Model(const std::string& integration, const std::string& objects,
                  const std::string& connections, const std::string& initialization) {
    return "<Contents><INTEGRATION><Engine " + integration + "/></INTEGRATION><OBJECTS>" + objects +
           "</OBJECTS><INTERCONNECTIONS>" + connections + "</INTERCONNECTIONS><INITIALIZATION>" +
           initialization + "</INITIALIZATION></Contents>";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorted 1, 2, 3, 4 gives 0.5 * (2 + 3) = 2.5.
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
