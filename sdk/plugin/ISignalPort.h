#pragma once

// An input of a model object: the engine stores one into each input slot an object
// registered. Reading it evaluates the connected output at most once per evaluation.
class ISignalPort {
public:
    // The current values (as many doubles as the port is wide), valid until the next
    // evaluation of the source.
    virtual const double* GetValues(double T, const double* X) = 0;
    virtual ~ISignalPort() = default;
};
