/*
 * Stands in for the engine while a SimObject is tested: it answers the object's parameter requests
 * from a map of strings and records what the object registers. During construction the object
 * reads parameters and registers ports, states and common computations. The test then fills the
 * recorded slots through Connect, ConnectAllConstant and BindComputations, and reads outputs with
 * Read. Messages and most errors go to a log that tests can search, and an error also leaves as a
 * CExceptions. The variable phase decides which registrations are allowed: 0 for the constructor,
 * 1 for InitialConditionSetup.
 */
#include "TestCreator.h"

#include "CExceptions.h"
#include "StringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace basetest {

// Counts the call, so a test can tell how often an input was read. If fill is set it overwrites
// the values in place, so the vector must already have the port's width. The returned pointer
// refers to that same storage, and the next call may change what it shows.
const double* TestPort::GetValues(double T, const double* X) {
    ++reads;
    if (fill)
        fill(T, X, values.data());
    return values.data();
}

// State numbering begins at firstStateIndex, which lets a test place the object's states behind
// others. With 5, a first state of two elements gets indices 5 and 6, and the next state begins at
// 7.
TestCreator::TestCreator(std::string objectName, std::map<std::string, std::string> params,
                         int firstStateIndex)
    : name(std::move(objectName)), parameters(std::move(params)), totalStates(firstStateIndex) {}

// Writes the signal into the object's own pointer, whose address was recorded at registration. The
// signal stays the caller's and must outlive its use by the object.
void TestCreator::Connect(const std::string& port, ISignalPort* signal) {
    const auto it = inputs.find(port);
    if (it == inputs.end())
        throw CExceptions("test: no input port " + port);
    *it->second.slot = signal;
}

// Gives each registered input a port of its own width. Inputs connected earlier are replaced, so a
// test that wants one special signal calls Connect afterwards.
void TestCreator::ConnectAllConstant(double value) {
    for (auto& [port, record] : inputs) {
        // Each port is allocated separately, so the addresses already handed out stay valid when
        // ownedPorts grows.
        ownedPorts.push_back(std::make_unique<TestPort>(
            std::vector<double>(static_cast<size_t>(record.width), value)));
        *record.slot = ownedPorts.back().get();
    }
}

namespace {

// Runs a registered computation on each call to Compute, with no caching by time or state. It only
// points to the object, which must still exist when Compute is called.
class DirectComputation : public ICommonComputation {
public:
    DirectComputation(SimObject& object_, CommonFn fn_) : object(&object_), fn(fn_) {}
    void Compute(double T, const double* X) override { (object->*fn)(T, X); }

private:
    SimObject* object;
    CommonFn fn;
};

} // namespace

// Must follow construction, because the member functions need the finished object. Until then the
// object's slots have not been filled from here. The adapters belong to this creator, so it has to
// live as long as the object uses them.
void TestCreator::BindComputations(SimObject& object) {
    for (const Computation& c : computations) {
        ownedComputations.push_back(std::make_unique<DirectComputation>(object, c.fn));
        *c.slot = ownedComputations.back().get();
    }
}

// For a port registered with an index the result is null, since its function is kept in indexedFn.
OutputFn TestCreator::Output(const std::string& port) const {
    const auto it = outputs.find(port);
    if (it == outputs.end())
        throw CExceptions("test: no output port " + port);
    return it->second.fn;
}

// Calls the port's function on the object and returns a copy of its values, so a result stays
// intact when a later read reuses the object's buffer.
std::vector<double> TestCreator::Read(SimObject& object, const std::string& port, double T,
                                      const double* X) {
    const auto it = outputs.find(port);
    if (it == outputs.end())
        throw CExceptions("test: no output port " + port);
    const OutputPort& record = it->second;
    // Registration sets exactly one of the two function pointers, so a null fn means the port
    // takes an index.
    const double* values = record.fn != nullptr ? (object.*(record.fn))(T, X)
                                                : (object.*(record.indexedFn))(T, X, record.index);
    return std::vector<double>(values, values + record.width);
}

