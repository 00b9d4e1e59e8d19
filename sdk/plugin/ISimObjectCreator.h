#pragma once

#include "KorvoExport.h"
#include "LogLevel.h"

#include <string>
#include <vector>

class SimObject;
class ISignalPort;
class ICommonComputation;

// Member functions of a model object that the engine calls with the object itself.
typedef const double* (SimObject::*OutputFn)(double T, const double* X);
typedef const double* (SimObject::*IndexedOutputFn)(double T, const double* X, int index);
typedef void (SimObject::*CommonFn)(double T, const double* X);

// Logging on behalf of the object that is speaking: messages get the prefix
// "Simobject <name>: " or "Simobject <name>, Parameter <p>: ".
class KORVO_API ISimObjectLogger {
public:
    virtual ~ISimObjectLogger() = default;
    [[noreturn]] virtual void RaiseError(std::string message) = 0;
    [[noreturn]] virtual void RaiseParameterError(std::string parameter, std::string message) = 0;
    virtual void Info(std::string message) = 0;
    virtual void ParameterInfo(std::string parameter, std::string message) = 0;
    virtual void Debug(std::string message) = 0;
    virtual void ParameterDebug(std::string parameter, std::string message) = 0;
};

// The one way from a model object back into the engine while it is built and set up:
// parameters, registration of ports, states, computations and shared resources, and
// shared-resource lookup. The slot order is the contract with every model library.
class KORVO_API ISimObjectCreator : public ISimObjectLogger {
public:
    virtual int GetParameterSize(std::string parameter) = 0;
    virtual bool GetBoolArray(std::string parameter, bool* out, int n, const bool* defaults) = 0;
    virtual bool GetBool(std::string parameter, bool* out) = 0;
    virtual bool GetBoolDefault(std::string parameter, bool* out, bool defaultValue) = 0;
    virtual bool GetIntArray(std::string parameter, int* out, int n, const int* defaults) = 0;
    virtual bool GetInt(std::string parameter, int* out) = 0;
    virtual bool GetIntDefault(std::string parameter, int* out, int defaultValue) = 0;
    virtual bool GetDoubleArray(std::string parameter, double* out, int n,
                                const double* defaults) = 0;
    virtual bool GetDouble(std::string parameter, double* out) = 0;
    virtual bool GetDoubleDefault(std::string parameter, double* out, double defaultValue) = 0;
    virtual bool GetStringArray(std::string parameter, std::vector<std::string>* out) = 0;
    virtual bool GetString(std::string parameter, std::string* out) = 0;
    virtual bool GetStringDefault(std::string parameter, std::string* out,
                                  std::string defaultValue) = 0;
    virtual void RegisterOutputPort(std::string port, int width, OutputFn fn) = 0;
    virtual void RegisterIndexedOutputPort(std::string port, int width, IndexedOutputFn fn,
                                           int index) = 0;
    virtual void RegisterInputPort(std::string port, int width, ISignalPort** slot) = 0;
    // The index of the block's first element in the one state vector.
    virtual int RegisterState(std::string state, int count, const double* initial) = 0;
    virtual void RegisterCommonComputation(CommonFn fn, ICommonComputation** slot) = 0;
    virtual void ReportUnfinishedOutputPort(std::string port) = 0;
    virtual void SetSharedResource(std::string name, void* pointer) = 0;
    // LogLevel::kError makes a missing resource an error; any other level logs it there and
    // gives null.
    virtual void* GetSharedResource(std::string name, int level) = 0;
    virtual std::string GetOrganizerString() = 0;

    // Typed lookups over GetSharedResource, compiled into each library (no slots of the
    // table). The resource registered as name is a T (a pointer of the registrant's type).
    //
    // One the object can do without: null when it is missing, which the engine notes at
    // level.
    template <class T>
    T* FindSharedResource(const std::string& name, int level = LogLevel::kInfo) {
        return static_cast<T*>(GetSharedResource(name, level));
    }
    // One the object cannot work without: when it is missing, the engine notes it at Info and
    // missingText, the object's own words for what is missing, ends the set-up through
    // RaiseError.
    template <class T>
    T* RequireSharedResource(const std::string& name, const std::string& missingText) {
        void* resource = GetSharedResource(name, LogLevel::kInfo);
        if (resource == nullptr)
            RaiseError(missingText);
        return static_cast<T*>(resource);
    }
};

// Converts a member function of a model class to the types the creator takes.
template <class T>
OutputFn AsOutputFn(const double* (T::*fn)(double, const double*)) {
    return static_cast<OutputFn>(fn);
}
template <class T>
IndexedOutputFn AsIndexedOutputFn(const double* (T::*fn)(double, const double*, int)) {
    return static_cast<IndexedOutputFn>(fn);
}
template <class T>
CommonFn AsCommonFn(void (T::*fn)(double, const double*)) {
    return static_cast<CommonFn>(fn);
}
