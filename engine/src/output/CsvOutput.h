#pragma once

#include "IFileOutput.h"

#include <string>

class CPrintDuringExec;

// Writes the results file through the logger, which owns the file: two header lines
// (object names over every column, then element_k names), then rows of "%e;" fields.
class CsvOutput final : public IFileOutput {
public:
    explicit CsvOutput(CPrintDuringExec* logger);
    void SetColumns(std::vector<OutputSelectionEntry> entries) override;
    void WriteHeader() override;
    // values holds GetColumnCount() doubles. A failed write is logged once as an error
    // and raised, so results are never lost silently.
    void WriteRow(double T, const double* values) override;
    int GetColumnCount() override { return columnCount_; }

private:
    void Emit(const char* text, uint16_t lineEnds);

    CPrintDuringExec* logger_;
    int entryCount_ = 0;
    int columnCount_ = 0;
    std::string header_;
    std::string row_; // reused for every row
    bool failed_ = false;
};