// Builds the full state vector from the registered initial values. Elements without one stay NaN,
// which makes a forgotten initialisation visible in whatever is computed from it. With a first
// index of 2 and one state starting at 5 the result is NaN, NaN, 5.
std::vector<double> TestCreator::InitialStates() const {
    std::vector<double> x(static_cast<size_t>(totalStates),
                          std::numeric_limits<double>::quiet_NaN());
    for (const auto& [state, record] : states)
        if (record.hasInitial)
            std::copy(record.initial.begin(), record.initial.end(), x.begin() + record.first);
    return x;
}

// Only a whole line matches, including the "Simobject <name>" prefix.
bool TestCreator::Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Logs the text and then throws it, so a test can check either one. It does not return, and the
// callers below rely on that: they continue without an else branch.
void TestCreator::RaiseError(std::string message) {
    const std::string text = "Simobject <" + name + ">: " + message;
    log.push_back(text);
    throw CExceptions(text);
}

void TestCreator::RaiseParameterError(std::string parameter, std::string message) {
    const std::string text = "Simobject <" + name + ">, Parameter <" + parameter + ">: " + message;
    log.push_back(text);
    throw CExceptions(text);
}

// Unlike the Raise functions, this only logs and lets the object carry on.
void TestCreator::Info(std::string message) {
    log.push_back("Simobject <" + name + ">: " + message);
}

void TestCreator::ParameterInfo(std::string parameter, std::string message) {
    log.push_back("Simobject <" + name + ">, Parameter <" + parameter + ">: " + message);
}

// Debug messages are dropped, so they never show up in log checks.
void TestCreator::Debug(std::string) {}
void TestCreator::ParameterDebug(std::string, std::string) {}

// Counts elements by their commas: "1,2,3" gives 3. A parameter that is set but empty still counts
// as 1, so 0 means it is not set.
int TestCreator::GetParameterSize(std::string parameter) {
    const auto it = parameters.find(parameter);
    if (it == parameters.end())
        return 0;
    return 1 + static_cast<int>(std::count(it->second.begin(), it->second.end(), ','));
}

// Returns false only when the parameter is not set, which leaves the choice between default and
// error to the caller. A wrong number of elements is an error even where a default exists: asking
// for 2 elements of "1,2,3" throws.
bool TestCreator::CheckSize(const std::string& parameter, int n) {
    if (n <= 0)
        RaiseParameterError(parameter, "requested parameter of size:" + IntToString(n));
    const int size = GetParameterSize(parameter);
    if (size == 0)
        return false;
    if (size != n)
        RaiseParameterError(parameter, "requested number of elements was:" + IntToString(n) +
                                           ". real number:" + IntToString(size));
    return true;
}

// Shared path of the array getters. A null defaults pointer marks the parameter as required. The
// result is true when the values came from the parameter and false when the defaults were copied,
// and out is filled in both cases.
template <class T, class Parse>
bool TestCreator::GetArray(const std::string& parameter, T* out, int n, const T* defaults,
                           Parse parse) {
    if (!CheckSize(parameter, n)) {
        if (defaults == nullptr)
            RaiseParameterError(parameter, "requested but not found");
        ParameterInfo(parameter, "requested but not found. Using supplied default values");
        std::copy(defaults, defaults + n, out);
        return false;
    }
    // The parser reports how many values it read, and 0 means the text held nothing usable.
    if (parse(parameters[parameter], out, n) == 0)
        RaiseParameterError(parameter, "no number in '" + parameters[parameter] + "'");
    return true;
}

bool TestCreator::GetBoolArray(std::string parameter, bool* out, int n, const bool* defaults) {
    return GetArray(parameter, out, n, defaults, [](const std::string& s, bool* o, int k) {
        return std::abs(ParseBoolArray(s, o, k));
    });
}

// Requires exactly one element, so a list is refused and not cut down to its first value.
bool TestCreator::GetBool(std::string parameter, bool* out) {
    if (!CheckSize(parameter, 1))
        RaiseParameterError(parameter, "requested but not found");
    *out = StringToBool(parameters[parameter]);
    return true;
}

