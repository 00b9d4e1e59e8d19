/*
 * Passes signals between a host program and the model in both directions. Ports the host sets are
 * read by the model through one pointer each, aimed at the link's own buffer or at a host array.
 * Ports the host reads are evaluated on request, at the time and states last handed to
 * SetCurrentState. Calls by name look up an index and go on to the same code as calls by index,
 * and one lock keeps host reads and state changes apart.
 */
#include "ExternalLinkStandard.h"

#include "CPrintDuringExec.h"
#include "ISignalPort.h"
#include "ParameterChecks.h"
#include "StringUtils.h"

#include <algorithm>
#include <mutex>

namespace {

// Host reads may come from several threads; one lock for every link of the library keeps
// two reads from evaluating the same chain of ports at once.
std::mutex& ReadLock() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static std::mutex shared;
    return shared;
}

std::vector<std::string> ReadNames(ISimObjectCreator* creator, const std::string& parameter) {
    std::string text;
    creator->GetStringDefault(parameter, &text, "");
    return SplitString(text, ",", true);
}

} // namespace

ExternalLinkStandard::ExternalLinkStandard(std::string name_, ISimObjectCreator* creator)
    : ExternalLink(std::move(name_)) {
    logger = creator->FindSharedResource<CPrintDuringExec>("CPrintDuringExec", LogLevel::kDebug);

    const std::vector<std::string> setNames = ReadNames(creator, "outputPortNames");
    numInputs = static_cast<int>(setNames.size());
    if (numInputs == 0)
        creator->ParameterInfo("outputPortNames", "No external output ports defined");
    // Sized before any registration: the engine keeps the addresses handed to it.
    inputValues.resize(setNames.size());
    inputWidths.resize(setNames.size());
    ownBuffers.resize(setNames.size());
    for (int i = 0; i < numInputs; ++i) {
        const std::string& port = setNames[static_cast<size_t>(i)];
        const std::string initial = "Initial_" + port;
        // The place in the list is the port's index everywhere: in the host's calls, in the
        // vectors and in the number the engine passes back to Input.
        inputIndex[port] = i;
        const int width = creator->GetParameterSize(initial);
        if (width < 1)
            creator->RaiseParameterError(initial, "InitialValues must be specified");
        inputWidths[i] = width;
        ownBuffers[i].resize(static_cast<size_t>(width));
        creator->GetDoubleArray(initial, ownBuffers[i].data(), width, nullptr);
        creator->RegisterIndexedOutputPort(port, width,
                                           AsIndexedOutputFn(&ExternalLinkStandard::Input), i);
        // Until the host connects or copies something, the model reads the initial values.
        inputValues[i] = ownBuffers[i].data();
    }

    const std::vector<std::string> readNames = ReadNames(creator, "inputPortNames");
    numOutputs = static_cast<int>(readNames.size());
    if (numOutputs == 0)
        creator->ParameterInfo("inputPortNames", "No external input ports defined");
    // The engine receives the address of each element below, so this vector must not be resized
    // once registration has begun.
    outputPorts.assign(readNames.size(), nullptr);
    outputWidths.resize(readNames.size());
    for (int j = 0; j < numOutputs; ++j) {
        const std::string& port = readNames[static_cast<size_t>(j)];
        const std::string size = "Size_" + port;
        outputIndex[port] = j;
        int width = 0;
        creator->GetInt(size, &width);
        if (width < 1)
            creator->RaiseParameterError(size, "Must be greater than zero");
        RequireCountAtMost(*creator, size, width, kMaxPortWidth);
        outputWidths[j] = width;
        creator->RegisterInputPort(port, width, &outputPorts[j]);
    }
}

// Follows the pointer as it stands at the time of the call, so changes the host makes in a
// connected array reach the model without another call.
const double* ExternalLinkStandard::Input(double, const double*, int index) {
    return inputValues[index];
}

// The -1 for an unknown name fails the range checks of the index-based methods, which then answer
// false, null or 0.
int ExternalLinkStandard::Find(const std::map<std::string, int>& ports, const std::string& port) {
    const auto it = ports.find(port);
    return it == ports.end() ? -1 : it->second;
}

