/*
 * Default behaviour for a slave that overrides nothing but DoStep. The life-cycle operations do
 * nothing, and the variable accessors act as if the slave had no variables. A slave class
 * overrides the operations for what it does have.
 */
#include "SlaveInstance.h"

namespace cppfmu {

namespace {

// An empty request succeeds, since it names no variable. Anything more raises CallRefused, which
// leaves the instance in its state, where another error would put it into the error state.
void NoVariable(std::size_t nvr, const char* text) {
    if (nvr > 0)
        throw CallRefused(text);
}

const char* const kSetNonexistent = "Attempted to set nonexistent variable";
const char* const kGetNonexistent = "Attempted to get nonexistent variable";

} // namespace

void SlaveInstance::SetupExperiment(fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real) {}
void SlaveInstance::EnterInitializationMode() {}
void SlaveInstance::ExitInitializationMode() {}
void SlaveInstance::Terminate() {}
void SlaveInstance::Reset() {}

void SlaveInstance::SetReal(const fmi2ValueReference*, std::size_t nvr, const fmi2Real*) {
    NoVariable(nvr, kSetNonexistent);
}
void SlaveInstance::SetInteger(const fmi2ValueReference*, std::size_t nvr, const fmi2Integer*) {
    NoVariable(nvr, kSetNonexistent);
}
void SlaveInstance::SetBoolean(const fmi2ValueReference*, std::size_t nvr, const fmi2Boolean*) {
    NoVariable(nvr, kSetNonexistent);
}
void SlaveInstance::SetString(const fmi2ValueReference*, std::size_t nvr, const fmi2String*) {
    NoVariable(nvr, kSetNonexistent);
}

// The output array is never written: the call either asks for nothing or raises.
void SlaveInstance::GetReal(const fmi2ValueReference*, std::size_t nvr, fmi2Real*) const {
    NoVariable(nvr, kGetNonexistent);
}
void SlaveInstance::GetInteger(const fmi2ValueReference*, std::size_t nvr, fmi2Integer*) const {
    NoVariable(nvr, kGetNonexistent);
}
// The boolean and string getters give the setters' text; masters may match on these texts.
void SlaveInstance::GetBoolean(const fmi2ValueReference*, std::size_t nvr, fmi2Boolean*) const {
    NoVariable(nvr, kSetNonexistent);
}
void SlaveInstance::GetString(const fmi2ValueReference*, std::size_t nvr, fmi2String*) const {
    NoVariable(nvr, kSetNonexistent);
}

} // namespace cppfmu