bool TestCreator::GetBoolDefault(std::string parameter, bool* out, bool defaultValue) {
    // Testing for presence first keeps GetBool from throwing when the parameter is not set. A
    // value that is set wrongly still raises and does not fall back to the default.
    if (CheckSize(parameter, 1))
        return GetBool(parameter, out);
    ParameterInfo(parameter, std::string("requested but not found. using supplied default value "
                                         "of '") +
                                 (defaultValue ? "true" : "false") + "'");
    *out = defaultValue;
    return false;
}

bool TestCreator::GetIntArray(std::string parameter, int* out, int n, const int* defaults) {
    return GetArray(parameter, out, n, defaults,
                    [](const std::string& s, int* o, int k) { return ParseIntArray(s, o, k); });
}

bool TestCreator::GetInt(std::string parameter, int* out) {
    // Passing no defaults makes the parameter required, so this returns true or throws.
    return GetIntArray(parameter, out, 1, nullptr);
}

bool TestCreator::GetIntDefault(std::string parameter, int* out, int defaultValue) {
    if (CheckSize(parameter, 1))
        return GetInt(parameter, out);
    ParameterInfo(parameter, "requested but not found. using supplied default value of '" +
                                 IntToString(defaultValue) + "'");
    *out = defaultValue;
    return false;
}

// A single value does not spread over n signals here: CheckSize wants exactly n, so an object that
// accepts one value for all must ask GetParameterSize first.
bool TestCreator::GetDoubleArray(std::string parameter, double* out, int n,
                                 const double* defaults) {
    return GetArray(parameter, out, n, defaults, [](const std::string& s, double* o, int k) {
        return ParseDoubleArray(s, o, k);
    });
}

bool TestCreator::GetDouble(std::string parameter, double* out) {
    return GetDoubleArray(parameter, out, 1, nullptr);
}

bool TestCreator::GetDoubleDefault(std::string parameter, double* out, double defaultValue) {
    if (CheckSize(parameter, 1))
        return GetDouble(parameter, out);
    // The 4 affects only how the default appears in the log; out receives the value unrounded.
    ParameterInfo(parameter, "requested but not found. using supplied default value of '" +
                                 DoubleToString(defaultValue, 4) + "'");
    *out = defaultValue;
    return false;
}

// Accepts any number of elements, because the caller gets a vector and need not know the size
// beforehand.
bool TestCreator::GetStringArray(std::string parameter, std::vector<std::string>* out) {
    const auto it = parameters.find(parameter);
    if (it == parameters.end())
        RaiseParameterError(parameter, "requested but not found");
    *out = SplitString(it->second, ",", true);
    return true;
}

// Takes the text as a whole, commas included: "a,b" is one string here, while GetStringArray
// splits it.
bool TestCreator::GetString(std::string parameter, std::string* out) {
    const auto it = parameters.find(parameter);
    if (it == parameters.end())
        RaiseParameterError(parameter, "requested but not found");
    *out = it->second;
    return true;
}

bool TestCreator::GetStringDefault(std::string parameter, std::string* out,
                                   std::string defaultValue) {
    const auto it = parameters.find(parameter);
    if (it != parameters.end()) {
        *out = it->second;
        return true;
    }
    ParameterInfo(parameter, "requested but not found. using supplied default value of '" +
                                 defaultValue + "'");
    *out = defaultValue;
    return false;
}

// Allowed only in the constructor. The checks come before anything is stored, so a refused
// registration leaves the recorded ports as they were.
void TestCreator::RegisterOutputPort(std::string port, int width, OutputFn fn) {
    if (phase != 0)
        RaiseError("The SimObject tried to register output ports outside of it's constructor");
    if (fn == nullptr)
        RaiseError("The SimObject tried to register a NULL output port");
    if (outputs.count(port) != 0)
        RaiseError("The Simobject tried to register the output port <" + port + "> twice.");
    outputs[port] = {width, fn, nullptr, 0};
    // Ports and states share this list, which keeps the order of registration across all kinds;
    // the maps are sorted by name.
    registrations.push_back("out:" + port);
}

