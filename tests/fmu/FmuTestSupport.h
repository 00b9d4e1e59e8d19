#pragma once

#include "FmiMaster.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fmutest {

// The GUID of the model description that FmuDir writes.
extern const char* const kTestGuid;

// An FMU folder laid out as the unit expects: a modelDescription.xml of kTestGuid,
// binaries/linux64 with links to the built unit (and, when asked, the headless engine and
// the model libraries) and resources/.
class FmuDir {
public:
    explicit FmuDir(const std::string& name, bool withEngine = false);
    // Writes the root's modelDescription.xml with only the GUID, which is all the unit reads.
    static void WriteDescription(const std::string& root, const std::string& guid = kTestGuid);
    const std::string& Path() const { return dir_.Path(); }
    std::string Resource(const std::string& file) const { return Path() + "/resources/" + file; }
    std::string Location() const;          // the folder as a file URI
    std::string ResourcesLocation() const; // its resources/ as a file URI
    void WriteMapping(const std::string& xml) const;
    void WriteModel(const std::string& xml) const;

private:
    testsupport::ScratchDir dir_;
};

// The test master over an FMU folder, unloaded at the end of the scope.
class Master {
public:
    explicit Master(const std::string& fmuDir);
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    FmiMaster* operator->() const { return master_; }
    FmiMaster* Get() const { return master_; }
    // The recorded lines as "status|category|text\n" each.
    std::string Log() const { return FmiLogText(master_); }
    void ClearLog() const { FmiClearLog(master_); }
    fmi2Component Instantiate(const std::string& location, const char* name = "fmu") const {
        return FmiInstantiate(master_, name, location.c_str());
    }

private:
    FmiMaster* master_;
};

// The names of the files in dir that begin with prefix, sorted.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix);
// The edited model file the one engine start of an FMU folder wrote into its root.
std::string EditedModel(const FmuDir& fmu);
// The one model of the tests that run the engine: an external link "L" whose input u
// (width 1) feeds the gain "G" (Gain $k) and the integrator "I" (starting at
// initialState); the link reads y = k u and z, the integral of u. The integrator is the
// model's only state.
std::string LinkModel(const std::string& engine = "<Engine TOutput=\"0,0:0.1:10,11\" "
                                                  "StepSize=\"0.01\" INTEGRATORMETHOD=\"2\"/>",
                      const std::string& variables = "<Var Name=\"k\" Value=\"1\"/>",
                      const std::string& initialState = "0");
// Its mapping: the settings, u at 10, y at 20, z at 21 and the gain k at 1.
std::string LinkMapping(const std::string& more = "");
// A model whose exit block ends the run: the external link's u feeds the integrator "I",
// whose output z the link reads; once z reaches 1 (with u = 4 at t = 0.25, inside the first
// communication step) the run ends. The variable n is an integer parameter of the model.
std::string ExitModel();

// The same model run through the engine's C interface in this process: its outputs after
// the start with the input u, and after each later step to the given times.
struct DirectRun {
    std::vector<double> y, z; // [0] after the start, then after each step
};
DirectRun RunDirectly(const std::string& model, double u, const std::vector<double>& times);

// Tests that start one instance from an FMU folder of their own, with the headless engine.
class FmuTest : public ::testing::Test {
protected:
    // A fresh folder named after the test with the model and the mapping, and its master.
    void Prepare(const std::string& model, const std::string& mapping);
    // Instantiates from the folder and initialises (the three calls of FmiInitialize).
    fmi2Status Initialize(double start = 0.0, bool stopDefined = true, double stop = 10.0);
    fmi2Status Start(const std::string& model, const std::string& mapping, double start = 0.0,
                     bool stopDefined = true, double stop = 10.0) {
        Prepare(model, mapping);
        return Initialize(start, stopDefined, stop);
    }
    // Frees the instance, unloads the master and removes the folder, in that order.
    void Reset();
    void TearDown() override { Reset(); }

    std::unique_ptr<FmuDir> fmu;
    std::unique_ptr<Master> master;
    fmi2Component c = nullptr;
};

// "<iomapping>" + variables + "</iomapping>".
std::string Mapping(const std::string& variables);
std::string Input(int base, int size, const char* object, const char* port,
                  const char* initial = "");
std::string Output(int base, int size, const char* object, const char* port);
std::string Parameter(int base, int size, const char* type, const char* name,
                      const char* initial = "");
// The three settings at value reference 0: visual flag, initial-states file, step size.
std::string Settings(bool visual = false, const char* statesFile = "", double stepSize = -1);

} // namespace fmutest
