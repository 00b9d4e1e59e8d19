#pragma once

#include "korvo_import.h"

#include <string>
#include <vector>

// A scratch folder with the link SimObjectLibraries -> the built model libraries, made the
// working directory while the benchmark runs.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& name);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

private:
    std::string previous_;
};

// The headless engine from the build's bin folder, bound by name as a host binds it; closed
// when it goes. Loaded() is false, with the reason in error, when it could not be bound.
struct BoundEngine : KvEngine {
    BoundEngine();
    ~BoundEngine();
    BoundEngine(const BoundEngine&) = delete;
    BoundEngine& operator=(const BoundEngine&) = delete;
    bool Loaded() const { return library != nullptr; }
    char error[1024] = "";
};

std::string Lib(const std::string& key, const std::string& name, const std::string& extra = "");
std::string Model(const std::string& integration, const std::string& objects,
                  const std::string& connections, const std::string& initialization);

// The middle value of the series, or the mean of the two middle ones (a series of at least one).
double Median(std::vector<double> values);
