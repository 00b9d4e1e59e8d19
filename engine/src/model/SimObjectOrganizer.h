#pragma once

#include "IObjectStore.h"
#include "ISimObjectCreator.h"

#include <cstdint>
#include <map>
#include <memory_resource>
#include <set>
#include <string>
#include <vector>

class CKvSimMgr;
class CPrintDuringExec;

// What an object registered, as the model reads it back to build ports and the state
// vector. Exactly one of fn and indexedFn is set.
struct OutputPortRecord {
    OutputFn fn = nullptr;
    int32_t width = 0; // number of doubles
    IndexedOutputFn indexedFn = nullptr;
    int32_t index = 0; // passed back to indexedFn; 0 for a plain port
};

struct InputPortRecord {
    ISignalPort** slot = nullptr; // the object's member that will point at the connected port
    int32_t width = 0;
    bool connected = false; // set by the model when it connects the port
};

struct StateRecord {
    std::vector<double> initialValues; // a copy of count values, or empty when none given
    int32_t count = 0;
    int32_t firstIndex = 0; // of the block in the one state vector
};

struct CommonComputationRecord {
    std::string objectName;
    CommonFn fn = nullptr;
    ICommonComputation** slot = nullptr; // the object's member that will point at the computation
};

// object name -> port or state name -> record, ordered byte-wise. The nodes live in memory of
// the organizer's own (see portTableMemory and stateTableMemory), not among the objects
// that register them.
using OutputPortTable = std::pmr::map<std::string, std::pmr::map<std::string, OutputPortRecord>>;
using InputPortTable = std::pmr::map<std::string, std::pmr::map<std::string, InputPortRecord>>;
using StateTable = std::pmr::map<std::string, std::pmr::map<std::string, StateRecord>>;

// The engine's creator: collects what the objects register while they are constructed and
// answers their parameter and shared-resource requests on behalf of the object that
// BeginObject named. Registration is open only in the construction phase.
class SimObjectOrganizer final : public ISimObjectCreator {
public:
    static constexpr int32_t kConstructionPhase = 0;
    static constexpr int32_t kSetupPhase = 1;
    static constexpr int32_t kPublishedPhase = 2;

    // Both pointers are borrowed and must outlive the organizer.
    SimObjectOrganizer(CKvSimMgr* registry, CPrintDuringExec* logger, std::string organizerString);
    SimObjectOrganizer(const SimObjectOrganizer&) = delete;
    SimObjectOrganizer& operator=(const SimObjectOrganizer&) = delete;

    [[noreturn]] void RaiseError(std::string message) override;
    [[noreturn]] void RaiseParameterError(std::string parameter, std::string message) override;
    void Info(std::string message) override;
    void ParameterInfo(std::string parameter, std::string message) override;
    void Debug(std::string message) override;
    void ParameterDebug(std::string parameter, std::string message) override;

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
    std::string GetOrganizerString() override;
    // Memory from the store for the object being constructed, once per object while objects
    // are constructed and a store is set (SetObjectStore), else null. The libraries reach it
    // through the shared resource IObjectStore::kResourceName.
    void* ObjectMemory(std::size_t size, std::size_t alignment);

    // Names the object that speaks from now on and takes a copy of its parameters.
    void BeginObject(std::string name, std::map<std::string, std::string> parameters);
    void EndConstructionPhase();
    // The store that ObjectMemory gives the objects from. Borrowed; it must outlive every
    // object made from it.
    void SetObjectStore(std::pmr::memory_resource* store) { objectStore = store; }
    // The memory ObjectMemory gave the current object, or null.
    void* GetCurrentObjectMemory() const { return currentObjectMemory; }
    // Enters the pending shared resources into the registry in name order.
    void PublishSharedResources();
    int GetTotalStateCount() const { return totalStateCount; }
    int32_t GetPhase() const { return phase; }
    const std::string& GetCurrentObjectName() const { return currentObjectName; }

    // The model sets InputPortRecord::connected and may release the initial-value copies.
    OutputPortTable& GetOutputPortTable() { return outputPorts; }
    InputPortTable& GetInputPortTable() { return inputPorts; }
    StateTable& GetStateTable() { return states; }
    std::vector<CommonComputationRecord> GetCommonComputations() const {
        return commonComputations;
    }
    // Frees the output- and input-port tables once the model is connected; the state table
    // stays, for the names of the states.
    void ReleasePortTables();
    std::set<std::string> GetUnfinishedOutputPorts() const { return unfinishedOutputPorts; }
    void ClearUnfinishedOutputPorts() { unfinishedOutputPorts.clear(); }

private:
    std::string ObjectPrefix() const;
    std::string ParameterPrefix(const std::string& parameter) const;
    // Whether the parameter holds exactly n elements (false when absent); raises otherwise.
    bool CheckParameterSize(const std::string& parameter, int n);
    const std::string& ValueOf(const std::string& parameter) const;
    [[noreturn]] void RaiseNoNumber(const std::string& parameter, const char* what);
    // what says what is wrong with the element: "is not a number" and the like.
    [[noreturn]] void RaiseNotANumber(const std::string& parameter, int element,
                                      const std::string& what = "is not a number");
    // Raises unless a read of the parameter's value read all its elements.
    void CheckRead(const std::string& parameter, int result, const char* kind);
    // The getters of n elements (with defaults or required) and of one element (with a
    // default, or required when defaultValue is null); read parses a found value.
    template <class T, class Read>
    bool GetArrayOf(const std::string& parameter, T* out, int n, const T* defaults, Read read);
    template <class T, class Read>
    bool GetOneOf(const std::string& parameter, T* out, const T* defaultValue, Read read);
    void CheckOutputPortRegistration(const std::string& port, int width, bool hasFn);

    // The tables are written while the objects are constructed, a few nodes per object. Kept
    // apart from the heap, they leave the objects side by side in memory, in the order that
    // an evaluation visits them, and the port tables go as a whole when they are released.
    std::pmr::monotonic_buffer_resource portTableMemory;
    std::pmr::monotonic_buffer_resource stateTableMemory;
    OutputPortTable outputPorts{&portTableMemory};
    InputPortTable inputPorts{&portTableMemory};
    StateTable states{&stateTableMemory};
    std::set<std::string> unfinishedOutputPorts;
    std::vector<CommonComputationRecord> commonComputations;
    int32_t totalStateCount = 0;
    CPrintDuringExec* logger;
    std::map<std::string, std::string> currentParameters;
    int32_t phase = kConstructionPhase;
    std::string currentObjectName;
    std::pmr::memory_resource* objectStore = nullptr;
    // What the libraries see of ObjectMemory.
    class StoreAccess final : public IObjectStore {
    public:
        explicit StoreAccess(SimObjectOrganizer& organizer_) : organizer(organizer_) {}
        void* ObjectMemory(std::size_t size, std::size_t alignment) override {
            return organizer.ObjectMemory(size, alignment);
        }

    private:
        SimObjectOrganizer& organizer;
    };
    StoreAccess storeAccess{*this};
    void* currentObjectMemory = nullptr; // null until ObjectMemory gives the object its memory
    CKvSimMgr* registry;
    std::map<std::string, void*> pendingSharedResources;
    std::string organizerString;
};