// The map is sorted by name, so each name is put back at its index: the list "b,a" is stored as a
// = 1, b = 0 and comes out as b, a again.
std::vector<std::string> ExternalLinkStandard::Names(const std::map<std::string, int>& ports,
                                                     int count) {
    std::vector<std::string> names(static_cast<size_t>(count));
    for (const auto& [port, index] : ports)
        names[static_cast<size_t>(index)] = port;
    return names;
}

// Only the pointer is kept. The host's array must hold the port's full width and stay alive for as
// long as the port is connected to it. A refused call leaves the earlier source in place.
bool ExternalLinkStandard::ConnectInputByIndex(int index, const double* values) {
    if (index < 0 || index >= numInputs || values == nullptr)
        return false;
    inputValues[index] = values;
    return true;
}

bool ExternalLinkStandard::ConnectInputAtIndex(int index, const double* values) {
    return ConnectInputByIndex(index, values);
}

bool ExternalLinkStandard::ConnectInput(std::string port, const double* values) {
    return ConnectInputByIndex(Find(inputIndex, port), values);
}

// Takes as many values as the port is wide, so the caller must supply at least that many; its
// array is free again after the call.
bool ExternalLinkStandard::CopyInputByIndex(int index, const double* values) {
    if (index < 0 || index >= numInputs || values == nullptr)
        return false;
    std::vector<double>& own = ownBuffers[index];
    std::copy(values, values + own.size(), own.begin());
    // Ends any earlier connection: the model goes back to the own buffer and no longer sees the
    // host's array.
    inputValues[index] = own.data();
    return true;
}

bool ExternalLinkStandard::CopyInputAtIndex(int index, const double* values) {
    return CopyInputByIndex(index, values);
}

bool ExternalLinkStandard::CopyInput(std::string port, const double* values) {
    return CopyInputByIndex(Find(inputIndex, port), values);
}

const double* ExternalLinkStandard::Read(int index) {
    if (index < 0 || index >= numOutputs)
        return nullptr;
    // The mutex is not recursive, so nothing evaluated under it may call Read or SetCurrentState
    // on the same thread. The index check needs no lock because the port count is fixed at
    // construction.
    std::lock_guard<std::mutex> lock(ReadLock());
    if (!statePassed) {
        // Evaluating the feeding objects now would hand them an unset state vector.
        if (!earlyReadReported && logger != nullptr)
            logger->Print("Simobject <" + name + ">: the port <" +
                              Names(outputIndex, numOutputs)[static_cast<size_t>(index)] +
                              "> was read before the simulation took its first step; no "
                              "value is given until Simulate or PerformSingleStep has run.",
                          LogLevel::kWarning);
        // One flag serves all ports of this link, so a host polling too early gets a single
        // warning and then just null.
        earlyReadReported = true;
        return nullptr;
    }
    return outputPorts[index]->GetValues(currentTime, currentStates);
}

const double* ExternalLinkStandard::ReadOutputByIndex(int index) {
    return Read(index);
}

const double* ExternalLinkStandard::ReadOutput(std::string port) {
    return Read(Find(outputIndex, port));
}

int ExternalLinkStandard::FindOutputPort(std::string port) {
    return Find(outputIndex, port);
}

// Output and input are meant from the host's side here: these names come from "inputPortNames",
// the ports through which the link takes values from the model.
std::vector<std::string> ExternalLinkStandard::ListOutputPorts() {
    return Names(outputIndex, numOutputs);
}

std::vector<std::string> ExternalLinkStandard::ListInputPorts() {
    return Names(inputIndex, numInputs);
}

int ExternalLinkStandard::OutputWidthByIndex(int index) {
    return index >= 0 && index < numOutputs ? outputWidths[index] : 0;
}

int ExternalLinkStandard::OutputWidth(std::string port) {
    return OutputWidthByIndex(Find(outputIndex, port));
}

int ExternalLinkStandard::InputWidthByIndex(int index) {
    return index >= 0 && index < numInputs ? inputWidths[index] : 0;
}

int ExternalLinkStandard::InputWidth(std::string port) {
    return InputWidthByIndex(Find(inputIndex, port));
}

// Takes the same lock as Read, so a host read cannot pair a new time with old states. The flag is
// set last, once there is something to evaluate with.
void ExternalLinkStandard::SetCurrentState(double T, const double* X) {
    std::lock_guard<std::mutex> lock(ReadLock());
    ExternalLink::SetCurrentState(T, X);
    statePassed = true;
}
