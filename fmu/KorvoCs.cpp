#include "KorvoCs.h"

#include <stdexcept>

namespace {

uint32_t Index(const ValueRefMap& map, fmi2ValueReference vr) {
    const auto found = map.find(vr);
    if (found == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

template <class T, class Source>
void Store(const ValueRefMap& map, std::vector<T>& array, const fmi2ValueReference vr[],
           std::size_t nvr, const Source value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        array[Index(map, vr[i])] = value[i];
}

template <class T, class Target>
void Fetch(const ValueRefMap& map, const std::vector<T>& array, const fmi2ValueReference vr[],
           std::size_t nvr, Target value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = array[Index(map, vr[i])];
}

} // namespace

KorvoCs::KorvoCs(const char* resourceLocation, const cppfmu::Logger& logger)
    : logger_(logger), resourceLocation_(resourceLocation != nullptr ? resourceLocation : "") {
    // The worker already runs: a failure below leaves through the members' destructors,
    // which stop and join it.
    const FmuFolders folders = FmuFolders::FromLocation(resourceLocation);
    IoMapping mapping = IoMapping::Read(folders.MappingFile());
    values_ = mapping.MakeArrays();
    inputs_ = std::move(mapping.inputs);
    outputs_ = std::move(mapping.outputs);
    variables_ = std::move(mapping.variables);
    realRefs_ = std::move(mapping.reals);
    integerRefs_ = std::move(mapping.integers);
    booleanRefs_ = std::move(mapping.booleans);
    stringRefs_ = std::move(mapping.strings);
}

KorvoCs::~KorvoCs() = default;

void KorvoCs::SetupExperiment(fmi2Boolean, fmi2Real, fmi2Real startTime,
                              fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    stopTime_ = stopTime;
    startTime_ = startTime;
    stopTimeDefined_ = stopTimeDefined == fmi2True;
    folders_ = FmuFolders::FromLocation(resourceLocation_.c_str());
    experimentSet_ = true;
}

void KorvoCs::EnterInitializationMode() {}

void KorvoCs::ExitInitializationMode() {
    throw std::logic_error("The engine cannot be started yet");
}

void KorvoCs::Terminate() {
    worker_.Stop();
}

void KorvoCs::Reset() {
    realRefs_.clear();
    integerRefs_.clear();
    booleanRefs_.clear();
    stringRefs_.clear();
    inputs_.clear();
    outputs_.clear();
}

void KorvoCs::SetReal(const fmi2ValueReference vr[], std::size_t nvr, const fmi2Real value[]) {
    Store(realRefs_, values_.reals, vr, nvr, value);
}

void KorvoCs::SetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Integer value[]) {
    Store(integerRefs_, values_.integers, vr, nvr, value);
}

void KorvoCs::SetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         const fmi2Boolean value[]) {
    Store(booleanRefs_, values_.booleans, vr, nvr, value);
}

void KorvoCs::SetString(const fmi2ValueReference vr[], std::size_t nvr, const fmi2String value[]) {
    for (std::size_t i = 0; i < nvr; ++i)
        values_.strings[Index(stringRefs_, vr[i])] = value[i] != nullptr ? value[i] : "";
}

void KorvoCs::GetReal(const fmi2ValueReference vr[], std::size_t nvr, fmi2Real value[]) const {
    Fetch(realRefs_, values_.reals, vr, nvr, value);
}

void KorvoCs::GetInteger(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Integer value[]) const {
    Fetch(integerRefs_, values_.integers, vr, nvr, value);
}

void KorvoCs::GetBoolean(const fmi2ValueReference vr[], std::size_t nvr,
                         fmi2Boolean value[]) const {
    Fetch(booleanRefs_, values_.booleans, vr, nvr, value);
}

void KorvoCs::GetString(const fmi2ValueReference vr[], std::size_t nvr, fmi2String value[]) const {
    for (std::size_t i = 0; i < nvr; ++i)
        value[i] = values_.strings[Index(stringRefs_, vr[i])].c_str();
}

bool KorvoCs::DoStep(fmi2Real, fmi2Real, fmi2Boolean, fmi2Real&) {
    throw std::logic_error("The engine has not been started");
}

namespace cppfmu {

UniqueSlave CreateSlave(fmi2String, fmi2String, fmi2String fmuResourceLocation, fmi2String,
                        fmi2Real, fmi2Boolean, fmi2Boolean, Memory memory, const Logger& logger) {
    void* storage = memory.Allocate(1, sizeof(KorvoCs));
    KorvoCs* slave = nullptr;
    try {
        slave = new (storage) KorvoCs(fmuResourceLocation, logger);
    } catch (...) {
        memory.Free(storage);
        throw;
    }
    return UniqueSlave(slave, SlaveDeleter{memory, storage});
}

} // namespace cppfmu
