#pragma once

// What an object's StateUpdate receives: writes a run of its own states before a step.
class IStateUpdater {
public:
    virtual void SetStates(int firstIndex, const double* values, int count) = 0;

protected:
    ~IStateUpdater() = default;
};
