#pragma once

#include "KorvoExport.h"
#include "SimObject.h"

#include <string>
#include <vector>

// A model object through which the host sets and reads values of a running model. Names
// follow the host's view: an "input" is a port the host sets (a link output port that
// model objects read), an "output" a port the host reads (a link input port).
class KORVO_API ExternalLink : public SimObject {
public:
    explicit ExternalLink(std::string name_) : SimObject(std::move(name_)) {}

    virtual bool ConnectInputByIndex(int index, const double* values) = 0;
    // Keeps the caller's array: the port follows it from now on.
    virtual bool ConnectInput(std::string port, const double* values) = 0;
    virtual bool CopyInputByIndex(int index, const double* values) = 0;
    // Copies the port's width of values into the link's own buffer.
    virtual bool CopyInput(std::string port, const double* values) = 0;
    virtual bool ConnectInputAtIndex(int index, const double* values) = 0;
    virtual bool CopyInputAtIndex(int index, const double* values) = 0;
    virtual const double* ReadOutputByIndex(int index) = 0;
    virtual const double* ReadOutput(std::string port) = 0;
    // -1 for a name the link does not hold.
    virtual int FindOutputPort(std::string port) = 0;
    virtual std::vector<std::string> ListOutputPorts() = 0;
    virtual std::vector<std::string> ListInputPorts() = 0;
    virtual int OutputWidthByIndex(int index) = 0;
    virtual int OutputWidth(std::string port) = 0;
    virtual int InputWidthByIndex(int index) = 0;
    virtual int InputWidth(std::string port) = 0;
    // The time and (borrowed) state vector at which later reads evaluate the ports.
    virtual void SetCurrentState(double T, const double* X) {
        currentTime = T;
        currentStates = X;
    }

protected:
    const double* currentStates = nullptr;
    double currentTime = 0.0;
};
