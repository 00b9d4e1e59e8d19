#pragma once

#include "OutputSelection.h"

#include <vector>

// A results writer: the header and one row per output time.
class IFileOutput {
public:
    virtual void SetColumns(std::vector<OutputSelectionEntry> entries) = 0;
    virtual void WriteHeader() = 0;
    virtual void WriteRow(double T, const double* values) = 0;
    virtual int GetColumnCount() = 0;
    virtual ~IFileOutput() = default;
};
