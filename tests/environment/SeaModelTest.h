#pragma once

// Helpers of the whole-model tests of the sea-environment library: model objects of the
// library and the probe, a run to the end and the values the probe put in the results.
#include "CExceptions.h"
#include "ModelTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace seatest {

inline std::string EnvLib(const std::string& key, const std::string& name,
                          const std::string& extra) {
    return "<Lib LibName=\"environment\" SimObject=\"" + key + "\" Name=\"" + name + "\" " + extra +
           "/>";
}

inline std::string Probe(const std::string& name, const std::string& position,
                         const std::string& extra = "") {
    return "<Lib LibName=\"" + std::string(KORVO_ENVPROBE_DIR) +
           "/envprobe\" SimObject=\"EnvProbe\" Name=\"" + name + "\" Position=\"" + position +
           "\" " + extra + "/>";
}

// Builds and runs the model in test's folder to the end time; the results.
inline testsupport::ResultsTable
Run(testsupport::ModelTest& test, const std::string& objects,
    const std::string& integration = "TOUTPUT=\"0,0:0.5:1,1\" STEPSIZE=\"0.5\"",
    const std::string& connections = "") {
    EXPECT_EQ(test.Run(testsupport::ModelXml(integration + " FILEOUTPUT=\"objects:all\"", objects,
                                             connections)),
              StepResult::kEnded);
    return test.Results();
}

// The error text of building the model, "" when it builds.
inline std::string BuildError(testsupport::ModelTest& test, const std::string& objects) {
    try {
        test.Build(testsupport::ModelXml("STEPSIZE=\"0.5\"", objects));
    } catch (const CExceptions& e) {
        return e.what();
    }
    return "";
}

// The values of object.port in row (default the last).
inline std::vector<double> Values(const testsupport::ResultsTable& table, const std::string& object,
                                  const std::string& port, int width, int row = -1) {
    std::vector<double> values;
    for (int i = 0; i < width; ++i) {
        const auto column = table.Column(object, port + "_" + std::to_string(i));
        if (column.empty()) {
            values.push_back(NAN);
            continue;
        }
        values.push_back(row < 0 ? column.back() : column[static_cast<size_t>(row)]);
    }
    return values;
}

} // namespace seatest
