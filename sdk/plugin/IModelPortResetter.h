#pragma once

// Returns every (unguarded) port and common computation of the model to "not yet
// evaluated", so that the next reads compute afresh.
class IModelPortResetter {
public:
    virtual void ResetPorts() = 0;

protected:
    ~IModelPortResetter() = default;
};
