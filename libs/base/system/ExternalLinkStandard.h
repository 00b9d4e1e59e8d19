#pragma once

#include "ExternalLink.h"

#include <map>
#include <string>
#include <vector>

class CPrintDuringExec;
class ISignalPort;

// The host's window into a running model. "outputPortNames" lists the ports the host sets
// (each with "Initial_<name>" giving its width and start values); "inputPortNames" lists
// the ports the host reads (each with "Size_<name>" giving its width).
class ExternalLinkStandard : public ExternalLink {
public:
    ExternalLinkStandard(std::string name_, ISimObjectCreator* creator);

    void OdeFcn(double, const double*, double*, bool) override { NoteEmptyOdeFcn(); }
    void RenderInit(Ogre::Root*, ISimObjectCreator*) override {}
    void RenderUpdate(double, const double*) override {}

    bool ConnectInputByIndex(int index, const double* values) override;
    bool ConnectInput(std::string port, const double* values) override;
    bool CopyInputByIndex(int index, const double* values) override;
    bool CopyInput(std::string port, const double* values) override;
    bool ConnectInputAtIndex(int index, const double* values) override;
    bool CopyInputAtIndex(int index, const double* values) override;
    // Null for an unknown port, and before the engine has handed over a time and states.
    const double* ReadOutputByIndex(int index) override;
    const double* ReadOutput(std::string port) override;
    int FindOutputPort(std::string port) override;
    std::vector<std::string> ListOutputPorts() override;
    std::vector<std::string> ListInputPorts() override;
    int OutputWidthByIndex(int index) override;
    int OutputWidth(std::string port) override;
    int InputWidthByIndex(int index) override;
    int InputWidth(std::string port) override;
    void SetCurrentState(double T, const double* X) override;

private:
    const double* Input(double T, const double* X, int index);
    const double* Read(int index);
    static int Find(const std::map<std::string, int>& ports, const std::string& port);
    static std::vector<std::string> Names(const std::map<std::string, int>& ports, int count);

    // Per host-set port: where the model reads it from (the own buffer or a host array).
    std::vector<const double*> inputValues;
    std::vector<int> inputWidths;
    std::vector<std::vector<double>> ownBuffers;
    int numInputs = 0;
    // Per host-read port.
    std::vector<ISignalPort*> outputPorts;
    std::vector<int> outputWidths;
    int numOutputs = 0;
    std::map<std::string, int> inputIndex;
    std::map<std::string, int> outputIndex;

    // The engine's logger, when the link runs inside the engine.
    CPrintDuringExec* logger = nullptr;
    // The time and state pointer hold values only once the engine has called
    // SetCurrentState; a model without states may legitimately pass a null state vector.
    bool statePassed = false;
    bool earlyReadReported = false;
};
