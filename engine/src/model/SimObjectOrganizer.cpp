/*
 * Serves each model object's constructor on behalf of the object that BeginObject last named:
 * reads its parameters from text, and records its ports, states, common computations and shared
 * resources. Parameter reads go through a size check, a parser that returns a result code, and
 * CheckRead, which turns that code into an error naming the object and parameter. Registrations
 * gather in tables that the model reads back later. A phase value guards them: construction comes
 * first, EndConstructionPhase opens setup, and PublishSharedResources hands the pending resources
 * to the registry. Errors leave as exceptions through the logger.
 */
#include "SimObjectOrganizer.h"

#include "CExceptions.h"
#include "CKvSimMgr.h"
#include "CPrintDuringExec.h"
#include "StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

// The null check throws directly because there is no logger yet to report through. A null registry
// is accepted: lookups then find nothing, and publishing fails if some resource is pending.
SimObjectOrganizer::SimObjectOrganizer(CKvSimMgr* registry_, CPrintDuringExec* logger_,
                                       std::string organizerString_)
    : logger(logger_), registry(registry_), organizerString(std::move(organizerString_)) {
    if (logger == nullptr)
        throw CExceptions("The SimObjectOrganizer needs a logger");
}

std::string SimObjectOrganizer::ObjectPrefix() const {
    return "Simobject <" + currentObjectName + ">: ";
}

std::string SimObjectOrganizer::ParameterPrefix(const std::string& parameter) const {
    return "Simobject <" + currentObjectName + ">, Parameter <" + parameter + ">: ";
}

// Callers rely on this never returning: after a failed check they go straight on with no return of
// their own, so LogAndThrow has to leave by an exception.
void SimObjectOrganizer::RaiseError(std::string message) {
    logger->LogAndThrow(ObjectPrefix() + message);
}

void SimObjectOrganizer::RaiseParameterError(std::string parameter, std::string message) {
    logger->LogAndThrow(ParameterPrefix(parameter) + message);
}

void SimObjectOrganizer::Info(std::string message) {
    logger->Print(ObjectPrefix() + message, LogLevel::kInfo);
}

void SimObjectOrganizer::ParameterInfo(std::string parameter, std::string message) {
    logger->Print(ParameterPrefix(parameter) + message, LogLevel::kInfo);
}

void SimObjectOrganizer::Debug(std::string message) {
    logger->Print(ObjectPrefix() + message, LogLevel::kDebug);
}

void SimObjectOrganizer::ParameterDebug(std::string parameter, std::string message) {
    logger->Print("SimObject <" + currentObjectName + ">, Parameter <" + parameter +
                      ">: " + message,
                  LogLevel::kDebug);
}

// The reference points into currentParameters, so it is good until the next BeginObject. An absent
// name makes at() throw std::out_of_range, which is why the getters call this after
// CheckParameterSize has found the parameter.
const std::string& SimObjectOrganizer::ValueOf(const std::string& parameter) const {
    return currentParameters.at(parameter);
}

// Zero means absent and nothing else: a parameter that is present has at least one element, even
// when its value is empty.
int SimObjectOrganizer::GetParameterSize(std::string parameter) {
    const auto it = currentParameters.find(parameter);
    if (it == currentParameters.end()) {
        ParameterDebug(parameter, "not found");
        return 0;
    }
    // Every comma separates two elements, so an empty value and a trailing empty element
    // count too: "1,2," has three elements.
    const int count = 1 + static_cast<int>(std::count(it->second.begin(), it->second.end(), ','));
    ParameterDebug(parameter, "found with size:" + IntToString(count));
    return count;
}

// False leaves the choice between a default and an error to the caller. A parameter that is
// present with the wrong count raises here, so defaults never cover up a value such as "1,2" where
// three elements were asked for.
bool SimObjectOrganizer::CheckParameterSize(const std::string& parameter, int n) {
    if (n <= 0)
        RaiseParameterError(parameter, "requested parameter of size:" + IntToString(n));
    const int size = GetParameterSize(parameter);
    if (size == 0)
        return false;
    if (size == n)
        return true;
    RaiseParameterError(parameter, "requested number of elements was:" + IntToString(n) +
                                       ". real number:" + IntToString(size));
}

