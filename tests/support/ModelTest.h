#pragma once

#include "CKvSim.h"
#include "TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The results file read back: the two header lines and the rows of numbers.
struct ResultsTable {
    std::vector<std::string> objects;  // first header line, one per value column
    std::vector<std::string> elements; // second header line ("Out_0" ...)
    std::vector<double> times;
    std::vector<std::vector<double>> rows; // value columns only

    // The column of object.element ("Gain", "Out_0"); fails the test when absent.
    std::vector<double> Column(const std::string& object, const std::string& element) const;
    size_t ColumnIndex(const std::string& object, const std::string& element) const;
};

ResultsTable ParseResults(const std::string& text);

// Runs whole models through the engine in a scratch folder of their own, which holds the
// link SimObjectLibraries -> the built model libraries, as a user's folder would.
class ModelTest {
public:
    explicit ModelTest(const std::string& name);
    ~ModelTest();
    ModelTest(const ModelTest&) = delete;
    ModelTest& operator=(const ModelTest&) = delete;

    // Builds the model from XML text; results go to results.txt, the log to model.log.
    std::unique_ptr<CKvSim> Build(const std::string& xml, int printLevel = -1, int logLevel = 4);
    // Steps until the end time has been passed; the last step result.
    static int RunToEnd(CKvSim& sim, int maxSteps = 10000000);
    // Builds the model, runs it to its end and tears it down, so that the results file is
    // complete; the last step result.
    int Run(const std::string& xml);
    ResultsTable Results() const;
    std::string Log() const;
    const std::string& Dir() const { return dir_; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::string previousDir_;
};

// A model text from its sections; integration is the attribute text of <Engine .../>.
std::string ModelXml(const std::string& integration, const std::string& objects,
                     const std::string& connections = "", const std::string& initialization = "");

} // namespace testsupport
