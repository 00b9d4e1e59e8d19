#pragma once

#include <string>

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

std::string Lib(const std::string& key, const std::string& name, const std::string& extra = "");
std::string Model(const std::string& integration, const std::string& objects,
                  const std::string& connections, const std::string& initialization);