// A value in which nothing can be read would leave the object's variable unset.
void SimObjectOrganizer::RaiseNoNumber(const std::string& parameter, const char* what) {
    RaiseParameterError(parameter,
                        "the value '" + MessageExcerpt(ValueOf(parameter)) + "' holds no " + what);
}

// A value that is read in part would shift or drop the elements that follow the bad one,
// and "nan" or "2 m" would pass as a number.
void SimObjectOrganizer::RaiseNotANumber(const std::string& parameter, int element,
                                         const std::string& what) {
    const std::string& value = ValueOf(parameter);
    if (value.find(',') == std::string::npos)
        RaiseParameterError(parameter, "the value '" + MessageExcerpt(value) + "' " + what);
    // Skips element - 1 commas to reach the start of the bad element. For "1,x,3" and element 2,
    // begin becomes 2 and end 3, which cuts out "x". For the last element end is npos, and substr
    // stops at the end of the value.
    size_t begin = 0;
    for (int k = 1; k < element; ++k)
        begin = value.find(',', begin) + 1;
    const size_t end = value.find(',', begin);
    RaiseParameterError(parameter, "element " + IntToString(element) + " of the value '" +
                                       MessageExcerpt(value) + "' " + what + ": '" +
                                       MessageExcerpt(TrimBoth(value.substr(begin, end - begin))) +
                                       "'");
}

namespace {

// What a read of a found value gives: every element read, no digit in the value at all, or
// the number (from 1) of the first element that is not a number; for integers, -1 - k
// when element k is a number beyond the range of an int.
constexpr int kAllRead = 0;
// Codes for out-of-range integers start at -2 (element 1), so they cannot collide with this one.
constexpr int kNothingRead = -1;

// The parser's result is reduced to zero or not zero, so a boolean read never yields the number of
// a bad element as the numeric reads do.
int ReadBools(const std::string& value, bool* out, int n) {
    return ParseBoolArray(value, out, n) != 0 ? kAllRead : kNothingRead;
}

// Each of the n comma-separated elements is read whole into its own place, so a bad one
// is an error and never shifts the rest; an empty element keeps what out holds.
template <class T, class Convert>
int ReadElements(const std::string& value, T* out, int n, Convert convert) {
    // The first bad element is remembered while the loop goes on, so later good elements are still
    // written to out. The caller therefore has to look at the result before it uses out.
    int firstBad = 0;
    int read = 0;
    size_t begin = 0;
    // begin may equal the size, which is how a trailing empty element gets its turn: in "1," the
    // second element starts at 2, the length of the text. After the last element begin is one past
    // the size and the loop ends.
    for (int k = 0; k < n && begin <= value.size(); ++k) {
        size_t end = value.find(',', begin);
        if (end == std::string::npos)
            end = value.size();
        const std::string element = TrimBoth(value.substr(begin, end - begin));
        begin = end + 1;
        // An empty element counts neither as read nor as bad: "1,,3" sets the first and third
        // places and returns kAllRead.
        if (element.empty())
            continue;
        if (convert(element, out[k]))
            ++read;
        else if (firstBad == 0)
            firstBad = k + 1;
    }
    // Separates a value with nothing numeric in it from one that is merely malformed. "abc" and ""
    // give kNothingRead, while "x2" holds a digit and gives element 1 as bad. "5,abc" has one
    // element read, so it gives element 2.
    if (read == 0 && value.find_first_of("0123456789") == std::string::npos)
        return kNothingRead;
    return firstBad;
}

int ReadInts(const std::string& value, int* out, int n) {
    // A count written 3000000000 read as 2147483647, and a check of its range then quoted
    // that number, not the one written.
    int beyond = 0;
    // The number is read as a double first, so that one too large for an int is still seen at its
    // written size.
    const int result = ReadElements(value, out, n, [&](const std::string& element, int& v) {
        double number = 0.0;
        if (!ReadWholeNumber(element, number))
            return false;
        number = std::trunc(number); // a fraction is truncated toward zero: "2.7" reads as 2
        // The test has to come before the cast, since converting a double outside the range of int
        // is undefined. It follows the truncation, so 2147483647.9 still fits.
        if (number < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
            number > static_cast<double>(std::numeric_limits<int32_t>::max())) {
            // v is a reference to out[k], so its distance from out is the index k; adding 1 gives
            // the element number. The first such element is kept.
            if (beyond == 0)
                beyond = static_cast<int>(&v - out) + 1;
            // Reported to ReadElements as read, though v keeps its old value, so that the element
            // is not taken for something that is no number. The range error is raised from beyond
            // instead.
            return true;
        }
        v = static_cast<int>(number);
        return true;
    });
    // An element that is no number takes precedence over one out of range: "3000000000,x" gives 2,
    // for the "x". "3000000000" alone gives -2, which CheckRead turns back into element 1.
    return result == kAllRead && beyond != 0 ? -1 - beyond : result;
}

int ReadDoubles(const std::string& value, double* out, int n) {
    return ReadElements(value, out, n, [](const std::string& element, double& v) {
        return ReadWholeNumber(element, v, true);
    });
}

// The pointer argument just selects the overload by the type of the output variable and is not
// read. The text completes the message "holds no ...".
const char* KindOf(bool*) {
    return "boolean value";
}
const char* KindOf(int*) {
    return "number";
}
const char* KindOf(double*) {
    return "number";
}

std::string DefaultText(bool value) {
    return value ? "true" : "false";
}
std::string DefaultText(int value) {
    return IntToString(value);
}
// Four significant digits: 0.1 shows as 0.1, 0.00001 as 1E-05.
std::string DefaultText(double value) {
    return DoubleToString(value, 4);
}

} // namespace

