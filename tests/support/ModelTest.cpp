/*
 * Runs engine models given as XML text in a folder of their own and reads the semicolon-separated
 * results back as columns. The constructor creates the folder and moves the whole process into it;
 * the destructor moves back but leaves the folder and its files in place. Because the working
 * directory is shared by the process, nested ModelTest objects must end in reverse order of their
 * creation.
 */
#include "ModelTest.h"

#include "IKvIntegrator.h"
#include "StringUtils.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

size_t ResultsTable::ColumnIndex(const std::string& object, const std::string& element) const {
    // Relies on both header lines having the same number of columns, since one index serves both.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] == object && elements[i] == element)
            return i;
    // ADD_FAILURE records the failure without leaving the function, so some index still has to be
    // returned.
    ADD_FAILURE() << "no results column " << object << "." << element;
    return 0;
}

std::vector<double> ResultsTable::Column(const std::string& object,
                                         const std::string& element) const {
    const size_t i = ColumnIndex(object, element);
    std::vector<double> column;
    // A row shorter than the header contributes 0.0, which keeps the column as long as times.
    for (const auto& row : rows)
        column.push_back(i < row.size() ? row[i] : 0.0);
    return column;
}

ResultsTable ParseResults(const std::string& text) {
    ResultsTable table;
    std::istringstream in(text);
    std::string line;
    auto fields = [](const std::string& l) {
        auto pieces = SplitString(l, ";", false);
        return pieces;
    };
    if (!std::getline(in, line))
        return table;
    auto first = fields(line);
    // Field 0 heads the time column, which is stored apart, so value column 0 is field 1 of the
    // line.
    table.objects.assign(first.begin() + 1, first.end());
    std::getline(in, line);
    auto second = fields(line);
    if (!second.empty())
        table.elements.assign(second.begin() + 1, second.end());
    while (std::getline(in, line)) {
        // strtod, not the engine's stod rules: a row may hold subnormal values.
        std::vector<double> values;
        for (const auto& piece : SplitString(line, ";", true))
            values.push_back(std::strtod(piece.c_str(), nullptr));
        if (values.empty())
            continue;
        table.times.push_back(values[0]);
        table.rows.emplace_back(values.begin() + 1, values.end());
    }
    return table;
}

ModelTest::ModelTest(const std::string& name) {
    previousDir_ = fs::current_path().string();
    const fs::path dir = fs::current_path() / ("model_" + name);
    // Creating the link below would throw if an earlier run's link were still there. Removal
    // deletes such a link itself, not the folder it points to.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_directory_symlink(fs::path(BinDir()) / "SimObjectLibraries",
                                 dir / "SimObjectLibraries");
    dir_ = dir.string();
    // The stored path is absolute, so File stays valid after this change of directory.
    fs::current_path(dir);
}

ModelTest::~ModelTest() {
    std::error_code ignored;
    // The error_code overload keeps a failed move from throwing out of the destructor.
    fs::current_path(previousDir_, ignored);
}

std::unique_ptr<CKvSim> ModelTest::Build(const std::string& xml, int printLevel, int logLevel) {
    return std::make_unique<CKvSim>(xml, true, File("results.txt").c_str(),
                                    File("model.log").c_str(), logLevel, printLevel, 0);
}

int ModelTest::RunToEnd(CKvSim& sim, int maxSteps) {
    int result = StepResult::kRunning;
    // Ends at the first result other than kRunning. If kRunning is returned, maxSteps was used up
    // first.
    for (int i = 0; i < maxSteps && result == StepResult::kRunning; ++i)
        result = sim.PerformSingleStep();
    return result;
}

int ModelTest::Run(const std::string& xml) {
    auto sim = Build(xml);
    return RunToEnd(*sim);
}

ResultsTable ModelTest::Results() const {
    return ParseResults(ReadFile(File("results.txt")));
}

std::string ModelTest::Log() const {
    return ReadFile(File("model.log"));
}

std::string ModelXml(const std::string& integration, const std::string& objects,
                     const std::string& connections, const std::string& initialization) {
    return "<Contents><INTEGRATION><Engine " + integration + "/></INTEGRATION><OBJECTS>" + objects +
           "</OBJECTS><INTERCONNECTIONS>" + connections + "</INTERCONNECTIONS><INITIALIZATION>" +
           initialization + "</INITIALIZATION></Contents>";
}

} // namespace testsupport