// Lets one member function serve several ports: the index stored here is handed back to it on each
// Read.
void TestCreator::RegisterIndexedOutputPort(std::string port, int width, IndexedOutputFn fn,
                                            int index) {
    if (phase != 0)
        RaiseError("The SimObject tried to register output ports outside of it's constructor");
    if (fn == nullptr)
        RaiseError("The SimObject tried to register a NULL output port");
    if (outputs.count(port) != 0)
        RaiseError("The Simobject tried to register the output port <" + port + "> twice.");
    outputs[port] = {width, nullptr, fn, index};
    registrations.push_back("out:" + port);
}

// Only the address of the object's pointer is kept and nothing is written to it yet. The object
// must not move afterwards, or Connect would write to the old place.
void TestCreator::RegisterInputPort(std::string port, int width, ISignalPort** slot) {
    if (phase != 0)
        RaiseError("The SimObject tried to register input ports outside of it's constructor");
    if (inputs.count(port) != 0)
        RaiseError("The Simobject tried to register the input port <" + port + "> twice.");
    inputs[port] = {width, slot};
    registrations.push_back("in:" + port);
}

// Returns the index of the state's first element in the state vector. Blocks follow each other
// without gaps: with totalStates at 2, a state of 3 elements returns 2 and the next one gets 5.
int TestCreator::RegisterState(std::string state, int count, const double* initial) {
    if (phase != 0)
        RaiseError("The SimObject tried to register states outside of it's constructor");
    if (states.count(state) != 0)
        RaiseError("The Simobject tried to register the state <" + state + "> twice.");
    // The first index is taken before totalStates grows.
    State record{count, totalStates, initial != nullptr, {}};
    if (initial != nullptr)
        record.initial.assign(initial, initial + count);
    // The record holds its own copy of the initial values, so the caller's array may be temporary.
    states[state] = record;
    totalStates += count;
    registrations.push_back("state:" + state);
    return record.first;
}

// The slot is filled later by BindComputations, so the object cannot use it in its constructor. A
// call in the wrong phase throws directly, without a log entry and with a different prefix from
// RaiseError.
void TestCreator::RegisterCommonComputation(CommonFn fn, ICommonComputation** slot) {
    if (phase != 0)
        throw CExceptions("The simobject <" + name +
                          "> tried to register a common calculation outside of it's constructor.");
    computations.push_back({fn, slot});
}

void TestCreator::ReportUnfinishedOutputPort(std::string port) {
    if (phase != 1)
        RaiseError("The Simobject reported an unfinished output port outside "
                   "InitialConditionSetup.");
    // Reporting a port again changes nothing when unfinished is a set; the call does not check
    // that the port was registered.
    unfinished.insert(port);
}

void TestCreator::SetSharedResource(std::string resource, void* pointer) {
    if (phase != 0)
        throw CExceptions("The simobject <" + name +
                          "> tried to register a shared resource outside of it's constructor.");
    if (pointer == nullptr)
        throw CExceptions("The simobject <" + name +
                          "> tried to register a null-pointer as the shared resource " + resource);
    // The pointer is stored without taking ownership, and setting the same name again replaces it.
    sharedResources[resource] = pointer;
}

// Looks in publishedResources, not in the map SetSharedResource writes to, so an object does not
// find its own entries here unless the test publishes them.
void* TestCreator::GetSharedResource(std::string resource, int level) {
    const auto it = publishedResources.find(resource);
    if (it != publishedResources.end())
        return it->second;
    const std::string text = "The simobject <" + name + "> tried to access a shared resource " +
                             resource + " which is unset or set to a null pointer";
    // Level 1 makes a lookup that finds no entry fatal. At other levels it is logged and null
    // comes back, which the object has to handle.
    if (level == 1)
        throw CExceptions(text);
    log.push_back(text);
    return nullptr;
}

} // namespace basetest