// The order of the tests matters: -1 is handled first, so whatever is lower encodes an
// out-of-range integer, and what then remains besides kAllRead is the positive number of a bad
// element. A result of -3 names element 2, since -1 - (-3) is 2.
void SimObjectOrganizer::CheckRead(const std::string& parameter, int result, const char* kind) {
    if (result == kNothingRead)
        RaiseNoNumber(parameter, kind);
    if (result < kNothingRead)
        RaiseNotANumber(parameter, -1 - result,
                        "is beyond the range of an integer (" +
                            std::to_string(std::numeric_limits<int32_t>::min()) + " to " +
                            std::to_string(std::numeric_limits<int32_t>::max()) + ")");
    if (result != kAllRead)
        RaiseNotANumber(parameter, result);
}

// Defaults stand in for an absent parameter, not for a malformed one, which raises. They must hold
// n values; null makes the parameter required. The return value tells whether the values came from
// the model. After an error, out may already hold some of the elements.
template <class T, class Read>
bool SimObjectOrganizer::GetArrayOf(const std::string& parameter, T* out, int n, const T* defaults,
                                    Read read) {
    if (CheckParameterSize(parameter, n)) {
        CheckRead(parameter, read(ValueOf(parameter), out, n), KindOf(out));
        return true;
    }
    if (defaults == nullptr)
        RaiseParameterError(parameter, "requested but not found");
    ParameterInfo(parameter, "requested but not found. Using supplied default values");
    std::copy(defaults, defaults + n, out);
    return false;
}

// Works like GetArrayOf with n = 1, but names the default in the log line. A value with a comma,
// such as "1,2", raises for its size, and a numeric parameter that is present but empty raises
// instead of taking the default.
template <class T, class Read>
bool SimObjectOrganizer::GetOneOf(const std::string& parameter, T* out, const T* defaultValue,
                                  Read read) {
    if (CheckParameterSize(parameter, 1)) {
        CheckRead(parameter, read(ValueOf(parameter), out, 1), KindOf(out));
        return true;
    }
    if (defaultValue == nullptr)
        RaiseParameterError(parameter, "requested but not found");
    ParameterInfo(parameter, "requested but not found. using supplied default value of '" +
                                 DefaultText(*defaultValue) + "'");
    *out = *defaultValue;
    return false;
}

