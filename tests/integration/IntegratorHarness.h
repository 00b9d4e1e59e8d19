#pragma once

#include "CIntegratorOptions.h"
#include "CKvIntegrator.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "FakeModel.h"

#include <memory>
#include <string>
#include <vector>

namespace testmodels {

// Options of an "Engine" run with the method of that name (as in the method table), a
// fixed step (0: step control), the TOUTPUT text and a non-empty FILEOUTPUT.
std::unique_ptr<CIntegratorOptions> MakeOptions(const std::string& method, double step,
                                                const std::string& outputTimes);

// A logger and one registry per integrator, as the simulation object provides them.
class Harness {
public:
    explicit Harness(int printLevel = 0);
    std::unique_ptr<CKvIntegrator> Make(ModelStructure_Interface& model,
                                        std::unique_ptr<CIntegratorOptions> options);
    CPrintDuringExec log;

private:
    std::vector<std::unique_ptr<CKvSimMgr>> registries_;
};

// The message of the CExceptions that building an integrator raises ("" when none).
std::string ConstructionError(ModelStructure_Interface& model,
                              std::unique_ptr<CIntegratorOptions> options);

// Runs to the end and returns the final states.
std::vector<double> RunToEnd(FakeModel& model, std::unique_ptr<CIntegratorOptions> options);

// Largest |row - exact| over the recorded rows.
double MaxRowError(const FakeModel& model);

} // namespace testmodels
