#pragma once

#include "ICommonComputation.h"
#include "ISignalPort.h"
#include "ISimObjectCreator.h"
#include "SimObject.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace basetest {

// An input the test feeds: fixed values, or values computed from (T, X) at each read.
class TestPort : public ISignalPort {
public:
    typedef std::function<void(double T, const double* X, double* out)> Fill;

    explicit TestPort(std::vector<double> fixed) : values(std::move(fixed)) {}
    TestPort(int width, Fill fill_) : values(static_cast<size_t>(width)), fill(std::move(fill_)) {}

    const double* GetValues(double T, const double* X) override;

    std::vector<double> values;
    Fill fill;
    int reads = 0;
};

// Reads another object's output function, as an engine connection does.
class LinkPort : public ISignalPort {
public:
    LinkPort(SimObject& source_, OutputFn fn_) : source(&source_), fn(fn_) {}
    const double* GetValues(double T, const double* X) override { return (source->*fn)(T, X); }

private:
    SimObject* source;
    OutputFn fn;
};

// A creator for one object, standing in for the engine: it serves a parameter map with the
// engine's getter rules, records what the object registers, and raises errors with the
// engine's prefixes "Simobject <name>: " and "Simobject <name>, Parameter <p>: ".
class TestCreator : public ISimObjectCreator {
public:
    struct OutputPort {
        int width;
        OutputFn fn;               // null for an indexed port
        IndexedOutputFn indexedFn; // null for a plain port
        int index;
    };
    struct Computation {
        CommonFn fn;
        ICommonComputation** slot;
    };
    struct InputPort {
        int width;
        ISignalPort** slot;
    };
    struct State {
        int count;
        int first;
        bool hasInitial;
        std::vector<double> initial;
    };

    explicit TestCreator(std::string objectName, std::map<std::string, std::string> params = {},
                         int firstStateIndex = 0);

    // Registration closes; initial-condition set-up may report unfinished ports.
    void EndConstruction() { phase = 1; }

    // Test-side access.
    void Connect(const std::string& port, ISignalPort* signal);
    // Sets every registered input to a port of its width holding value.
    void ConnectAllConstant(double value);
    // Fills every registered computation slot with one that runs the object's function at
    // each call (no caching per evaluation).
    void BindComputations(SimObject& object);
    std::vector<double> Read(SimObject& object, const std::string& port, double T,
                             const double* X = nullptr);
    OutputFn Output(const std::string& port) const;
    // The state vector with registered initial values and NaN elsewhere.
    std::vector<double> InitialStates() const;
    bool Logged(const std::string& line) const;

    std::string name;
    std::map<std::string, std::string> parameters;
    std::map<std::string, OutputPort> outputs;
    std::map<std::string, InputPort> inputs;
    std::map<std::string, State> states;
    std::vector<Computation> computations;
    // Registered by the object; lookups see published ones only, which the test sets.
    std::map<std::string, void*> sharedResources;
    std::map<std::string, void*> publishedResources;
    std::vector<std::string> registrations; // "in:<port>", "out:<port>", "state:<name>"
    std::set<std::string> unfinished;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<TestPort>> ownedPorts;
    std::vector<std::unique_ptr<ICommonComputation>> ownedComputations;
    int totalStates;
    int phase = 0;

    // ISimObjectLogger
    [[noreturn]] void RaiseError(std::string message) override;
    [[noreturn]] void RaiseParameterError(std::string parameter, std::string message) override;
    void Info(std::string message) override;
    void ParameterInfo(std::string parameter, std::string message) override;
    void Debug(std::string message) override;
    void ParameterDebug(std::string parameter, std::string message) override;

    // ISimObjectCreator
    int GetParameterSize(std::string parameter) override;
    bool GetBoolArray(std::string parameter, bool* out, int n, const bool* defaults) override;
    bool GetBool(std::string parameter, bool* out) override;
    bool GetBoolDefault(std::string parameter, bool* out, bool defaultValue) override;
    bool GetIntArray(std::string parameter, int* out, int n, const int* defaults) override;
    bool GetInt(std::string parameter, int* out) override;
    bool GetIntDefault(std::string parameter, int* out, int defaultValue) override;
    bool GetDoubleArray(std::string parameter, double* out, int n, const double* defaults) override;
    bool GetDouble(std::string parameter, double* out) override;
    bool GetDoubleDefault(std::string parameter, double* out, double defaultValue) override;
    bool GetStringArray(std::string parameter, std::vector<std::string>* out) override;
    bool GetString(std::string parameter, std::string* out) override;
    bool GetStringDefault(std::string parameter, std::string* out,
                          std::string defaultValue) override;
    void RegisterOutputPort(std::string port, int width, OutputFn fn) override;
    void RegisterIndexedOutputPort(std::string port, int width, IndexedOutputFn fn,
                                   int index) override;
    void RegisterInputPort(std::string port, int width, ISignalPort** slot) override;
    int RegisterState(std::string state, int count, const double* initial) override;
    void RegisterCommonComputation(CommonFn fn, ICommonComputation** slot) override;
    void ReportUnfinishedOutputPort(std::string port) override;
    void SetSharedResource(std::string name, void* pointer) override;
    void* GetSharedResource(std::string name, int level) override;
    std::string GetOrganizerString() override { return "test"; }

private:
    // False when absent; a present value must have exactly n elements.
    bool CheckSize(const std::string& parameter, int n);
    template <class T, class Parse>
    bool GetArray(const std::string& parameter, T* out, int n, const T* defaults, Parse parse);
};

} // namespace basetest