bool SimObjectOrganizer::GetBoolArray(std::string parameter, bool* out, int n,
                                      const bool* defaults) {
    return GetArrayOf(parameter, out, n, defaults, ReadBools);
}

// The type is given explicitly because it cannot be deduced from the nullptr that marks the
// parameter as required.
bool SimObjectOrganizer::GetBool(std::string parameter, bool* out) {
    return GetOneOf<bool>(parameter, out, nullptr, ReadBools);
}

bool SimObjectOrganizer::GetBoolDefault(std::string parameter, bool* out, bool defaultValue) {
    return GetOneOf(parameter, out, &defaultValue, ReadBools);
}

bool SimObjectOrganizer::GetIntArray(std::string parameter, int* out, int n, const int* defaults) {
    return GetArrayOf(parameter, out, n, defaults, ReadInts);
}

bool SimObjectOrganizer::GetInt(std::string parameter, int* out) {
    return GetOneOf<int>(parameter, out, nullptr, ReadInts);
}

bool SimObjectOrganizer::GetIntDefault(std::string parameter, int* out, int defaultValue) {
    return GetOneOf(parameter, out, &defaultValue, ReadInts);
}

bool SimObjectOrganizer::GetDoubleArray(std::string parameter, double* out, int n,
                                        const double* defaults) {
    return GetArrayOf(parameter, out, n, defaults, ReadDoubles);
}

bool SimObjectOrganizer::GetDouble(std::string parameter, double* out) {
    return GetOneOf<double>(parameter, out, nullptr, ReadDoubles);
}

bool SimObjectOrganizer::GetDoubleDefault(std::string parameter, double* out, double defaultValue) {
    return GetOneOf(parameter, out, &defaultValue, ReadDoubles);
}

// There is no size check: the caller gets however many pieces the split gives and has to check the
// count itself.
bool SimObjectOrganizer::GetStringArray(std::string parameter, std::vector<std::string>* out) {
    const auto it = currentParameters.find(parameter);
    if (it == currentParameters.end())
        RaiseParameterError(parameter, "requested but not found");
    *out = SplitString(it->second, ",", true);
    return true;
}

// The value is handed over as it stands, commas and surrounding blanks included.
bool SimObjectOrganizer::GetString(std::string parameter, std::string* out) {
    const auto it = currentParameters.find(parameter);
    if (it == currentParameters.end())
        RaiseParameterError(parameter, "requested but not found");
    *out = it->second;
    return true;
}

bool SimObjectOrganizer::GetStringDefault(std::string parameter, std::string* out,
                                          std::string defaultValue) {
    // Presence decides, not content: an empty value in the model counts as found and replaces the
    // default.
    const auto it = currentParameters.find(parameter);
    if (it != currentParameters.end()) {
        *out = it->second;
        return true;
    }
    ParameterInfo(parameter, "requested but not found. using supplied default value of '" +
                                 defaultValue + "'");
    *out = std::move(defaultValue);
    return false;
}

// Plain and indexed ports share one table, so a name can be used once across both kinds within an
// object; other objects may reuse it. Width 0 is accepted. The lookup uses find, so a rejected
// registration leaves no empty entry for the object behind.
void SimObjectOrganizer::CheckOutputPortRegistration(const std::string& port, int width,
                                                     bool hasFn) {
    if (phase != kConstructionPhase)
        RaiseError("The SimObject tried to register output ports outside of it's constructor");
    if (!hasFn)
        RaiseError("The SimObject tried to register a NULL output port");
    const auto object = outputPorts.find(currentObjectName);
    if (object != outputPorts.end() && object->second.count(port) != 0)
        RaiseError("The Simobject tried to register the output port <" + port + "> twice.");
    if (width < 0)
        RaiseError("The SimObject tried to register the output port <" + port +
                   "> with the negative size " + IntToString(width));
}

void SimObjectOrganizer::RegisterOutputPort(std::string port, int width, OutputFn fn) {
    CheckOutputPortRegistration(port, width, fn != nullptr);
    // The fields are filled by position: fn, width, indexedFn, index. The null in third place
    // marks the port as a plain one.
    outputPorts[currentObjectName][port] = OutputPortRecord{fn, width, nullptr, 0};
    Info("Registered the output port <" + port + "> with size " + IntToString(width));
}

void SimObjectOrganizer::RegisterIndexedOutputPort(std::string port, int width, IndexedOutputFn fn,
                                                   int index) {
    CheckOutputPortRegistration(port, width, fn != nullptr);
    outputPorts[currentObjectName][port] = OutputPortRecord{nullptr, width, fn, index};
    Info("Registered the indexed output port <" + port + "> with size " + IntToString(width) +
         " and index: " + IntToString(index));
}

// Input ports have a table of their own, so an input and an output of one object may bear the same
// name. The slot's address is just stored here; the object must not use the port while it is being
// constructed.
void SimObjectOrganizer::RegisterInputPort(std::string port, int width, ISignalPort** slot) {
    if (phase != kConstructionPhase)
        RaiseError("The SimObject tried to register input ports outside of it's constructor");
    const auto object = inputPorts.find(currentObjectName);
    if (object != inputPorts.end() && object->second.count(port) != 0)
        RaiseError("The Simobject tried to register the input port <" + port + "> twice.");
    if (width < 0)
        RaiseError("The SimObject tried to register the input port <" + port +
                   "> with the negative size " + IntToString(width));
    inputPorts[currentObjectName][port] = InputPortRecord{slot, width, false};
    Info("Registered the input port <" + port + "> with size " + IntToString(width));
}

// States get consecutive blocks of one vector in the order of registration, and the result is the
// start of the new block. With 5 states so far, a count of 3 takes indices 5 to 7, returns 5 and
// raises the total to 8. The table is sorted by name, so walking it does not follow the index
// order; firstIndex does.
int SimObjectOrganizer::RegisterState(std::string state, int count, const double* initial) {
    if (phase != kConstructionPhase)
        RaiseError("The SimObject tried to register states outside of it's constructor");
    const auto object = states.find(currentObjectName);
    if (object != states.end() && object->second.count(state) != 0)
        RaiseError("The Simobject tried to register the state <" + state + "> twice.");
    if (count < 0)
        RaiseError("The SimObject tried to register the state <" + state +
                   "> with the negative size " + IntToString(count));
    StateRecord record;
    // Copied because the caller's array may be gone once its constructor ends; it must hold count
    // values. Without one the vector stays empty, which is distinct from count zeros.
    if (initial != nullptr)
        record.initialValues.assign(initial, initial + count);
    record.count = count;
    record.firstIndex = totalStateCount;
    states[currentObjectName][state] = std::move(record);
    totalStateCount += count;
    Info("Registered the state port <" + state + "> with size " + IntToString(count));
    return totalStateCount - count;
}

// Kept in a list in registration order, with the object's name alongside. Nothing is looked up by
// name, so one object may register several.
void SimObjectOrganizer::RegisterCommonComputation(CommonFn fn, ICommonComputation** slot) {
    if (phase != kConstructionPhase)
        logger->LogAndThrow("The simobject <" + currentObjectName +
                            "> tried to register a common calculation outside of it's "
                            "constructor.");
    commonComputations.push_back(CommonComputationRecord{currentObjectName, fn, slot});
}

// Allowed in the setup phase alone, between EndConstructionPhase and PublishSharedResources. The
// names form a set, so reporting a port again adds nothing.
void SimObjectOrganizer::ReportUnfinishedOutputPort(std::string port) {
    if (phase != kSetupPhase)
        RaiseError("The Simobject reported an unfinished output port outside "
                   "InitialConditionSetup.");
    unfinishedOutputPorts.insert(std::move(port));
}

// The pointer waits in the pending map until PublishSharedResources, and GetSharedResource does
// not look there, so objects under construction cannot get at each other's resources through this
// creator. Names are shared by all objects, not kept per object.
void SimObjectOrganizer::SetSharedResource(std::string name, void* pointer) {
    if (phase != kConstructionPhase)
        logger->LogAndThrow("The simobject <" + currentObjectName +
                            "> tried to register a shared resource outside of it's "
                            "constructor.");
    if (pointer == nullptr)
        logger->LogAndThrow("The simobject <" + currentObjectName +
                            "> tried to register a null-pointer as the shared resource " + name);
    if (pendingSharedResources.count(name) != 0)
        logger->Print("multiple resources registered with the name <" + name +
                          ". Last registered value will be used.",
                      LogLevel::kWarning);
    pendingSharedResources[name] = pointer;
}

void* SimObjectOrganizer::GetSharedResource(std::string name, int level) {
    // The object store is answered from here, ahead of the registry, and just while objects are
    // being constructed with a store set. The cast to the interface matters: the caller gets a
    // void pointer and will turn it back into an IObjectStore pointer, so the address must be that
    // of the base.
    if (name == IObjectStore::kResourceName && objectStore != nullptr &&
        phase == kConstructionPhase)
        return static_cast<IObjectStore*>(&storeAccess);
    void* resource = registry != nullptr ? registry->GetResource(name) : nullptr;
    if (resource != nullptr)
        return resource;
    const std::string message = "The simobject <" + currentObjectName +
                                "> tried to access a shared resource " + name +
                                " which is unset or set to a null pointer";
    // A missing resource raises at the error level; at other levels it is logged and the caller
    // must cope with null.
    if (level == LogLevel::kError)
        logger->LogAndThrow(message);
    // Anything outside the logger's levels is taken as a debug line.
    if (level < LogLevel::kFatal || level > LogLevel::kDebug)
        level = LogLevel::kDebug;
    logger->Print(message, level);
    return nullptr;
}

std::string SimObjectOrganizer::GetOrganizerString() {
    return organizerString;
}

// Must come before the object's constructor runs, since messages, parameters and registrations all
// go by this name. Clearing the memory pointer lets the new object make its one request to
// ObjectMemory.
void SimObjectOrganizer::BeginObject(std::string name,
                                     std::map<std::string, std::string> parameters) {
    currentObjectName = std::move(name);
    currentParameters = std::move(parameters);
    currentObjectMemory = nullptr;
}

void* SimObjectOrganizer::ObjectMemory(std::size_t size, std::size_t alignment) {
    // Only the first request of an object is its own: a constructor that makes objects of
    // its own with a factory gets them from new, as it deletes them itself.
    if (objectStore == nullptr || phase != kConstructionPhase || currentObjectMemory != nullptr)
        return nullptr;
    // Set after allocate succeeds, so if that throws, the object still counts as having no memory.
    // The organizer does not free the block; that is up to the owner of the store.
    currentObjectMemory = objectStore->allocate(size, alignment);
    return currentObjectMemory;
}

// Both maps must be emptied before the release, because their nodes live in that buffer and they
// would otherwise refer to freed memory. Clearing alone would return nothing, as a monotonic
// buffer gives its memory back only as a whole. Records and references taken from the two tables
// are invalid afterwards.
void SimObjectOrganizer::ReleasePortTables() {
    outputPorts.clear();
    inputPorts.clear();
    portTableMemory.release();
}

void SimObjectOrganizer::EndConstructionPhase() {
    phase = kSetupPhase;
}

// The phase changes first, so it stays published even if registering fails. A missing registry
// matters only when something is pending. The map is emptied at the end, so a second call
// registers nothing again.
void SimObjectOrganizer::PublishSharedResources() {
    phase = kPublishedPhase;
    if (!pendingSharedResources.empty()) {
        if (registry == nullptr)
            logger->LogAndThrow("The SimObjectOrganizer has no registry to publish shared "
                                "resources in");
        for (const auto& [name, pointer] : pendingSharedResources)
            registry->RegisterResource(name, pointer);
    }
    pendingSharedResources.clear();
}
